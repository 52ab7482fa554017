/*
 * Shares one system timer request among named owners. Hold asks the system and records the owner
 * only if it accepts; Release withdraws the request once the set of names is empty. Each function
 * locks the same Owners object, which keeps the names in step with the request.
 */
#include "core/engine/timer_resolution.h"

#include <mutex>
#include <set>

#include "core/platform/win32.h"

namespace kz::TimerResolution {
namespace {

constexpr Calls kSystemCalls{&Win32::NtQueryTimerResolution, &Win32::NtSetTimerResolution};

struct Owners {
    // Recursive: Hold asks Query under the same lock.
    std::recursive_mutex lock;
    // The transparent comparator lets find take a string_view without building a string.
    std::set<std::string, std::less<>> names;
    std::uint32_t lastRequested = kHalfMillisecond;
    const Calls* calls = &kSystemCalls;
};

Owners& Shared() {
    static Owners owners;
    return owners;
}

}  // namespace

Resolution Query() {
    Owners& o = Shared();
    std::lock_guard guard(o.lock);
    std::uint32_t minimum = 0, maximum = 0, current = 0;
    try {
        // A refused query gives the default values of Resolution, so Hold still has a limit to
        // compare with.
        if (o.calls->query(minimum, maximum, current) != 0) return Resolution{};
    } catch (...) {
        return Resolution{};
    }
    // From 100-ns units to milliseconds: 156250 becomes 15.625 and 5000 becomes 0.5.
    return Resolution{minimum / 10000.0, maximum / 10000.0, current / 10000.0};
}

bool Hold(std::string_view owner, std::uint32_t resolution) {
    Owners& o = Shared();
    std::lock_guard guard(o.lock);
    // A smaller number is a finer resolution. With a limit of 5000, a request for 4000 is raised
    // to 5000 and one for 10000 stays.
    const auto finest = static_cast<std::uint32_t>(Query().Maximum * 10000.0);
    const std::uint32_t requested = resolution < finest ? finest : resolution;
    o.lastRequested = requested;
    std::uint32_t current = 0;
    std::int32_t status = -1;
    try {
        status = o.calls->set(requested, true, current);
    } catch (...) {
        return false;
    }
    if (status != 0) return false;
    // A set, not a count: an owner that holds twice is gone after one Release.
    o.names.emplace(owner);
    return true;
}

void Release(std::string_view owner) {
    Owners& o = Shared();
    std::lock_guard guard(o.lock);
    auto it = o.names.find(owner);
    if (it == o.names.end()) return;
    o.names.erase(it);
    if (!o.names.empty()) return;
    std::uint32_t current = 0;
    try {
        o.calls->set(o.lastRequested, false, current);
    } catch (...) {
    }
}

bool Held(std::string_view owner) {
    Owners& o = Shared();
    std::lock_guard guard(o.lock);
    return o.names.find(owner) != o.names.end();
}

void SetCallsForTests(const Calls* calls) {
    Owners& o = Shared();
    std::lock_guard guard(o.lock);
    o.calls = calls ? calls : &kSystemCalls;
    o.names.clear();
    o.lastRequested = kHalfMillisecond;
}

}  // namespace kz::TimerResolution
