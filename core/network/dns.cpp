/*
 * Times DNS resolvers with its own UDP queries, ranks them, and reads or changes the resolvers of
 * the network adapters through PowerShell. DnsBenchmarkWith takes its resolvers and names from the
 * settings, adds at most one resolver the PC already uses, and turns the collected times into
 * sorted DnsResult values. DnsQueryTime supplies each time by sending what BuildQuery made and
 * accepting only what IsAnswer approves. On the adapter side, CurrentDns feeds its script's output
 * to ParseCurrentDns, and SetDns runs the text made by SetDnsScript.
 */
#include "core/network/dns.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <tuple>

#include "core/base/ascii.h"
#include "core/base/rounding.h"
#include "core/base/stats.h"
#include "core/network/ping.h"
#include "core/platform/shell.h"
#include "core/platform/udp_exchange.h"
#include "core/storage/log.h"
#include "core/storage/settings.h"

namespace kz {

std::optional<double> DnsResult::Median() const {
    if (times_.empty()) return std::nullopt;
    // Sorted in a copy, because Times() promises the order of the queries.
    std::vector<double> sorted = times_;
    std::sort(sorted.begin(), sorted.end());
    return RoundHalfEven(Stats::Percentile(sorted, 0.5), 1);
}

double DnsResult::Reliability() const {
    const int answered = static_cast<int>(times_.size());
    // Avoids dividing by 0 when nothing was asked. Otherwise 17 answers and 1 failure give 94.4.
    if (answered + failures_ <= 0) return 0;
    return RoundHalfEven(answered * 100.0 / (answered + failures_), 1);
}

namespace Network {

// An empty server list has a meaning: SetDnsScript turns it into a reset to automatic addresses.
// The ids are what SetDns accepts, and the labels appear in its message.
const std::array<DnsProvider, 6> DnsProviders = {{
    {"auto", "Automático (proveedor de Internet)", {}},
    {"cloudflare", "Cloudflare 1.1.1.1", {"1.1.1.1", "1.0.0.1"}},
    {"google", "Google 8.8.8.8", {"8.8.8.8", "8.8.4.4"}},
    {"quad9", "Quad9 (bloquea malware)", {"9.9.9.9", "149.112.112.112"}},
    {"adguard", "AdGuard (bloquea anuncios)", {"94.140.14.14", "94.140.15.15"}},
    {"cloudflare_family", "Cloudflare Familia (bloquea adultos y malware)", {"1.1.1.3", "1.0.0.3"}},
}};

namespace {

constexpr int kQueryTimeoutMs = 1500;
constexpr int kDnsPort = 53;

// Each thread has its own engine, so no lock is needed. A new random id per query makes it
// unlikely that a late reply to an earlier one is taken for the current answer. The range stops at
// 65534.
std::uint16_t FreshId() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65534)(engine));
}

// The result points into `settings`, so the caller must keep that document in a local for as long
// as it uses the pointer. Null when the section or the member is missing.
const JsonValue* Section(const JsonValue& settings, std::string_view key) {
    if (!settings.is_object()) return nullptr;
    auto dns = settings.find("dns");
    if (dns == settings.end() || !dns->is_object()) return nullptr;
    auto member = dns->find(std::string(key));
    return member == dns->end() ? nullptr : &*member;
}

}  // namespace

// The table fixes the ids and their order; the settings can only replace an address. A missing or
// non-string value keeps the default, and other ids in the settings are ignored.
std::vector<std::pair<std::string, std::string>> BenchmarkResolvers() {
    static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
        {"cloudflare", "1.1.1.1"}, {"google", "8.8.8.8"}, {"quad9", "9.9.9.9"}, {"adguard", "94.140.14.14"}};
    const JsonValue settings = Settings::Document();
    const JsonValue* configured = Section(settings, "resolvers");
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [id, address] : kDefaults) {
        std::string server(address);
        if (configured && configured->is_object()) {
            auto it = configured->find(std::string(id));
            if (it != configured->end() && it->is_string()) server = it->get<std::string>();
        }
        out.emplace_back(std::string(id), std::move(server));
    }
    return out;
}

std::vector<std::string> BenchmarkDomains() {
    std::vector<std::string> out;
    const JsonValue settings = Settings::Document();
    if (const JsonValue* names = Section(settings, "benchmark_domains"); names && names->is_array()) {
        for (const JsonValue& n : *names) {
            // Entries that are not strings are skipped without using up one of the five places.
            // With nothing configured, the release host below is the only name.
            if (n.is_string() && out.size() < 5) out.push_back(n.get<std::string>());
        }
    }
    // The release service's host (read as the updater reads it).
    out.push_back(Ascii::Lower(Settings::Text("updates", "official_host")));
    return out;
}

