// Linux: a datagram socket watched with poll for the time left.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/posix/fd.h"
#include "core/platform/reach.h"
#include "core/platform/udp_exchange.h"

namespace kz::Udp {

// The socket is not connected, so datagrams from other senders can arrive too; `accept` has to
// tell them apart by address, port or content. It runs on the calling thread, and the data it gets
// lies in a local buffer that the next read overwrites, so it must copy what it wants to keep.
std::optional<double> TimeExchange(std::uint32_t address, int port, std::span<const std::uint8_t> request,
                                   const std::function<bool(const Datagram&)>& accept,
                                   std::chrono::milliseconds timeout) {
    if (port <= 0 || port > 65535 || !Reach::MaySend(address)) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const posix::Fd socket(fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(address);
    using Clock = std::chrono::steady_clock;
    // Both the result and the deadline count from here, before the send.
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        return std::nullopt;
    std::uint8_t buffer[4096];
    while (true) {
        // Rounded up, since poll takes whole milliseconds: 0.4 ms left becomes a wait of 1, where
        // cutting it off would give 0 and end the exchange early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Taken before `accept` runs, so the time spent checking the answer is not counted.
        const auto now = Clock::now();
        if (n < 0) {
            // A refused port reports itself as an error on the next read: keep
            // waiting, as for any other unanswered query.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) continue;
            return std::nullopt;
        }
        const Datagram d{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port),
                         std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n))};
        // After a refusal the loop goes on with the same deadline, so each further wait is
        // shorter.
        if (accept(d)) return std::chrono::duration<double, std::milli>(now - start).count();
    }
}

}  // namespace kz::Udp
