/*
 * Runs a test body in a forked child that has moved into a network namespace of its own, and
 * brings the outcome back to the parent over a pipe. The child enters the namespace first, then
 * calls the body and writes one tagged string; the parent reads to the end, reaps the child and
 * turns the tag into a skip or a report. The TUN helpers and the packet counter act on the
 * namespace of the process that calls them, so they belong inside the body.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/net_namespace.h"

namespace kz::test {
namespace {

// Closes before testing the stream: the text is buffered, so the kernel's refusal of a /proc write
// may show only at the flush.
bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// Call it right after the failing call, before anything else can change errno.
std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

std::string EnterNamespace() {
    if (unshare(CLONE_NEWNET) != 0) {
        // Both ids are read before the second unshare, because inside a user namespace without a
        // map they no longer show the outer ids that the map must name.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return Errno("no network namespace can be made here");
        // An unprivileged process may write gid_map only once setgroups is denied. For uid 1000
        // the map is "0 1000 1": id 0 inside is 1000 outside, for a range of one.
        WriteFile("/proc/self/setgroups", "deny");
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "the new user namespace takes no user map";
    }
    // No router solicitations or multicast reports of the kernel's own.
    WriteFile("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
    // Interfaces made later, such as a TUN, take their setting from "default".
    WriteFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    // Reading the flags first keeps those already set. The comma expression makes the assignment
    // count as true, and the chain stops at the first failure with its errno intact.
    const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags |= IFF_UP, true) &&
                    ioctl(s, SIOCSIFFLAGS, &lo) == 0;
    const std::string why = up ? "" : Errno("the namespace's loopback cannot be brought up");
    if (s >= 0) close(s);
    return why;
}

sockaddr Ipv4(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    sockaddr out{};
    std::memcpy(&out, &a, sizeof a);
    return out;
}

}  // namespace

// The body runs in a copy of the process, so variables it changes keep their old values in the
// caller; only its returned string comes back.
NamespaceRun RunInNetNamespace(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {"no pipe", ""};
    const pid_t pid = fork();
    if (pid < 0) return {"no fork", ""};
    if (pid == 0) {
        close(pipeFds[0]);
        const std::string why = EnterNamespace();
        // "R" alone is a good run, "R" with text a report, "S" with text a skip. Since even
        // success sends one byte, an empty pipe means that the child ended before it could write.
        const std::string text = why.empty() ? "R" + body() : "S" + why;
        (void)!write(pipeFds[1], text.data(), text.size());
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent,
        // which could print their content twice.
        _exit(0);
    }
    // While the parent holds a write end, read would never see the end of the pipe.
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
    // Waiting comes after the reading: a child blocked on a full pipe would never exit. The status
    // is the raw wait value, so exit code 1 shows as 256.
    waitpid(pid, &status, 0);
    if (text.empty()) return {"", "the child reported nothing (status " + std::to_string(status) + ")"};
    if (text[0] == 'S') return {text.substr(1), ""};
    return {"", text.substr(1)};
}

std::string AddTunWithDefaultRoute(const char* name, int& fd) {
    // The descriptor stays open for the life of the child: the interface
    // lives as long as it does.
    const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (tun < 0) return Errno("no /dev/net/tun");
    fd = tun;
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(tun, TUNSETIFF, &ifr) != 0) return Errno("no TUN interface can be made");
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return Errno("no socket");
    std::string why;
    ifreq req{};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    req.ifr_addr = Ipv4("10.77.0.2");
    if (ioctl(s, SIOCSIFADDR, &req) != 0) why = Errno("the interface takes no address");
    // ifreq keeps address, mask and flags in one union, so each is filled in just before its own
    // request.
    req.ifr_netmask = Ipv4("255.255.255.0");
    if (why.empty() && ioctl(s, SIOCSIFNETMASK, &req) != 0) why = Errno("the interface takes no mask");
    if (why.empty() && ioctl(s, SIOCGIFFLAGS, &req) != 0) why = Errno("the interface's flags cannot be read");
    req.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (why.empty() && ioctl(s, SIOCSIFFLAGS, &req) != 0) why = Errno("the interface cannot be brought up");
    rtentry route{};
    route.rt_dst = Ipv4("0.0.0.0");
    route.rt_genmask = Ipv4("0.0.0.0");
    route.rt_gateway = Ipv4("10.77.0.1");
    route.rt_flags = RTF_UP | RTF_GATEWAY;
    route.rt_dev = const_cast<char*>(name);
    if (why.empty() && ioctl(s, SIOCADDRT, &route) != 0) why = Errno("no default route can be added");
    close(s);
    return why;
}

// One read takes one packet, and a packet longer than the buffer still counts once. The descriptor
// must be non-blocking, or the read after the last packet would wait instead of ending the loop.
int TakeTunPackets(int fd) {
    int packets = 0;
    char buffer[2048];
    while (read(fd, buffer, sizeof buffer) > 0) ++packets;
    return packets;
}

std::uint64_t SentPackets() {
    std::ifstream in("/proc/self/net/dev");
    std::string line;
    std::uint64_t sent = 0;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;  // the two heading lines
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t value = 0;
        // receive: bytes packets errs drop fifo frame compressed multicast; transmit: bytes packets
        for (int i = 0; i < 10 && fields >> value; ++i)
            if (i == 9) sent += value;
    }
    return sent;
}

}  // namespace kz::test
