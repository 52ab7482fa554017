// The Windows leg's UDP timing and path-MTU probe over Winsock and the
// system's echo service, against a responder on loopback.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/network/audit.h"
#include "core/network/dns.h"
#include "core/platform/udp_exchange.h"

namespace {

namespace Network = kz::Network;

// Runs kz::Udp::TimeExchange and Network::PathMtu on the Windows loopback. The UDP tests create a
// Winsock object first, since sockets work only between its constructor and destructor, and close
// their socket before it goes out of scope. BindLoopback supplies the socket and the port that is
// then passed to TimeExchange. In one test a thread answers from that socket, in the other nobody
// does.
struct Winsock {
    Winsock() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

// A UDP socket on 127.0.0.1 with a port chosen by the system.
SOCKET BindLoopback(int& port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof a;
    // The port is left at zero so that bind picks a free one; getsockname then writes the chosen
    // port back into the same structure.
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return INVALID_SOCKET;
    port = ntohs(a.sin_port);
    return s;
}

TEST(DnsQueryWindows, AnAnswerIsTimedAndAStrayIsDropped) {
    Winsock winsock;
    int port = 0;
    const SOCKET responder = BindLoopback(port);
    ASSERT_NE(responder, INVALID_SOCKET);
    std::thread t([responder] {
        char buffer[512];
        sockaddr_in from{};
        int length = sizeof from;
        const int n = recvfrom(responder, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // This also ends the thread when recvfrom fails, as it then returns a negative number.
        if (n < 12) return;
        // The junk comes from the right address and port, so only the content check can refuse it.
        // The exchange then has to go on waiting for the real reply 50 ms later.
        const char junk[3] = {1, 2, 3};
        sendto(responder, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&from), length);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The query is turned into its own reply in place, which keeps the id and the question.
        buffer[2] = static_cast<char>(0x81);
        buffer[3] = static_cast<char>(0x80);
        // This is the low byte of the answer count; BuildQuery left the high byte at zero.
        buffer[7] = 1;
        sendto(responder, buffer, n, 0, reinterpret_cast<sockaddr*>(&from), length);
    });
    const std::vector<std::uint8_t> query = Network::BuildQuery("abc.example.com", 0x4242);
    // The address is a number in host byte order: 0x7F000001 is 127.0.0.1.
    const auto ms = kz::Udp::TimeExchange(
        0x7F000001, port, query,
        [&](const kz::Udp::Datagram& d) {
            return d.port == port && Network::IsAnswer(std::vector<std::uint8_t>(d.data.begin(), d.data.end()), 0x4242);
        },
        std::chrono::milliseconds(5000));
    t.join();
    closesocket(responder);
    ASSERT_TRUE(ms.has_value());
    // The bound lies 10 ms under the responder's delay to allow for coarse timers.
    EXPECT_GE(*ms, 40.0);
    EXPECT_LT(*ms, 5000.0);
}

TEST(DnsQueryWindows, NobodyListeningEndsAtTheTimeOut) {
    Winsock winsock;
    int port = 0;
    // The socket is bound but never read. With the port in use, the system has no reason to report
    // it as unreachable, so the query simply gets no reply.
    const SOCKET quiet = BindLoopback(port);
    ASSERT_NE(quiet, INVALID_SOCKET);
    const auto start = std::chrono::steady_clock::now();
    // The check accepts any datagram, so an empty result means that none arrived.
    const auto ms = kz::Udp::TimeExchange(
        0x7F000001, port, Network::BuildQuery("a.test", 1), [](const kz::Udp::Datagram&) { return true; },
        std::chrono::milliseconds(300));
    const auto waited = std::chrono::steady_clock::now() - start;
    closesocket(quiet);
    EXPECT_EQ(ms, std::nullopt);
    EXPECT_GE(waited, std::chrono::milliseconds(290));
}

TEST(PathMtuWindows, LoopbackTakesFullSizedPackets) {
    const std::optional<int> mtu = Network::PathMtu("127.0.0.1");
    if (!mtu) GTEST_SKIP() << "the echo service answers no echo here (Wine without ICMP sockets)";
    EXPECT_EQ(mtu, 1500);
}

}  // namespace
