#pragma once
// One UDP request and the time until its answer: a datagram goes out and the
// replies are read until one is accepted or the time-out has passed since the
// send. The Linux build sends only where the reach rule allows
// (core/platform/reach.h); anything else is unanswered and nothing is sent.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace kz::Udp {

struct Datagram {
    std::uint32_t from = 0;  // sender's IPv4 address, most significant byte first
    int port = 0;            // sender's port
    std::span<const std::uint8_t> data;
};

// Sends `request` from a fresh IPv4 UDP socket to `address`:`port` and
// returns the milliseconds (not rounded) from just before the send until
// the first datagram `accept` takes. Datagrams it refuses are dropped and
// the wait goes on for the time left only, so strays cannot stretch it.
// Nothing on a send error, a refused address or when the time-out passes.
std::optional<double> TimeExchange(std::uint32_t address, int port, std::span<const std::uint8_t> request,
                                   const std::function<bool(const Datagram&)>& accept,
                                   std::chrono::milliseconds timeout);

}  // namespace kz::Udp
