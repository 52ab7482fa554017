// Windows: the system's ICMP echo service (IcmpSendEcho2, synchronous).
#include <winsock2.h>

#include <ws2tcpip.h>
// clang-format off
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <mutex>
#include <string>
#include <vector>

#include "core/platform/icmp.h"

namespace kz::Icmp {
namespace {

// Name lookups need Winsock started once for the process.
void StartWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

}  // namespace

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
    if (impl_->icmp == INVALID_HANDLE_VALUE) return {};
    char payload[32] = {};
    // Room for one reply, its payload and the error information Windows may add.
    std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + sizeof payload + 8 + 64);
    const DWORD count =
        IcmpSendEcho2(impl_->icmp, nullptr, nullptr, nullptr, htonl(address), payload, sizeof payload, nullptr,
                      buffer.data(), static_cast<DWORD>(buffer.size()), static_cast<DWORD>(timeoutMs));
    if (count == 0) return {};
    const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(buffer.data());
    if (reply->Status != IP_SUCCESS) return {};
    return Reply{true, reply->RoundTripTime};
}

std::optional<std::uint32_t> Resolve(std::string_view host) {
    StartWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::optional<std::uint32_t> address;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    freeaddrinfo(found);
    return address;
}

void AllowForTests(std::uint32_t) {}
void RegisterNameForTests(std::string_view, std::uint32_t) {}

}  // namespace kz::Icmp
