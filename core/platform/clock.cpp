/*
 * Answers time queries from the installed test source when there is one, otherwise from the
 * system's clocks. One mutex guards the slot and is held just long enough to copy the shared_ptr,
 * so the source is called outside that lock and stays alive even if another thread replaces it
 * meanwhile. Local conversions go through UtcOffset and so follow the same source. ManualClock
 * guards its times and offset with its own mutex.
 */
#include "core/platform/clock.h"

#include <cmath>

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

// NaN and infinities give the epoch, since they have no integer value to round to. Other values go
// to the nearest millisecond: 1.2346 becomes 1235 ms.
Clock::WallTime Clock::FromUnixSeconds(double s) {
    if (!std::isfinite(s)) return WallTime{};
    return WallTime{duration_cast<system_clock::duration>(milliseconds(std::llround(s * 1000.0)))};
}

LocalDateTime Clock::ToLocal(WallTime at) {
    return DateTime::ToUtc(at, duration_cast<milliseconds>(UtcOffset(at)));
}

Clock::WallTime Clock::FromLocal(const LocalDateTime& local) {
    const auto asUtc = DateTime::FromUtc(local);
    // The offset at the guessed instant, then once more at the corrected
    // one: right except within the hour a daylight-saving change skips.
    const auto first = asUtc - UtcOffset(asUtc);
    // Where a zone drops from +2 h to +1 h at 01:00 UTC, local 01:30 that day first reads +1 h and
    // gives 00:30 UTC; the offset there is +2 h, so the second pass gives 23:30 UTC the day
    // before.
    const auto offset = UtcOffset(first);
    const auto second = asUtc - offset;
    if (UtcOffset(second) == offset) return second;
    return first;
}

std::string Clock::FormatLocal(WallTime at, std::string_view pattern) {
    return DateTime::Format(ToLocal(at), pattern);
}

void Clock::SetSourceForTests(std::shared_ptr<Source> source) {
    std::lock_guard lock(SourceMutex());
    SourceSlot() = std::move(source);
}

// Monotonic time starts an hour past its epoch, so it differs from a default-constructed MonoTime.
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
