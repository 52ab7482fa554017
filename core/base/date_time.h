#pragma once
// Calendar rules with no clock and no time zone in them: civil dates, date
// patterns, reading a date back. Clock (core/platform) adds the time now and
// the local time zone.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

// A calendar date and time of day, without a time zone.
struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool operator==(const LocalDateTime&) const = default;
};

namespace DateTime {

using WallTime = std::chrono::system_clock::time_point;

// The calendar fields of an instant shifted by `offset` (0: UTC), to the
// millisecond, and back: the fields read as UTC.
LocalDateTime ToUtc(WallTime at, std::chrono::milliseconds offset = std::chrono::milliseconds(0));
WallTime FromUtc(const LocalDateTime& utc);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

// Date patterns: "yyyy", "yy", "MM", "M", "dd", "d", "HH", "H", "mm",
// "m", "ss", "s", "fff"; text in quotes and other characters are copied.
std::string Format(const LocalDateTime& time, std::string_view pattern);

// Reads `text` that must match `pattern` exactly (fixed-width fields:
// "yyyy", "MM", "dd", "HH", "mm", "ss", "fff", and literal characters);
// nothing when it does not or when the date does not exist.
std::optional<LocalDateTime> ParseExact(std::string_view text, std::string_view pattern);

}  // namespace DateTime
}  // namespace kz
