#pragma once
// Two read-only checklists of the PC's network set-up: the audit of what
// affects gaming latency and the step-by-step Internet diagnosis, plus the
// path-MTU probe the audit uses.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/network/adapters.h"
#include "core/network/dns.h"
#include "core/platform/http.h"

namespace kz {

struct AuditItem {
    std::string Area;
    std::string Title;
    std::string Status;  // "ok", "warn", "info" or "error"
    std::string Detail;
    std::string Action;  // where to fix it; empty when nothing is to be done
    bool operator==(const AuditItem&) const = default;
};

namespace Network {

// The largest packet (IPv4 header included) that reaches `host` unfragmented,
// found by halving between 576 and 1500 bytes; nothing when no probe came back.
std::optional<int> PathMtu(std::string_view host);
// The search over an injected echo: answered(payload bytes).
std::optional<int> PathMtuWith(const std::function<bool(int payloadBytes)>& answered);

// The audit's rows, each from what one reading gave.
AuditItem MediumRow(std::optional<bool> onWifi);
// The text after the last ':' of the first line naming `field` (any case).
std::string NetshField(std::string_view output, std::string_view field);
std::vector<AuditItem> TcpRows(std::string_view netshOutput);
AuditItem ThrottlingRow(const std::optional<std::int64_t>& index);
AuditItem DnsRow(const DnsServers& servers);
std::vector<AuditItem> AdapterRows(const AdapterInfo& adapter, const std::vector<AdapterProperty>& properties);
std::optional<AuditItem> MtuRow(std::optional<int> mtu);

std::vector<AuditItem> Audit();

// What the diagnosis reads, injectable for tests.
struct LocalNic {
    std::string name;
    std::optional<std::uint32_t> gateway;
};
struct DiagnoseParts {
    std::function<std::optional<LocalNic>()> nic;
    std::function<std::optional<double>(const std::string& address)> routerAverage;
    std::function<std::optional<double>(const std::string& host)> resolveMs;
    // Status of the release request, or nothing when nothing answered.
    std::function<std::optional<std::pair<int, double>>(const std::string& url)> release;
};
std::vector<AuditItem> DiagnoseWith(const DiagnoseParts& parts);
// The release request goes through `client` (Api::Http() when null).
std::vector<AuditItem> Diagnose(const HttpClient* client = nullptr);

// The host name of a host setting: without a trailing ":port".
std::string HostName(std::string_view hostSetting);

// The diagnosis's local adapter: the first up, non-loopback interface with a
// non-loopback IPv4 address.
std::optional<LocalNic> FirstLocalNic();

}  // namespace Network
}  // namespace kz
