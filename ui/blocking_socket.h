// A short blocking exchange over TCP, for the moments a program may wait briefly (start-up and
// its end): one request sent, one answer read, all within a bound. Each platform implements it
// with its own sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// Connects to host:port, sends request and reads until complete(what was read) is true; the
// answer, or nothing when the connection is refused, closes early or the whole exchange takes
// longer than milliseconds.
std::optional<std::string> ExchangeOnce(const std::string& host, std::uint16_t port,
                                        std::string_view request,
                                        const std::function<bool(std::string_view)>& complete,
                                        int milliseconds);

// Whether host:port accepts a TCP connection within milliseconds; the connection is closed at
// once.
bool Accepts(const std::string& host, std::uint16_t port, int milliseconds);

}  // namespace ui
