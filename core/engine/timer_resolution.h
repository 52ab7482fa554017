#pragma once
// The system timer resolution, raised on behalf of named owners ("mode",
// "juego", "manual", "sleeptest", "stutter") and lowered again when the last
// owner lets go, so that independent features never undo each other.
#include <cstdint>
#include <string>
#include <string_view>

namespace kz::TimerResolution {

// The resolution every owner asks for: 0.5 ms in 100-ns units.
inline constexpr std::uint32_t kHalfMillisecond = 5000;

struct Resolution {
    double Minimum = 15.625;  // the coarsest the system allows, in ms
    double Maximum = 0.5;     // the finest
    double Current = 15.625;  // the one in force
    bool operator==(const Resolution&) const = default;
};

// Never fails: (15.625, 0.5, 15.625) when the system cannot be asked.
Resolution Query();

// Asks for `resolution` (100-ns units; never finer than the system allows).
// True when the system accepted it and the owner is now recorded.
bool Hold(std::string_view owner, std::uint32_t resolution = kHalfMillisecond);

// Drops the owner; the last owner gone ends the request. An owner that does
// not hold the resolution changes nothing.
void Release(std::string_view owner);

bool Held(std::string_view owner);

// The two system calls, replaceable by tests. Status 0 is success.
struct Calls {
    std::int32_t (*query)(std::uint32_t& minimum, std::uint32_t& maximum, std::uint32_t& current);
    std::int32_t (*set)(std::uint32_t desired, bool set, std::uint32_t& current);
};
// Installs `calls` (nullptr: the system's) and forgets every owner.
void SetCallsForTests(const Calls* calls);

}  // namespace kz::TimerResolution
