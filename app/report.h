// What the operator is told when something the program starts cannot start: the error box,
// and the same line on standard error for a script that cannot see the box.
#pragma once

#include <exception>
#include <string>

#include "app/command_line.h"
#include "ui/ui.h"

namespace app {

void ReportFailure(ui::Application& application, ProgramOutput& output, std::exception_ptr failure);
void ReportFailure(ui::Application& application, ProgramOutput& output, const std::string& message);

}  // namespace app
