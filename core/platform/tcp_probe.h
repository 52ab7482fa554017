#pragma once
// The time a TCP handshake takes: the connection is opened and closed again
// without sending anything. The Linux build connects only where the reach
// rule allows (core/platform/reach.h); anything else fails at once.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

namespace kz::Tcp {

// Opens an IPv4 TCP socket with no-delay set, connects it to `address`
// (most significant byte first) and `port`, and closes it. The milliseconds
// the connect took (not rounded), or nothing when it failed, was refused,
// outlasted `timeout` or the token was cancelled.
std::optional<double> TimeConnect(std::uint32_t address, int port, std::chrono::milliseconds timeout,
                                  std::stop_token cancel = {});

}  // namespace kz::Tcp
