#pragma once
// Network namespaces for the Linux network tests: a forked child enters a
// namespace of its own (as root, or as root of a new user namespace), where a
// test may bind any port on its loopback or give the namespace an interface
// and a default route of its own, and nothing it does reaches this machine's
// network.
#include <cstdint>
#include <functional>
#include <string>

namespace kz::test {

struct NamespaceRun {
    std::string skip;    // why the namespace could not be made ("" when it ran)
    std::string report;  // what the body returned ("" when all went well)
};

// Runs `body` in a forked child inside a fresh network namespace with its
// loopback up and IPv6 off (so the kernel sends nothing of its own). The
// body returns "" when all went well, else what went wrong.
NamespaceRun RunInNetNamespace(const std::function<std::string()>& body);

// Inside the namespace: a TUN interface `name` with 10.77.0.2/24 and the
// default route through 10.77.0.1, so that traffic to any outside address
// would leave through it. `fd` receives the interface's descriptor, where
// every packet routed out through it waits to be read.
// "" when done, else why not.
std::string AddTunWithDefaultRoute(const char* name, int& fd);

// Reads every packet waiting on a TUN descriptor and returns how many there were.
int TakeTunPackets(int fd);

// Packets sent by every interface of the current namespace (/proc/self/net/dev);
// a TUN interface counts a packet only once it has been read.
std::uint64_t SentPackets();

}  // namespace kz::test
