// The page's part of the access: its script, which logs in and out and, where the page only
// shows the instrument, puts the note in place of the controls.
#pragma once

#include <string>
#include <string_view>

namespace remote::http {

std::string_view AccessScript();
// The page with the access block and its script at the start of its main part.
std::string WithAccess(std::string page, const std::string& block);

}  // namespace remote::http
