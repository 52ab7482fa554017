/*
 * Returns the system's 64-bit tick count, a call that reports no failure.
 */
#include <windows.h>

#include "core/platform/uptime.h"

namespace kz::Uptime {

std::uint64_t SinceStartMs() {
    return static_cast<std::uint64_t>(GetTickCount64());
}

}  // namespace kz::Uptime
