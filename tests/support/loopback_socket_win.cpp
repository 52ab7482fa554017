/*
 * Implements the same loopback socket calls over Winsock. Winsock is started on the first
 * ListenLoopback, and the other calls depend on that having happened in the process. Handles are
 * converted between SOCKET and the signed Socket type at each boundary, and Winsock's error values
 * are mapped to those the shared header promises.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/loopback_socket.h"

namespace kz::test::net {
namespace {

// The static initialiser runs once even when several threads arrive together, and later calls
// reuse its result, including a failure.
bool Startup() {
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

SOCKET Raw(Socket s) {
    return static_cast<SOCKET>(s);
}

}  // namespace

Socket ListenLoopback(int& port) {
    if (!Startup()) return kInvalidSocket;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kInvalidSocket;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0) {
        ::closesocket(s);
        return kInvalidSocket;
    }
    int len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port comes back in network byte order from getsockname, which replaced the 0 that asked
    // for a free one.
    port = ntohs(addr.sin_port);
    return static_cast<Socket>(s);
}

int WaitReadable(Socket socket, int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Raw(socket), &set);
    // select wants seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. A wait of 0 only
    // polls.
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // Winsock ignores the first argument, which on other systems is the highest descriptor plus
    // one.
    int r = ::select(0, &set, nullptr, nullptr, &tv);
    if (r == SOCKET_ERROR) return -1;
    return r > 0 ? 1 : 0;
}

Socket Accept(Socket listener) {
    SOCKET s = ::accept(Raw(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(s);
}

long Receive(Socket socket, char* buffer, std::size_t size) {
    int n = ::recv(Raw(socket), buffer, static_cast<int>(size), 0);
    // An orderly close stays 0, so callers can tell it from an error, although both end their read
    // loops.
    return n == SOCKET_ERROR ? -1 : n;
}

bool SendAll(Socket socket, const char* data, std::size_t size) {
    while (size > 0) {
        // send may accept fewer bytes than offered, so the pointer and the remaining size advance
        // until nothing is left.
        int n = ::send(Raw(socket), data, static_cast<int>(size), 0);
        if (n == SOCKET_ERROR || n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void Close(Socket socket) {
    if (socket != kInvalidSocket) ::closesocket(Raw(socket));
}

// Binding and closing yields a number that was free a moment ago; nothing reserves it afterwards.
int UnusedLoopbackPort() {
    int port = 0;
    Socket s = ListenLoopback(port);
    Close(s);
    return port;
}

}  // namespace kz::test::net