std::vector<std::uint8_t> BuildQuery(std::string_view name, std::uint16_t id) {
    while (name.starts_with('.')) name.remove_prefix(1);
    while (name.ends_with('.')) name.remove_suffix(1);
    // The 12-byte header, high byte first: the id, flags with only "recursion desired" set, one
    // question, and no records in the other three sections.
    std::vector<std::uint8_t> q = {
        static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    // Each label goes out as its length and then its bytes: "dns.example" becomes 3 "dns" 7
    // "example".
    while (true) {
        const std::size_t dot = name.find('.', start);
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        q.push_back(static_cast<std::uint8_t>(label.size() & 0xFF));
        // One '?' per byte keeps the label as long as the length already written.
        for (unsigned char c : label) q.push_back(c < 0x80 ? c : static_cast<std::uint8_t>('?'));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // The zero that closes the name, then type 1 (A) and class 1 (IN), two bytes each.
    for (std::uint8_t b : {0, 0, 1, 0, 1}) q.push_back(b);
    return q;
}

bool IsAnswer(const std::vector<std::uint8_t>& reply, std::uint16_t id) {
    // The checks below read the fixed header by index, so anything shorter than its 12 bytes is
    // turned away first.
    if (reply.size() < 12) return false;
    const bool sameId = (reply[0] << 8 | reply[1]) == id;
    const bool isResponse = (reply[2] & 0x80) != 0;
    // The top bit of the flags marks a response; the low four bits of the next byte are the result
    // code. A reply for a name that does not exist carries code 3 and so is no answer.
    const bool noError = (reply[3] & 0x0F) == 0;
    const int answers = reply[6] << 8 | reply[7];
    return sameId && isResponse && noError && answers > 0;
}

std::optional<double> DnsQueryTime(std::string_view server, std::string_view name, int timeoutMs) {
    const std::optional<std::uint32_t> address = ParseIpv4(server);
    if (!address) return std::nullopt;
    const std::uint16_t id = FreshId();
    const std::vector<std::uint8_t> query = BuildQuery(name, id);
    return Udp::TimeExchange(
        *address, kDnsPort, query,
        [&](const Udp::Datagram& d) {
            // Sender, port and id must all match, so a stray datagram on the socket can't end the
            // timing.
            return d.from == *address && d.port == kDnsPort &&
                   IsAnswer(std::vector<std::uint8_t>(d.data.begin(), d.data.end()), id);
        },
        std::chrono::milliseconds(timeoutMs));
}

// The key is compared field by field, so speed only decides among equals: 12 ms at 85 %
// reliability ranks below 40 ms at 95 %. The 9e9 stands in for the missing median of a silent
// resolver. Full ties keep the order of the benchmark's rows.
void SortDnsResults(std::vector<DnsResult>& results) {
    std::stable_sort(results.begin(), results.end(), [](const DnsResult& a, const DnsResult& b) {
        const auto key = [](const DnsResult& r) {
            return std::tuple(r.Median() ? 0 : 1, r.Reliability() >= 90 ? 0 : 1, r.Median().value_or(9e9));
        };
        return key(a) < key(b);
    });
}

// Queries run one after another on the calling thread, so they don't compete with each other for
// the line. Without `parts.current` there is simply no "auto" row.
std::vector<DnsResult> DnsBenchmarkWith(const DnsBenchmarkParts& parts, int rounds, const DnsProgress& progress) {
    struct Row {
        std::string provider, server;
        std::vector<double> times;
        int failures = 0;
    };
    std::vector<Row> rows;
    const auto resolvers = BenchmarkResolvers();
    for (const auto& [id, server] : resolvers) rows.push_back({id, server, {}, 0});
    const auto isBenchmarked = [&](const std::string& address) {
        return std::any_of(resolvers.begin(), resolvers.end(), [&](const auto& r) { return r.second == address; });
    };
    bool added = false;
    for (const auto& [adapter, servers] : parts.current ? parts.current() : DnsServers{}) {
        for (const std::string& s : servers) {
            if (!added && ParseIpv4(s) && !isBenchmarked(s)) {
                rows.push_back({"auto", s, {}, 0});
                added = true;
            }
        }
    }
    const std::vector<std::string> names = BenchmarkDomains();
    // 3 rounds of 6 names over 5 rows make 90 queries. Negative rounds count as 0, and the loop
    // then never runs, so `total` is never a divisor of 0.
    const int total = std::max(0, rounds) * static_cast<int>(names.size() * rows.size());
    int done = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& name : names) {
            // The resolvers take turns on each name, so a passing slowdown of the line is spread
            // over them instead of hitting just one.
            for (Row& row : rows) {
                const std::optional<double> t = parts.query(row.server, name, kQueryTimeoutMs);
                if (t) {
                    row.times.push_back(*t);
                } else {
                    ++row.failures;
                }
                ++done;
                if (progress) progress(static_cast<double>(done) / total);
            }
        }
    }
    std::vector<DnsResult> results;
    // The times are moved out, so the rows are spent after this loop.
    for (Row& row : rows) results.emplace_back(row.provider, row.server, std::move(row.times), row.failures);
    SortDnsResults(results);
    return results;
}

