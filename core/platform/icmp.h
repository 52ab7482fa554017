#pragma once
// ICMP echo over IPv4, one sender per run of echoes. Windows uses the
// system's echo service; the Linux build uses an ICMP socket under the reach
// rule of core/platform/reach.h (an address it forbids is unreachable and
// nothing is sent). Names resolve through Reach::Resolve.
#include <cstdint>
#include <memory>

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

}  // namespace kz::Icmp
