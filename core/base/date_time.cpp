/*
 * Converts between instants of the system clock and calendar fields, and writes or reads those
 * fields by a pattern. ToUtc and FromUtc go through the private Split and Join, which treat the
 * fields as UTC, while DaysFromCivil and CivilFromDays do the same calendar work on plain
 * integers. Format and ParseExact both walk the pattern in runs of one repeated character, but
 * ParseExact accepts fewer field widths and passes its result through ValidDate. No state is kept
 * between calls.
 */
#include "core/base/date_time.h"

#include <algorithm>
#include <cstdio>

namespace kz::DateTime {
namespace {

using namespace std::chrono;

LocalDateTime Split(sys_time<milliseconds> t) {
    // Flooring, unlike truncation, keeps the rest of the day non-negative before 1970: -1 ms falls
    // on 1969-12-31 with 86399999 ms left, which reads as 23:59:59.999.
    const auto days = floor<std::chrono::days>(t);
    const year_month_day ymd{days};
    const auto rest = t - days;
    LocalDateTime out;
    out.year = static_cast<int>(ymd.year());
    out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const auto ms = rest.count();
    out.hour = static_cast<int>(ms / 3600000);
    out.minute = static_cast<int>(ms / 60000 % 60);
    out.second = static_cast<int>(ms / 1000 % 60);
    out.millisecond = static_cast<int>(ms % 1000);
    return out;
}

sys_time<milliseconds> Join(const LocalDateTime& t) {
    // The fields are not checked here. With a valid month, a day past its end spills into the next
    // one, so 30 February 2023 becomes 2 March.
    const sys_days days{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
    return days + hours(t.hour) + minutes(t.minute) + seconds(t.second) + milliseconds(t.millisecond);
}

bool ValidDate(const LocalDateTime& t) {
    // The ranges come first because the casts below would turn a negative month or day into a
    // large unsigned value. After that ok() settles whether the day exists: 29 February passes for
    // 2024 and fails for 2023.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return false;
    const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
    return ymd.ok() && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60 &&
           t.millisecond >= 0 && t.millisecond < 1000;
}

void AppendNumber(std::string& out, long value, int width) {
    char buf[32];
    // The width is a minimum, so a longer number keeps its digits: 12345 at width 4 stays 12345.
    std::snprintf(buf, sizeof buf, "%0*ld", width, value);
    out += buf;
}

}  // namespace

LocalDateTime ToUtc(WallTime at, milliseconds offset) {
    // A plain duration cast would move instants before 1970 towards zero, one millisecond too
    // late; floor does not.
    return Split(floor<milliseconds>(at) + offset);
}

WallTime FromUtc(const LocalDateTime& utc) {
    return time_point_cast<system_clock::duration>(Join(utc));
}

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The days-from-civil algorithm over 400-year eras, valid for any year.
    y -= m <= 2;
    // Years start in March here, so the leap day comes last. Taking 399 off a negative year makes
    // the division round down: -1 gives era -1 and year 399 within it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0, and the 153/5 ratio yields the days before each: April gives
    // (153 + 2) / 5 = 31, January 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 1 March of year 0 to 1970-01-01. For that date era is 4 and doe
    // 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The leap days are taken out before dividing by 365. The last term matters only on the final
    // day of an era: 146096 would otherwise give year 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the civil year that they open.
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string Format(const LocalDateTime& t, std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        switch (c) {
            case 'y':
                // Three or more letters pad the full year; fewer take its last two digits, so 2005
                // gives "05" for "yy" and "5" for "y".
                if (run >= 3)
                    AppendNumber(out, t.year, static_cast<int>(run));
                else
                    AppendNumber(out, t.year % 100, static_cast<int>(run));
                break;
            case 'M':
                AppendNumber(out, t.month, run >= 2 ? 2 : 1);
                break;
            case 'd':
                AppendNumber(out, t.day, run >= 2 ? 2 : 1);
                break;
            case 'H':
                AppendNumber(out, t.hour, run >= 2 ? 2 : 1);
                break;
            case 'm':
                AppendNumber(out, t.minute, run >= 2 ? 2 : 1);
                break;
            case 's':
                AppendNumber(out, t.second, run >= 2 ? 2 : 1);
                break;
            case 'f': {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%03d", t.millisecond);
                // Fewer than three letters cut digits off without rounding: 47 ms is "047", so "f"
                // writes "0" and "ff" writes "04".
                out.append(buf, std::min<std::size_t>(run, 3));
                if (run > 3) out.append(run - 3, '0');
                break;
            }
            case '\'':
            case '"': {
                const auto end = pattern.find(c, i + 1);
                // A quote that is never closed runs to the end of the pattern.
                const auto stop = end == std::string_view::npos ? pattern.size() : end;
                out.append(pattern.substr(i + 1, stop - i - 1));
                i = stop + 1;
                continue;
            }
            case '\\':
                if (i + 1 < pattern.size()) out += pattern[i + 1];
                i += 2;
                continue;
            default:
                out.append(run, c);
                break;
        }
        i += run;
    }
    return out;
}

std::optional<LocalDateTime> ParseExact(std::string_view text, std::string_view pattern) {
    LocalDateTime t;
    // Fields missing from the pattern keep these values, so a pattern with only a time still
    // passes ValidDate.
    t.year = 1, t.month = 1, t.day = 1;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        int* field = nullptr;
        switch (c) {
            case 'y':
                field = &t.year;
                break;
            case 'M':
                field = &t.month;
                break;
            case 'd':
                field = &t.day;
                break;
            case 'H':
                field = &t.hour;
                break;
            case 'm':
                field = &t.minute;
                break;
            case 's':
                field = &t.second;
                break;
            case 'f':
                field = &t.millisecond;
                break;
            default:
                break;
        }
        if (field) {
            // Each field has one accepted width, at most four digits, so the value below cannot
            // overflow an int.
            if (c == 'y' && run != 4) return std::nullopt;
            if (c != 'y' && c != 'f' && run != 2) return std::nullopt;
            if (c == 'f' && run != 3) return std::nullopt;
            if (pos + run > text.size()) return std::nullopt;
            int value = 0;
            for (std::size_t k = 0; k < run; ++k) {
                const char d = text[pos + k];
                if (d < '0' || d > '9') return std::nullopt;
                value = value * 10 + (d - '0');
            }
            *field = value;
            pos += run;
            i += run;
            continue;
        }
        for (std::size_t k = 0; k < run; ++k) {
            if (pos >= text.size() || text[pos] != c) return std::nullopt;
            ++pos;
        }
        i += run;
    }
    // Text left over after the pattern is a failure, just like text that is too short.
    if (pos != text.size() || !ValidDate(t)) return std::nullopt;
    return t;
}

}  // namespace kz::DateTime
