// Windows: the system's ICMP echo service (IcmpSendEcho2, synchronous).
#include <winsock2.h>

#include <ws2tcpip.h>
// clang-format off
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <vector>

#include "core/platform/icmp.h"

namespace kz::Icmp {
// Sends each echo through a handle opened in the constructor and closed in the destructor; a
// sender whose handle failed to open answers each Send with an empty reply. The system matches
// replies to requests, so Send just prepares the options and a reply buffer, blocks, and reads the
// result.
struct EchoSender::Impl {
    HANDLE icmp = INVALID_HANDLE_VALUE;
};

EchoSender::EchoSender() : impl_(std::make_unique<Impl>()) {
    impl_->icmp = IcmpCreateFile();
}

EchoSender::~EchoSender() {
    if (impl_->icmp != INVALID_HANDLE_VALUE) IcmpCloseHandle(impl_->icmp);
}

bool EchoSender::CanSend() const {
    return impl_->icmp != INVALID_HANDLE_VALUE;
}

Reply EchoSender::Send(std::uint32_t address, int timeoutMs) {
    return Send(address, timeoutMs, EchoOptions{});
}

Reply EchoSender::Send(std::uint32_t address, int timeoutMs, const EchoOptions& options) {
    if (impl_->icmp == INVALID_HANDLE_VALUE) return {};
    if (options.payloadBytes < 0 || options.payloadBytes > 65000) return {};
    std::vector<char> payload(static_cast<std::size_t>(options.payloadBytes), 0);
    IP_OPTION_INFORMATION ip{};
    // A time to live outside 1 to 255 does not fit the byte and falls back to 128, so 300 is sent
    // as 128.
    ip.Ttl = static_cast<UCHAR>(options.ttl > 0 && options.ttl < 256 ? options.ttl : 128);
    ip.Flags = options.dontFragment ? IP_FLAG_DF : 0;
    // Room for one reply, its payload and the error information Windows may add.
    std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + payload.size() + 8 + 64);
    // The null event and callback make the call wait for the reply or the time-out.
    const DWORD count = IcmpSendEcho2(impl_->icmp, nullptr, nullptr, nullptr, htonl(address), payload.data(),
                                      static_cast<WORD>(payload.size()), &ip, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), static_cast<DWORD>(timeoutMs));
    if (count == 0) return {};
    const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(buffer.data());
    // A router's report, such as an expired time to live, also counts as a reply, so the status
    // decides.
    if (reply->Status != IP_SUCCESS) return {};
    return Reply{true, reply->RoundTripTime};
}

}  // namespace kz::Icmp
