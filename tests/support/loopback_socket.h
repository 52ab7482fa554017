#pragma once
#include <cstddef>
#include <cstdint>

// The few socket calls the loopback test servers need, over BSD sockets on
// Linux and Winsock on Windows, so the same servers serve both legs.
namespace kz::test::net {

using Socket = std::intptr_t;
inline constexpr Socket kInvalidSocket = -1;

// A listening TCP socket on 127.0.0.1 with a port chosen by the system;
// kInvalidSocket on failure. `port` receives the port.
Socket ListenLoopback(int& port);

// Waits at most `milliseconds` until the socket can be read from (or, for
// a listening socket, accepted on): 1 ready, 0 not yet, -1 error.
int WaitReadable(Socket socket, int milliseconds);

Socket Accept(Socket listener);

// Bytes received (> 0), 0 when the peer closed, < 0 on error.
long Receive(Socket socket, char* buffer, std::size_t size);

// Sends everything; false when the peer went away.
bool SendAll(Socket socket, const char* data, std::size_t size);

void Close(Socket socket);

// A loopback port that nothing listens on (bound, then released).
int UnusedLoopbackPort();

}  // namespace kz::test::net
