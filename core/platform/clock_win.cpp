#include <windows.h>

#include "core/platform/clock.h"

namespace kz {
namespace {

// 100-ns intervals between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr long long kEpochDifference = 116444736000000000LL;

long long ToTicks(const SYSTEMTIME& st, bool& ok) {
    FILETIME ft{};
    ok = SystemTimeToFileTime(&st, &ft) != 0;
    return (static_cast<long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

// The offset of the time zone chosen in Windows at that instant, with the
// daylight-saving rules of that year.
std::chrono::seconds Clock::SystemUtcOffset(WallTime at) {
    using namespace std::chrono;
    const long long ticks =
        duration_cast<duration<long long, std::ratio<1, 10000000>>>(at.time_since_epoch()).count() + kEpochDifference;
    if (ticks < 0) return seconds(0);
    FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&ft, &utc)) return seconds(0);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return seconds(0);
    bool ok1 = false, ok2 = false;
    const long long a = ToTicks(local, ok1);
    const long long b = ToTicks(utc, ok2);
    if (!ok1 || !ok2) return seconds(0);
    return seconds((a - b) / 10000000);
}

}  // namespace kz
