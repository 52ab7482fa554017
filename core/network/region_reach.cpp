/*
 * Times TCP connections to a fixed list of cloud regions and sums them up as median, best and
 * jitter. Regions joins the built-in ids and labels with host names from the settings, and
 * MeasureRegion measures one of those rows. It supplies the real resolver, connection timer and
 * pause to MeasureRegionWith, which holds the rules and reports failures in the result's Error
 * text.
 */
#include "core/network/region_reach.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

#include "core/base/rounding.h"
#include "core/base/stats.h"
#include "core/platform/tcp_probe.h"
#include "core/storage/settings.h"

namespace kz::PlayerTests {
namespace {

struct RegionName {
    std::string_view Id;
    std::string_view Label;
};

constexpr std::array<RegionName, 7> kRegions{{
    {"us-east-1", "EE. UU. Este (Virginia)"},
    {"us-east-2", "EE. UU. Centro (Ohio)"},
    {"us-west-1", "EE. UU. Oeste (California)"},
    {"mx-central-1", "México (Querétaro)"},
    {"sa-east-1", "Brasil (São Paulo)"},
    {"eu-west-1", "Europa (Irlanda)"},
    {"eu-central-1", "Europa (Fráncfort)"},
}};

// A pause that a stop request cuts short. Nothing notifies the condition and its predicate is
// always false, so only the time limit or the token ends the wait; the mutex is local and exists
// because the wait requires a lock.
void Sleep(int ms, std::stop_token cancel) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    wake.wait_for(guard, cancel, std::chrono::milliseconds(ms), [] { return false; });
}

RegionPing Failed(const CloudRegion& region, std::string error) {
    return RegionPing{region.Id, region.Label, std::nullopt, std::nullopt, std::nullopt, std::move(error)};
}

}  // namespace

// Every region is listed even when the settings have no host for it, so the list keeps its length
// and order.
std::vector<CloudRegion> Regions() {
    const JsonValue settings = Settings::Document();
    JsonValue hosts;
    auto section = settings.find("game_network");
    if (section != settings.end() && section->is_object()) hosts = section->value("regions", JsonValue());
    std::vector<CloudRegion> regions;
    for (const RegionName& r : kRegions) {
        const std::string id(r.Id);
        regions.push_back(CloudRegion{id, std::string(r.Label), hosts.is_object() ? Json::Str(hosts, id) : ""});
    }
    return regions;
}

RegionPing MeasureRegionWith(const RegionParts& parts, const CloudRegion& region, int count, std::stop_token cancel) {
    const Reach::Lookup found = parts.resolve(region.Host);
    if (!found.resolved) return Failed(region, "No se pudo resolver el nombre del servidor.");
    if (found.ipv4.empty()) return Failed(region, "El servidor no tiene dirección IPv4.");
    // All attempts go to this one address, so the spread between times is not caused by switching
    // servers.
    const std::uint32_t address = found.ipv4.front();

    std::vector<double> times;
    for (int i = 0; i < count && !cancel.stop_requested(); ++i) {
        // A failed attempt adds no time; it shows up later as the difference between count and the
        // times collected.
        if (const std::optional<double> ms = parts.connect(address, cancel)) times.push_back(*ms);
        if (i < count - 1) parts.pause(kConnectPauseMs, cancel);
    }
    // Also reached when count is 0, and it ensures that sorted.front() below has an element.
    if (times.empty()) return Failed(region, "Sin respuesta en 2 s.");

    // Sorting puts the smallest time first, for Best. Times of 42, 40 and 47 give a median of 42,
    // a best of 40 and a jitter of 3.6.
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    RegionPing r{region.Id, region.Label, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    r.Median = RoundHalfEven(Stats::Percentile(sorted, 0.5), 1);
    r.Best = RoundHalfEven(sorted.front(), 1);
    r.Jitter = times.size() >= 2 ? RoundHalfEven(Stats::StdDev(times), 1) : 0.0;
    // A partly answered series keeps its figures and carries a note as well: 4 times out of 5
    // gives "1 de 5 intentos sin respuesta."
    const int missing = count - static_cast<int>(times.size());
    if (missing > 0) r.Error = std::to_string(missing) + " de " + std::to_string(count) + " intentos sin respuesta.";
    return r;
}

RegionPing MeasureRegion(const CloudRegion& region, int count, std::stop_token cancel) {
    RegionParts parts;
    parts.resolve = [](std::string_view host) { return Reach::ResolveAll(host); };
    parts.connect = [](std::uint32_t address, std::stop_token c) {
        return Tcp::TimeConnect(address, kRegionPort, kConnectTimeout, c);
    };
    parts.pause = Sleep;
    return MeasureRegionWith(parts, region, count, cancel);
}

}  // namespace kz::PlayerTests
