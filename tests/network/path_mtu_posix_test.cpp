// The path-MTU probe for real, over the loopback of a network namespace of
// its own whose MTU the test sets; do-not-fragment makes a too-big echo fail
// as it is sent.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/network/audit.h"
#include "tests/support/net_namespace.h"

namespace {

namespace Network = kz::Network;

// Measures Network::PathMtu against a loopback whose MTU is known. ExpectMtu prepares the
// namespace, runs the probe inside it and compares the result; SetLoopbackMtu changes the
// interface through an ioctl. The body can return only text, so an empty string is a pass, a text
// starting with "skip " is a skip, and anything else is a failure.
bool SetLoopbackMtu(int mtu) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    // The structure starts out zeroed and one byte less than its size is copied, so the name
    // always ends in a zero.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    request.ifr_mtu = mtu;
    const bool done = ioctl(fd, SIOCSIFMTU, &request) == 0;
    close(fd);
    return done;
}

void ExpectMtu(int loopbackMtu, bool ignoreEchoes, std::optional<int> expected) {
    const kz::test::NamespaceRun run = kz::test::RunInNetNamespace([=]() -> std::string {
        // An MTU of 0 leaves the loopback as it is.
        if (loopbackMtu && !SetLoopbackMtu(loopbackMtu)) return "skip the loopback MTU cannot be set";
        if (ignoreEchoes) {
            std::ofstream ignore("/proc/sys/net/ipv4/icmp_echo_ignore_all");
            ignore << "1";
            // Closing flushes the text, so a write that the kernel refuses shows up in the
            // stream's state only after this.
            ignore.close();
            if (!ignore) return "skip the namespace's echo setting cannot be written";
        }
        const std::optional<int> mtu = Network::PathMtu("127.0.0.1");
        if (mtu != expected) return "path MTU " + std::to_string(mtu.value_or(-1));
        // With no MTU there must be no row to show either.
        if (!expected && Network::MtuRow(mtu)) return std::string("a row without an MTU");
        return std::string();
    });
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    // Cuts off the five characters of "skip " and leaves the reason.
    if (run.report.starts_with("skip ")) GTEST_SKIP() << run.report.substr(5);
    EXPECT_EQ(run.report, "");
}

TEST(PathMtuReal, ALinkOf1492Bytes) {
    ExpectMtu(1492, false, 1492);
}

TEST(PathMtuReal, StandardEthernetSizeByDefault) {
    // The loopback's default MTU on Linux is far above 1500, so this result is the probe's own
    // upper limit.
    ExpectMtu(0, false, 1500);
}

TEST(PathMtuReal, AHostThatIgnoresEchoesHasNone) {
    ExpectMtu(0, true, std::nullopt);
}

}  // namespace
