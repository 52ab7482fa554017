/*
 * Implements the loopback socket calls with BSD sockets, keeping descriptors in the wider Socket
 * type and casting back at each system call. Interrupted calls are hidden from callers: a wait
 * reports "not yet", while a receive or send is repeated. Failures come back as return values.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/loopback_socket.h"

namespace kz::test::net {

Socket ListenLoopback(int& port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kInvalidSocket;
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so servers running side by side don't collide;
    // getsockname then reads back which one it was.
    addr.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0) {
        ::close(s);
        return kInvalidSocket;
    }
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return s;
}

int WaitReadable(Socket socket, int milliseconds) {
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    int r = ::poll(&p, 1, milliseconds);
    // A signal counts as "not yet" because callers loop and poll again anyway.
    if (r < 0) return errno == EINTR ? 0 : -1;
    // Also 1 on a hang-up or socket error, since poll counts those events too; the following
    // receive then reports the close or failure.
    return r > 0 ? 1 : 0;
}

Socket Accept(Socket listener) {
    int s = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? kInvalidSocket : s;
}

long Receive(Socket socket, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::recv(static_cast<int>(socket), buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

bool SendAll(Socket socket, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a vanished peer into an error instead of a SIGPIPE that
        // would end the test process. A send may take only part of the data, hence the loop.
        ssize_t n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void Close(Socket socket) {
    if (socket != kInvalidSocket) ::close(static_cast<int>(socket));
}

// The port is free only at the moment of return; the system may give it out again later.
int UnusedLoopbackPort() {
    int port = 0;
    Socket s = ListenLoopback(port);
    Close(s);
    return port;
}

}  // namespace kz::test::net
