// The front panel's files, transports/http/page in the source tree, built in as they are there.
#pragma once

#include <string_view>

namespace remote::http::page {

// panel.html: the page, with <!--@name--> where a value of this instrument goes (manufacturer,
// model, serial, firmware, description, host, mac, address, resources, lxi-version,
// lxi-functions).
extern const std::string_view kHtml;
// panel.js and panel.css: the page's script and style.
extern const std::string_view kScript;
extern const std::string_view kStyle;
// access.js: the login and logout, where a password guards the page.
extern const std::string_view kAccess;
// lan.html and lan.js: the LAN configuration page, with <!--@name--> as panel.html, and its
// script.
extern const std::string_view kLanHtml;
extern const std::string_view kLanScript;

}  // namespace remote::http::page
