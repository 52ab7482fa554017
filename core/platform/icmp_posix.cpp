// Linux: an unprivileged ICMP datagram socket where ping_group_range allows
// it, a raw socket otherwise (as root).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/platform/icmp.h"
#include "core/platform/reach.h"

namespace kz::Icmp {
namespace {

// Sends hand-built ICMP echo requests and waits for the reply that belongs to each. The
// constructor settles which kind of socket is used, and Send depends on that choice when it reads
// replies, because a raw socket delivers more than a datagram one. Each Send takes a new sequence
// number, fills in the header and its checksum, then discards unrelated packets until its own
// reply or the deadline comes. The socket and the counter are shared without a lock, so calls on
// one sender must not overlap.
std::uint16_t Checksum(const unsigned char* data, std::size_t length) {
    // Adds the data as big-endian 16-bit words, folds the carries back in and inverts: 08 00 00 00
    // 12 34 00 01 sums to 0x1A35 and gives 0xE5CA. With at most 65008 bytes from Send, the 32-bit
    // sum cannot overflow.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero, so a final 03 adds
    // 0x0300.
    if (length % 2) sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

struct EchoSender::Impl {
    int fd = -1;
    bool raw = false;
    std::uint16_t id = 0;
    std::uint16_t sequence = 0;
};

EchoSender::EchoSender() : impl_(std::make_unique<Impl>()) {
    impl_->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (impl_->fd < 0) {
        impl_->fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        impl_->raw = impl_->fd >= 0;
    }
    // Mixes the process id with the object's address, so that senders in one process tend to
    // differ too. The id decides matches on a raw socket only.
    impl_->id = static_cast<std::uint16_t>(::getpid() ^ reinterpret_cast<std::uintptr_t>(this));
}

EchoSender::~EchoSender() {
    if (impl_->fd >= 0) ::close(impl_->fd);
}

bool EchoSender::CanSend() const {
    return impl_->fd >= 0;
}

Reply EchoSender::Send(std::uint32_t address, int timeoutMs) {
    return Send(address, timeoutMs, EchoOptions{});
}

Reply EchoSender::Send(std::uint32_t address, int timeoutMs, const EchoOptions& options) {
    if (impl_->fd < 0 || !Reach::MaySend(address)) return {};
    // The largest payload plus 8 bytes of ICMP and 20 of IP header makes 65028, within IPv4's
    // limit of 65535.
    if (options.payloadBytes < 0 || options.payloadBytes > 65000) return {};
    // The socket keeps these for later echoes, so every send sets both.
    const int ttl = options.ttl > 0 ? options.ttl : 64;
    // DO forbids fragmenting and refuses oversized packets; WANT lets the kernel fragment where
    // the route needs it.
    const int discover = options.dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_WANT;
    ::setsockopt(impl_->fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    ::setsockopt(impl_->fd, IPPROTO_IP, IP_MTU_DISCOVER, &discover, sizeof discover);
    // Wraps from 65535 to 0, which does no harm as replies are compared for equality alone.
    const std::uint16_t sequence = ++impl_->sequence;
    std::vector<unsigned char> bytes(8 + static_cast<std::size_t>(options.payloadBytes), 0);
    unsigned char* packet = bytes.data();
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<unsigned char>(impl_->id >> 8);
    packet[5] = static_cast<unsigned char>(impl_->id);
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence);
    // The checksum field must still be zero while the sum is taken, so it is filled in last.
    const std::uint16_t sum = Checksum(packet, bytes.size());
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    // With do-not-fragment, a packet above the route's MTU fails here (EMSGSIZE).
    if (::sendto(impl_->fd, packet, bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return {};

    // One deadline covers the whole wait, so a stream of foreign packets cannot prolong it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return {};
        pollfd p{impl_->fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        // A signal interrupted the wait; the loop recomputes the time left and polls again.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        unsigned char buffer[66000];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(impl_->fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return {};
        }
        const unsigned char* icmp = buffer;
        std::size_t length = static_cast<std::size_t>(n);
        if (impl_->raw) {  // a raw socket delivers the IP header too
            if (length < 20) continue;
            // The low four bits give the header length in 32-bit words: 0x45 means 5 words, 20
            // bytes, and more if there are IP options.
            const std::size_t header = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
            if (length < header + 8) continue;
            icmp += header;
            length -= header;
        }
        // Another host's packet, or a different ICMP type such as an error, is skipped and the
        // wait goes on.
        if (length < 8 || from.sin_addr.s_addr != htonl(address) || icmp[0] != ICMP_ECHOREPLY) continue;
        const auto replySequence = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
        // The kernel rewrites the id of a datagram socket's echo; a raw
        // socket sees every reply and must match its own id.
        const auto replyId = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
        // A late reply to an earlier echo carries an older sequence number and is not taken for
        // this one.
        if (replySequence != sequence || (impl_->raw && replyId != impl_->id)) continue;
        return Reply{true, 0};
    }
}

}  // namespace kz::Icmp
