// Windows: a non-blocking Winsock connect watched with select in short
// slices, so that the caller's cancellation ends the wait promptly.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "core/platform/tcp_probe.h"

namespace kz::Tcp {
namespace {

// Winsock must be started before the first socket call. call_once makes threads that arrive
// together wait until the start-up has run, and later calls pass straight through. A failed start
// is not reported here; it shows as socket() failing in the caller.
void StartWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// Closes the socket on each return path of the probe; INVALID_SOCKET means there is nothing to
// close.
struct SocketHolder {
    SOCKET s = INVALID_SOCKET;
    ~SocketHolder() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

// The longest single wait in select. Nothing wakes select on a stop request, so this bounds how
// long one goes unnoticed.
constexpr long kSliceMs = 20;

}  // namespace

std::optional<double> TimeConnect(std::uint32_t address, int port, std::chrono::milliseconds timeout,
                                  std::stop_token cancel) {
    if (port <= 0 || port > 65535 || cancel.stop_requested()) return std::nullopt;
    StartWinsock();
    SocketHolder holder;
    holder.s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (holder.s == INVALID_SOCKET) return std::nullopt;
    BOOL one = TRUE;
    ::setsockopt(holder.s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    u_long nonBlocking = 1;
    if (::ioctlsocket(holder.s, FIONBIO, &nonBlocking) != 0) return std::nullopt;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = htonl(address);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    if (::connect(holder.s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // WSAEWOULDBLOCK means the handshake has begun and goes on in the background; another error is
    // final.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return std::nullopt;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || cancel.stop_requested()) return std::nullopt;
        // select overwrites the sets, so they are rebuilt on each turn. Winsock reports a
        // completed connect as writable and a failed one in the exception set, so watching only
        // the first would leave a refusal waiting for the deadline.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(holder.s, &writable);
        FD_SET(holder.s, &failed);
        // With 500 ms left the wait is 20 ms, or 20000 microseconds; with 7 ms left it is 7000, so
        // the last slice does not run past the deadline.
        const long slice = std::min<long>(kSliceMs, static_cast<long>(left));
        timeval wait{0, slice * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &wait);
        if (ready == SOCKET_ERROR) return std::nullopt;
        if (ready == 0) continue;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (FD_ISSET(holder.s, &failed)) return std::nullopt;
        int error = 0;
        int length = sizeof error;
        if (::getsockopt(holder.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0)
            return std::nullopt;
        return ms;
    }
}

}  // namespace kz::Tcp
