#pragma once
// The TCP handshake time to the cloud regions where many game back-ends run.
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/reach.h"

namespace kz {

struct RegionPing {
    std::string Id;
    std::string Name;
    std::optional<double> Median;  // ms, 1 decimal
    std::optional<double> Best;
    std::optional<double> Jitter;  // sample standard deviation; 0 with one time
    std::optional<std::string> Error;

    bool operator==(const RegionPing&) const = default;
};

struct CloudRegion {
    std::string Id;
    std::string Label;
    std::string Host;
    bool operator==(const CloudRegion&) const = default;
};

namespace PlayerTests {

inline constexpr int kRegionPort = 443;
inline constexpr std::chrono::milliseconds kConnectTimeout{2000};
inline constexpr int kConnectPauseMs = 150;

// The 7 regions in order; each host is the "game_network"."regions" setting of its id.
std::vector<CloudRegion> Regions();

// `count` timed connections to port 443 of the host's first IPv4 address,
// 2 s each, 150 ms apart; nothing is sent.
RegionPing MeasureRegion(const CloudRegion& region, int count, std::stop_token cancel = {});

// The rules over injected parts (tests).
struct RegionParts {
    std::function<Reach::Lookup(std::string_view host)> resolve;
    std::function<std::optional<double>(std::uint32_t address, std::stop_token cancel)> connect;
    std::function<void(int ms, std::stop_token cancel)> pause;
};
RegionPing MeasureRegionWith(const RegionParts& parts, const CloudRegion& region, int count, std::stop_token cancel);

}  // namespace PlayerTests
}  // namespace kz
