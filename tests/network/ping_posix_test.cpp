// Echoes that are never answered, for real: a child process pings loopback
// inside a network namespace of its own whose kernel ignores every echo, so
// each echo runs the whole time-out. Skipped where namespaces cannot be made.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "core/network/ping.h"
#include "tests/support/net_namespace.h"

namespace {

namespace Network = kz::Network;

TEST(PingReal, EveryEchoLostRunsTheWholeTimeOutOfEach) {
    const kz::test::NamespaceRun run = kz::test::RunInNetNamespace([]() -> std::string {
        std::ofstream ignore("/proc/sys/net/ipv4/icmp_echo_ignore_all");
        ignore << "1";
        ignore.close();
        if (!ignore) return "skip the namespace's echo setting cannot be written";
        int lost = 0;
        const auto start = std::chrono::steady_clock::now();
        const kz::LatencyResult r = Network::Ping("127.0.0.1", 2, 0, [&](int, std::optional<double> time) {
            if (!time) ++lost;
        });
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::ostringstream failures;
        if (r.Sent() != 2 || r.Received() != 0)
            failures << "sent " << r.Sent() << ", answered " << r.Received() << "; ";
        if (lost != 2) failures << lost << " echoes reported as lost instead of 2; ";
        // The time-out path ran: each echo waited its whole time-out.
        if (ms < 2 * Network::kEchoTimeoutMs - 1) failures << "the echoes took only " << ms << " ms; ";
        return failures.str();
    });
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    if (run.report.starts_with("skip ")) GTEST_SKIP() << run.report.substr(5);
    EXPECT_EQ(run.report, "");
}

}  // namespace
