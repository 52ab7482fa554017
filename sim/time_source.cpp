/*
 * Holds one process-wide clock that can be swapped, and converts between instants and WMI
 * date-time text with its UTC offset. The source is reached under one mutex, which stays locked
 * while its functions run; they must not call Now, UtcOffset or SetTimeSource, or the thread would
 * lock the mutex twice.
 */
#include "sim/time_source.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "core/base/date_time.h"

namespace kz::sim {
namespace {

std::mutex& SourceMutex() {
    static std::mutex m;
    return m;
}

// Hands out the shared object itself, so callers hold SourceMutex while they use it.
TimeSource& Source() {
    static TimeSource source{[] { return std::chrono::system_clock::now(); },
                             [](WallTime) { return std::chrono::seconds(0); }};
    return source;
}

// Does no length check; the caller makes sure that from + count lies within the text.
bool Digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
    value = 0;
    for (std::size_t k = from; k < from + count; ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        value = value * 10 + (text[k] - '0');
    }
    return true;
}

}  // namespace

void SetTimeSource(TimeSource source) {
    std::lock_guard lock(SourceMutex());
    // A source lacking either function is ignored and the former one stays.
    if (source.now && source.utcOffset) Source() = std::move(source);
}

WallTime Now() {
    std::lock_guard lock(SourceMutex());
    return Source().now();
}

std::chrono::seconds UtcOffset(WallTime at) {
    std::lock_guard lock(SourceMutex());
    return Source().utcOffset(at);
}

std::string WmiDateTime(WallTime at) {
    using namespace std::chrono;
    const seconds offset = UtcOffset(at);
    const long long micros = duration_cast<microseconds>((at + offset).time_since_epoch()).count();
    long long secs = micros / 1000000;
    long long fraction = micros % 1000000;
    // Division rounds toward zero, so instants before 1970 leave negative remainders. One
    // microsecond before the epoch becomes second -1 with fraction 999999, then day -1 at
    // 23:59:59.
    if (fraction < 0) {
        fraction += 1000000;
        --secs;
    }
    long long days = secs / 86400;
    long long inDay = secs % 86400;
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    DateTime::CivilFromDays(days, y, m, d);
    const long long minutes = duration_cast<std::chrono::minutes>(offset).count();
    char text[96];
    std::snprintf(text, sizeof text, "%04lld%02u%02u%02lld%02lld%02lld.%06lld%c%03lld", static_cast<long long>(y), m, d,
                  inDay / 3600, inDay / 60 % 60, inDay % 60, fraction, minutes < 0 ? '-' : '+',
                  minutes < 0 ? -minutes : minutes);
    return text;
}

std::optional<WallTime> ParseWmiDateTime(std::string_view text) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (text.size() < 14 || !Digits(text, 0, 4, y) || !Digits(text, 4, 2, mo) || !Digits(text, 6, 2, d) ||
        !Digits(text, 8, 2, h) || !Digits(text, 10, 2, mi) || !Digits(text, 12, 2, s))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const WallTime asUtc{
        seconds(DateTime::DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                mi * 60 + s)};
    int minutes = 0;
    // The sign stands at 21, after 14 digits, a dot and six more. "20240101120000.000000+060" is
    // thus 11:00 UTC.
    if (text.size() >= 25 && (text[21] == '+' || text[21] == '-') && Digits(text, 22, 3, minutes))
        return asUtc - std::chrono::minutes(text[21] == '-' ? -minutes : minutes);
    return asUtc - UtcOffset(asUtc);
}

}  // namespace kz::sim
