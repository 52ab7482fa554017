// Linux: a non-blocking connect watched with poll, woken by the caller's
// cancellation through a pipe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/posix/fd.h"
#include "core/platform/reach.h"
#include "core/platform/tcp_probe.h"

namespace kz::Tcp {
namespace {

// Lets a stop request end a poll early. Both ends are non-blocking and stay -1 when pipe2 fails,
// which is why the code below tests them before use. Copying is deleted because two holders would
// close the same descriptors.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) read = fds[0], write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

}  // namespace

std::optional<double> TimeConnect(std::uint32_t address, int port, std::chrono::milliseconds timeout,
                                  std::stop_token cancel) {
    if (port <= 0 || port > 65535 || cancel.stop_requested()) return std::nullopt;
    if (!Reach::MaySend(address)) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const posix::Fd socket(fd);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    Pipe wake;
    // Runs on the thread that requests the stop, or here at once if that has already happened. It
    // is declared after the pipe and so destroyed before it, which keeps the callback from writing
    // to a closed descriptor.
    std::stop_callback onCancel(cancel, [&wake] {
        if (wake.write >= 0) (void)!::write(wake.write, "x", 1);
    });

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(address);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // EINPROGRESS means the handshake goes on in the background; another error is final.
    if (errno != EINPROGRESS) return std::nullopt;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || cancel.stop_requested()) return std::nullopt;
        pollfd p[2] = {{fd, POLLOUT, 0}, {wake.read, POLLIN, 0}};
        const int ready = ::poll(p, wake.read >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return std::nullopt;
        // A time-out or a wake through the pipe alone goes back to the top, where the deadline and
        // the token are checked. The byte stays unread, since by then the token already reports
        // the stop.
        if (ready == 0 || !(p[0].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        int error = 0;
        socklen_t length = sizeof error;
        // A finished connect wakes poll whether it worked or not; SO_ERROR tells which. The time
        // was taken before this query so that it is not counted.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return std::nullopt;
        return ms;
    }
}

}  // namespace kz::Tcp
