/*
 * Reads the boot-time clock and joins its two parts into whole milliseconds.
 */
#include <time.h>

#include "core/platform/uptime.h"

namespace kz::Uptime {

std::uint64_t SinceStartMs() {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
    // 2 s and 345678901 ns give 2000 + 345 = 2345; the remainder is dropped.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace kz::Uptime
