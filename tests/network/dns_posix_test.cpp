// Query timing for real: each test runs a UDP responder on port 53 of the
// loopback of a network namespace of its own, which answers in the way the
// case needs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/network/dns.h"
#include "tests/support/net_namespace.h"

namespace {

namespace Network = kz::Network;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Checks Network::DnsQueryTime with live UDP sockets. A namespace test binds port 53 with Bind53,
// starts a Responder thread that waits for one query and replies through SendTo, then calls
// DnsQueryTime and joins the thread before judging the result. The socket is bound before the
// query leaves, so the query waits in its buffer even if the thread starts late. A test body
// returns an empty string for a pass or a text saying what went wrong, and ExpectInNamespace turns
// that into the outcome. The last test needs no responder, since it expects no answer.
int Bind53(const char* address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd;
}

// Copies the query's 12 header bytes so that the id in bytes 0 and 1 matches, then overwrites the
// flags and the answer count. The query must hold at least 12 bytes. No records follow the header,
// so the count is only a claim.
Bytes Reply(const Bytes& query, std::uint8_t rcode, std::uint16_t answers) {
    Bytes r(query.begin(), query.begin() + 12);
    r[2] = 0x81;
    // The low four bits carry the response code: rcode 3 gives 0x83.
    r[3] = static_cast<std::uint8_t>(0x80 | rcode);
    // The count is stored high byte first, so 1 becomes the bytes 0 and 1.
    r[6] = static_cast<std::uint8_t>(answers >> 8);
    r[7] = static_cast<std::uint8_t>(answers);
    return r;
}

// Waits for one query on `fd`, then lets `respond` answer it (to `from`).
std::thread Responder(int fd, std::function<void(const Bytes&, const sockaddr_in&)> respond) {
    // The thread keeps its own copies of the descriptor and the callback, but whatever the
    // callback captured by reference must live until the join.
    return std::thread([fd, respond = std::move(respond)] {
        pollfd p{fd, POLLIN, 0};
        // The ten-second limit lets the join finish even when no query ever comes.
        if (poll(&p, 1, 10000) <= 0) return;
        std::uint8_t buffer[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Anything shorter than a DNS header is dropped here, because Reply copies 12 bytes
        // without checking.
        if (n >= 12) respond(Bytes(buffer, buffer + n), from);
    });
}

void SendTo(int fd, const Bytes& data, const sockaddr_in& to) {
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void ExpectInNamespace(const std::function<std::string()>& body) {
    const kz::test::NamespaceRun run = kz::test::RunInNetNamespace(body);
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    EXPECT_EQ(run.report, "");
}

TEST(DnsQueryReal, AnAnswerIsTimedFromTheSend) {
    ExpectInNamespace([] {
        const int fd = Bind53("127.0.0.1");
        if (fd < 0) return std::string("port 53 cannot be bound in the namespace");
        std::thread t = Responder(fd, [fd](const Bytes& q, const sockaddr_in& from) {
            // This delay is what the lower bound of 50 ms below measures.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SendTo(fd, Reply(q, 0, 1), from);
        });
        const auto ms = Network::DnsQueryTime("127.0.0.1", "abc.example.com", 5000);
        t.join();
        // A missing time is reported as -1.
        if (!ms || *ms < 50 || *ms >= 5000) return "time " + std::to_string(ms.value_or(-1));
        return std::string();
    });
}

TEST(DnsQueryReal, ErrorAndEmptyAnswersAreIgnoredUntilTheTimeOut) {
    ExpectInNamespace([] {
        const int fd = Bind53("127.0.0.1");
        if (fd < 0) return std::string("port 53 cannot be bound in the namespace");
        std::thread t = Responder(fd, [fd](const Bytes& q, const sockaddr_in& from) {
            // Each reply breaks one rule only: the first has an error code but claims a record,
            // the second has no error but no records.
            SendTo(fd, Reply(q, 3, 1), from);
            SendTo(fd, Reply(q, 0, 0), from);
        });
        const auto start = Clock::now();
        const auto ms = Network::DnsQueryTime("127.0.0.1", "abc.example.com", 400);
        const auto waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        t.join();
        if (ms) return "counted as answered: " + std::to_string(*ms);
        // Both replies arrive almost at once, so a query that ended on either of them would return
        // well before 400 ms.
        if (waited < 400) return "gave up early, after " + std::to_string(waited) + " ms";
        return std::string();
    });
}

TEST(DnsQueryReal, TheRightIdFromAnotherAddressIsIgnored) {
    ExpectInNamespace([] {
        const int fd = Bind53("127.0.0.1");
        const int other = Bind53("127.0.0.2");
        if (fd < 0 || other < 0) return std::string("port 53 cannot be bound in the namespace");
        // The query arrives on one socket and the reply leaves from the other. Its id and header
        // are valid, so only the source address gives it away.
        std::thread t =
            Responder(fd, [other](const Bytes& q, const sockaddr_in& from) { SendTo(other, Reply(q, 0, 1), from); });
        const auto ms = Network::DnsQueryTime("127.0.0.1", "abc.example.com", 400);
        t.join();
        return ms ? "took the foreign answer" : std::string();
    });
}

TEST(DnsQueryReal, StrayDatagramsDoNotStretchTheWait) {
    ExpectInNamespace([] {
        const int fd = Bind53("127.0.0.1");
        if (fd < 0) return std::string("port 53 cannot be bound in the namespace");
        // Junk every 50 ms for 6 s: a wait that restarted on every datagram
        // would last all of it.
        std::atomic<bool> stop = false;
        // The flag is captured by reference, so the thread has to be joined before the flag goes
        // out of scope.
        std::thread t = Responder(fd, [fd, &stop](const Bytes&, const sockaddr_in& from) {
            for (int i = 0; i < 120 && !stop; ++i) {
                SendTo(fd, Bytes{1, 2, 3}, from);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const auto start = Clock::now();
        const auto ms = Network::DnsQueryTime("127.0.0.1", "abc.example.com", 300);
        const auto waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Set before the join, which would otherwise wait for the rest of the junk to be sent.
        stop = true;
        t.join();
        if (ms) return std::string("junk counted as an answer");
        // The limit is ten times the 300 ms time-out, which leaves room for a slow machine, yet
        // half of what a restarting wait would take.
        if (waited > 3000) return "waited " + std::to_string(waited) + " ms";
        return std::string();
    });
}

TEST(DnsQueryReal, AnAddressOutsideTheReachRuleIsNeverAsked) {
    const auto start = Clock::now();
    EXPECT_EQ(Network::DnsQueryTime("192.0.2.1", "abc.example.com", 5000), std::nullopt);
    // Four seconds is below the 5000 ms time-out, so a query that was sent and waited for in vain
    // would fail here.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
