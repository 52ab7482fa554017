#pragma once
// DNS resolvers: timing hand-built queries over UDP (no system cache in the
// way), the benchmark of the public resolvers against the PC's own, reading
// the connected adapters' resolvers and switching them to a provider.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz {

class DnsResult {
public:
    DnsResult(std::string provider, std::string server, std::vector<double> times, int failures)
        : provider_(std::move(provider)), server_(std::move(server)), times_(std::move(times)), failures_(failures) {}

    const std::string& Provider() const { return provider_; }
    const std::string& Server() const { return server_; }
    // Answer times in ms, in query order, not rounded.
    const std::vector<double>& Times() const { return times_; }
    int Failures() const { return failures_; }

    // The median of the times, 1 decimal; nothing without answers.
    std::optional<double> Median() const;
    // Answered share in per cent, 1 decimal; 0 when nothing was asked.
    double Reliability() const;

    bool operator==(const DnsResult&) const = default;

private:
    std::string provider_;
    std::string server_;
    std::vector<double> times_;
    int failures_ = 0;
};

namespace Network {

struct DnsProvider {
    std::string_view Id;
    std::string_view Label;
    std::vector<std::string_view> Servers;
};
// The choices of SetDns, "auto" first.
extern const std::array<DnsProvider, 6> DnsProviders;

// Adapter name -> its IPv4 resolvers, in the order the adapters were first seen.
using DnsServers = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The benchmark's resolvers as (provider id, address): the "dns"."resolvers"
// setting for cloudflare, google, quad9 and adguard, in that order.
std::vector<std::pair<std::string, std::string>> BenchmarkResolvers();

// The six names each round asks for: the "dns"."benchmark_domains" setting,
// then the release service's host.
std::vector<std::string> BenchmarkDomains();

// A standard recursive A/IN query for `name` (outer dots stripped; bytes
// outside ASCII sent as '?').
std::vector<std::uint8_t> BuildQuery(std::string_view name, std::uint16_t id);

// Whether `reply` answers the query `id` with at least one record.
bool IsAnswer(const std::vector<std::uint8_t>& reply, std::uint16_t id);

// The ms one query to port 53 of `server` took to be answered, or nothing
// (time-out, refusal, no answer, a server that is not an IPv4 address).
std::optional<double> DnsQueryTime(std::string_view server, std::string_view name, int timeoutMs);

using DnsProgress = std::function<void(double fraction)>;

struct DnsBenchmarkParts {
    std::function<std::optional<double>(std::string_view server, std::string_view name, int timeoutMs)> query;
    std::function<DnsServers()> current;
};

// Rounds of the six names against each resolver, one query at a time; best first.
std::vector<DnsResult> DnsBenchmark(int rounds, const DnsProgress& progress = {});
std::vector<DnsResult> DnsBenchmarkWith(const DnsBenchmarkParts& parts, int rounds, const DnsProgress& progress);

// Best first, stably: answered before silent, reliable (>= 90 %) before not,
// then by median.
void SortDnsResults(std::vector<DnsResult>& results);

// The connected physical adapters' IPv4 resolvers (PowerShell, 30 s).
DnsServers CurrentDns();
// The script's output read into that map.
DnsServers ParseCurrentDns(std::string_view output);

// The script that points every connected physical adapter at the provider
// (or back to automatic); nothing for an unknown id.
std::optional<std::string> SetDnsScript(std::string_view providerId);

// Switches the connected physical adapters to the provider (needs
// administrator rights): (done, Spanish message).
std::pair<bool, std::string> SetDns(std::string_view providerId);

}  // namespace Network
}  // namespace kz
