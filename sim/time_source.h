#pragma once
// The time the simulated machine reads: the program's clock, handed in by the
// simulated shell (so a test that fixes the program's clock fixes this one
// too). Until then, the system clock in UTC.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kz::sim {

using WallTime = std::chrono::system_clock::time_point;

struct TimeSource {
    std::function<WallTime()> now;
    // Local time minus UTC at an instant.
    std::function<std::chrono::seconds(WallTime)> utcOffset;
};

void SetTimeSource(TimeSource source);
WallTime Now();
std::chrono::seconds UtcOffset(WallTime at);

// WMI's date-time text, "yyyyMMddHHmmss.ffffff+zzz" (local time, then its
// offset from UTC in minutes), and back. A text without an offset is read as
// local time; one that does not start with a date gives nothing.
std::string WmiDateTime(WallTime at);
std::optional<WallTime> ParseWmiDateTime(std::string_view text);

}  // namespace kz::sim
