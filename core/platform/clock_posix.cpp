/*
 * Takes the zone's offset from localtime_r, daylight saving included, and falls back to zero when
 * the conversion fails.
 */
#include <ctime>

#include "core/platform/clock.h"

namespace kz {

std::chrono::seconds Clock::SystemUtcOffset(WallTime at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    if (!localtime_r(&t, &local)) return std::chrono::seconds(0);
    return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace kz
