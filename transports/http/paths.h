// Where the front panel's server serves what others point to.
#pragma once

namespace remote::http {

// LXI's identification document on the web port, which the announcements name too.
inline constexpr const char* kLxiIdentificationPath = "/lxi/identification";

}  // namespace remote::http