std::vector<DnsResult> DnsBenchmark(int rounds, const DnsProgress& progress) {
    return DnsBenchmarkWith({&DnsQueryTime, &CurrentDns}, rounds, progress);
}

DnsServers ParseCurrentDns(std::string_view output) {
    DnsServers map;
    std::size_t start = 0;
    // The `<=` with `start = end + 1` lets the last line be read without a newline after it; the
    // loop ends once `start` passes the size.
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string key(Ascii::Trim(line.substr(0, eq)));
        const std::string_view value = Ascii::Trim(line.substr(eq + 1));
        std::vector<std::string> servers;
        std::size_t from = 0;
        while (from <= value.size()) {
            std::size_t comma = value.find(',', from);
            if (comma == std::string_view::npos) comma = value.size();
            // Empty pieces are dropped, so "Wi-Fi=" gives an adapter with no servers rather than
            // one empty address.
            if (comma > from) servers.emplace_back(value.substr(from, comma - from));
            from = comma + 1;
        }
        auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == key; });
        if (it != map.end()) {
            // A repeated adapter keeps its first place in the list but takes the later servers.
            it->second = std::move(servers);
        } else {
            map.emplace_back(std::move(key), std::move(servers));
        }
    }
    return map;
}

DnsServers CurrentDns() {
    // Prints one "name=address,address" line per adapter, the form ParseCurrentDns splits; the two
    // must change together.
    static constexpr std::string_view kScript =
        "Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ForEach-Object { $a = $_.Name; $s = "
        "(Get-DnsClientServerAddress -InterfaceAlias $a -AddressFamily IPv4).ServerAddresses; $a + '=' + ($s "
        "-join ',') }";
    const CommandResult r = Shell::PowerShell(kScript, 30);
    // A failed command looks like a PC without adapters, and the benchmark then runs without its
    // "auto" row.
    if (r.Code != 0) return {};
    return ParseCurrentDns(r.Output);
}

namespace {

// The pointer leads into the constant DnsProviders table, so it stays valid after the call.
const DnsProvider* FindProvider(std::string_view id) {
    for (const DnsProvider& p : DnsProviders) {
        if (p.Id == id) return &p;
    }
    return nullptr;
}

}  // namespace

// The id is only looked up and never becomes part of the script; the addresses put in it come from
// the table.
std::optional<std::string> SetDnsScript(std::string_view providerId) {
    const DnsProvider* provider = FindProvider(providerId);
    if (!provider) return std::nullopt;
    std::string clause;
    if (provider->Servers.empty()) {
        clause = "-ResetServerAddresses";
    } else {
        clause = "-ServerAddresses @(";
        for (std::size_t i = 0; i < provider->Servers.size(); ++i) {
            if (i) clause += ",";
            clause += "'" + std::string(provider->Servers[i]) + "'";
        }
        clause += ")";
    }
    // -ErrorAction Stop makes a failed change end the script before the cache is cleared and 'OK'
    // printed. Clearing the cache drops names that the previous resolver had answered.
    return "Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ForEach-Object { Set-DnsClientServerAddress "
           "-InterfaceAlias $_.Name " +
           clause + " -ErrorAction Stop }; Clear-DnsClientCache; 'OK'";
}

std::pair<bool, std::string> SetDns(std::string_view providerId) {
    const DnsProvider* provider = FindProvider(providerId);
    const std::optional<std::string> script = SetDnsScript(providerId);
    // Both are empty for the same unknown id; returning here means nothing is run or logged for
    // it.
    if (!provider || !script) return {false, "Proveedor desconocido."};
    const CommandResult r = Shell::PowerShell(*script, 60);
    // Logged before the code is checked, so that failed attempts leave a trace too.
    Log::Write("DNS -> " + std::string(providerId) + ": " + std::to_string(r.Code));
    if (r.Code != 0) return {false, "Windows no permitió cambiar el DNS (¿administrador?)."};
    return {true, "DNS cambiado a " + std::string(provider->Label) + "."};
}

}  // namespace Network
}  // namespace kz
