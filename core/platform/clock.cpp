#include "core/platform/clock.h"

#include <cmath>
#include <cstdio>

namespace kz {
namespace {

using namespace std::chrono;

std::mutex& SourceMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Clock::Source>& SourceSlot() {
    static std::shared_ptr<Clock::Source> slot;
    return slot;
}
std::shared_ptr<Clock::Source> TestSource() {
    std::lock_guard lock(SourceMutex());
    return SourceSlot();
}

LocalDateTime Split(sys_time<milliseconds> t) {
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
    const sys_days days{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
    return days + hours(t.hour) + minutes(t.minute) + seconds(t.second) + milliseconds(t.millisecond);
}

bool ValidDate(const LocalDateTime& t) {
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return false;
    const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
    return ymd.ok() && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60 &&
           t.millisecond >= 0 && t.millisecond < 1000;
}

void AppendNumber(std::string& out, long value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*ld", width, value);
    out += buf;
}

}  // namespace

Clock::WallTime Clock::Now() {
    if (auto s = TestSource()) return s->Now();
    return system_clock::now();
}

Clock::MonoTime Clock::Monotonic() {
    if (auto s = TestSource()) return s->Monotonic();
    return steady_clock::now();
}

std::chrono::seconds Clock::UtcOffset(WallTime at) {
    if (auto s = TestSource()) return s->UtcOffset(at);
    return SystemUtcOffset(at);
}

double Clock::UnixSeconds(WallTime at) {
    return static_cast<double>(duration_cast<milliseconds>(at.time_since_epoch()).count()) / 1000.0;
}

Clock::WallTime Clock::FromUnixSeconds(double s) {
    if (!std::isfinite(s)) return WallTime{};
    return WallTime{duration_cast<system_clock::duration>(milliseconds(std::llround(s * 1000.0)))};
}

LocalDateTime Clock::ToUtc(WallTime at) {
    return Split(time_point_cast<milliseconds>(floor<milliseconds>(at)));
}

Clock::WallTime Clock::FromUtc(const LocalDateTime& utc) {
    return time_point_cast<system_clock::duration>(Join(utc));
}

LocalDateTime Clock::ToLocal(WallTime at) {
    return Split(floor<milliseconds>(at) + duration_cast<milliseconds>(UtcOffset(at)));
}

Clock::WallTime Clock::FromLocal(const LocalDateTime& local) {
    const auto asUtc = time_point_cast<system_clock::duration>(Join(local));
    // The offset at the guessed instant, then once more at the corrected
    // one: right except within the hour a daylight-saving change skips.
    const auto first = asUtc - UtcOffset(asUtc);
    const auto offset = UtcOffset(first);
    const auto second = asUtc - offset;
    if (UtcOffset(second) == offset) return second;
    return first;
}

std::string Clock::Format(const LocalDateTime& t, std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        switch (c) {
            case 'y':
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
                out.append(buf, std::min<std::size_t>(run, 3));
                if (run > 3) out.append(run - 3, '0');
                break;
            }
            case '\'':
            case '"': {
                const auto end = pattern.find(c, i + 1);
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

std::string Clock::FormatLocal(WallTime at, std::string_view pattern) {
    return Format(ToLocal(at), pattern);
}

std::optional<LocalDateTime> Clock::ParseExact(std::string_view text, std::string_view pattern) {
    LocalDateTime t;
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
    if (pos != text.size() || !ValidDate(t)) return std::nullopt;
    return t;
}

void Clock::SetSourceForTests(std::shared_ptr<Source> source) {
    std::lock_guard lock(SourceMutex());
    SourceSlot() = std::move(source);
}

ManualClock::ManualClock(Clock::WallTime start, std::chrono::seconds utcOffset)
    : wall_(start), mono_(Clock::MonoTime{} + hours(1)), offset_(utcOffset) {}

Clock::WallTime ManualClock::Now() {
    std::lock_guard lock(mutex_);
    return wall_;
}

Clock::MonoTime ManualClock::Monotonic() {
    std::lock_guard lock(mutex_);
    return mono_;
}

std::chrono::seconds ManualClock::UtcOffset(Clock::WallTime) {
    std::lock_guard lock(mutex_);
    return offset_;
}

void ManualClock::Advance(std::chrono::milliseconds step) {
    std::lock_guard lock(mutex_);
    wall_ += step;
    mono_ += step;
}

void ManualClock::SetNow(Clock::WallTime now) {
    std::lock_guard lock(mutex_);
    wall_ = now;
}

void ManualClock::SetUtcOffset(std::chrono::seconds offset) {
    std::lock_guard lock(mutex_);
    offset_ = offset;
}

}  // namespace kz
