#pragma once
#include <cstdint>

namespace kz::Uptime {

// Milliseconds since the operating system started (Windows: the tick count
// of 64 bits; Linux: the boot-time clock, which also counts time spent
// suspended). 0 when the system does not say.
std::uint64_t SinceStartMs();

}  // namespace kz::Uptime
