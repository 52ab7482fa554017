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

// How an echo goes out: the payload's size in bytes (zeros), the time to
// live (0: the system's) and whether routers may fragment it.
struct EchoOptions {
    int payloadBytes = 32;
    int ttl = 0;
    bool dontFragment = false;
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
    // The same with these options. A packet too big for the path (or for
    // the first link, with do-not-fragment) is unanswered.
    Reply Send(std::uint32_t address, int timeoutMs, const EchoOptions& options);

    // Whether the system gave this sender its means of sending (an ICMP
    // socket on Linux, the echo service's handle on Windows).
    bool CanSend() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kz::Icmp
