#pragma once
// ICMP echo over IPv4, one sender per run of echoes. Windows uses the
// system's echo service; the Linux build uses an ICMP socket and, as the
// simulated machine has no internet, reaches only loopback and the addresses
// a test allowed (anything else is unreachable without sending).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kz::Icmp {

struct Reply {
    bool answered = false;
    std::uint32_t roundTripMs = 0;  // as the system reports it (0 where it reports none)
};

class EchoSender {
public:
    EchoSender();
    ~EchoSender();
    EchoSender(const EchoSender&) = delete;
    EchoSender& operator=(const EchoSender&) = delete;

    // One echo with a 32-byte zero payload to `address` (four bytes, most
    // significant first), waiting at most `timeoutMs` for its reply.
    Reply Send(std::uint32_t address, int timeoutMs);

    // Whether the system gave this sender its means of sending (an ICMP
    // socket on Linux, the echo service's handle on Windows).
    bool CanSend() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The first IPv4 address of a name; nothing when it does not resolve.
std::optional<std::uint32_t> Resolve(std::string_view host);

// Test seams of the Linux build's reach rule: an address that may be sent
// to, and a name that resolves to an address. No effect on Windows.
void AllowForTests(std::uint32_t address);
void RegisterNameForTests(std::string_view name, std::uint32_t address);

}  // namespace kz::Icmp
