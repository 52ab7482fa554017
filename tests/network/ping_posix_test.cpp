// Echoes that are never answered, for real: a child process pings loopback
// inside a network namespace of its own whose kernel ignores every echo, so
// each echo runs the whole time-out. Skipped where namespaces cannot be made.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/network/ping.h"

namespace {

namespace Network = kz::Network;

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// In the child: a namespace of its own (as root, or as root of a new user
// namespace), its loopback up, echoes ignored. An empty text when all went
// well, else why not.
std::string EnterNamespaceThatIgnoresEchoes() {
    if (unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::string("no network namespace can be made here: ") + std::strerror(errno);
        WriteFile("/proc/self/setgroups", "deny");
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "the new user namespace takes no user map";
    }
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags |= IFF_UP, true) &&
                    ioctl(s, SIOCSIFFLAGS, &lo) == 0;
    if (s >= 0) close(s);
    if (!up) return std::string("the namespace's loopback cannot be brought up: ") + std::strerror(errno);
    if (!WriteFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
        return "the namespace's echo setting cannot be written";
    return "";
}

struct ChildReport {
    std::string skip;
    int sent = 0, received = 0, progressLost = 0;
    double elapsedMs = 0;
};

ChildReport PingInNamespace(int count) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {"no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::ostringstream out;
        const std::string why = EnterNamespaceThatIgnoresEchoes();
        if (!why.empty()) {
            out << "skip " << why;
        } else {
            int lost = 0;
            const auto start = std::chrono::steady_clock::now();
            const kz::LatencyResult r = Network::Ping("127.0.0.1", count, 0, [&](int, std::optional<double> time) {
                if (!time) ++lost;
            });
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            out << "ok " << r.Sent() << " " << r.Received() << " " << lost << " " << ms;
        }
        const std::string text = out.str();
        (void)!write(pipeFds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ChildReport report;
    std::istringstream in(text);
    std::string word;
    in >> word;
    if (word == "skip") {
        std::getline(in, report.skip);
    } else if (word == "ok") {
        in >> report.sent >> report.received >> report.progressLost >> report.elapsedMs;
    } else {
        report.skip = "the child reported nothing (status " + std::to_string(status) + ")";
        report.sent = -1;
    }
    return report;
}

TEST(PingReal, EveryEchoLostRunsTheWholeTimeOutOfEach) {
    const ChildReport r = PingInNamespace(2);
    ASSERT_GE(r.sent, 0) << r.skip;
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.received, 0);
    EXPECT_EQ(r.progressLost, 2) << "each lost echo is reported as none";
    // The time-out path ran: each echo waited its whole time-out.
    EXPECT_GE(r.elapsedMs, 2 * Network::kEchoTimeoutMs - 1);
}

}  // namespace
