#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"

namespace kz {

// The wall clock, the local time zone and the monotonic clock of the program.
// Everything that dates or times something asks here, so that tests can put
// a hand-driven clock in place (try-out expiry, history dates, ages).
class Clock {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using MonoTime = std::chrono::steady_clock::time_point;

    // Where the time comes from; the system's clocks unless a test set another.
    class Source {
    public:
        virtual ~Source() = default;
        virtual WallTime Now() = 0;
        virtual MonoTime Monotonic() = 0;
        // Local time minus UTC at that instant (daylight saving included).
        virtual std::chrono::seconds UtcOffset(WallTime at) = 0;
    };

    static WallTime Now();
    static MonoTime Monotonic();
    static std::chrono::seconds UtcOffset(WallTime at);
    static std::chrono::seconds UtcOffset() { return UtcOffset(Now()); }
    // Seconds since 1970-01-01 UTC, with milliseconds.
    static double UnixSeconds(WallTime at);
    static double UnixSeconds() { return UnixSeconds(Now()); }
    static WallTime FromUnixSeconds(double seconds);

    // The local calendar time of an instant, and back (a local time within
    // the hour that a daylight-saving change skips or repeats gets one of the
    // two offsets around the change).
    // (The calendar rules without a time zone are DateTime's, core/base.)
    static LocalDateTime ToLocal(WallTime at);
    static WallTime FromLocal(const LocalDateTime& local);

    // The local time of an instant in a DateTime::Format pattern;
    // "yyyy-MM-dd HH:mm:ss" by default.
    static std::string FormatLocal(WallTime at, std::string_view pattern = "yyyy-MM-dd HH:mm:ss");
    // The local time now as the log writes it: "yyyy-MM-dd HH:mm:ss".
    static std::string LogStamp() { return FormatLocal(Now()); }

    // Tests put their own source in place; null restores the system clock.
    static void SetSourceForTests(std::shared_ptr<Source> source);

    // The system's time zone at an instant (clock_win.cpp / clock_posix.cpp).
    static std::chrono::seconds SystemUtcOffset(WallTime at);
};

// A clock that moves only when told: wall and monotonic time advance
// together, the time zone is a fixed offset.
class ManualClock : public Clock::Source {
public:
    explicit ManualClock(Clock::WallTime start = Clock::WallTime{std::chrono::hours(24 * 19723)},
                         std::chrono::seconds utcOffset = std::chrono::hours(1));
    Clock::WallTime Now() override;
    Clock::MonoTime Monotonic() override;
    std::chrono::seconds UtcOffset(Clock::WallTime at) override;

    void Advance(std::chrono::milliseconds step);
    // Sets the wall clock only (a user changing the date); monotonic time
    // does not move.
    void SetNow(Clock::WallTime now);
    void SetUtcOffset(std::chrono::seconds offset);

private:
    std::mutex mutex_;
    Clock::WallTime wall_;
    Clock::MonoTime mono_;
    std::chrono::seconds offset_;
};

// Puts a manual clock in place for the life of the object (tests).
class ScopedManualClock {
public:
    explicit ScopedManualClock(Clock::WallTime start = Clock::WallTime{std::chrono::hours(24 * 19723)},
                               std::chrono::seconds utcOffset = std::chrono::hours(1))
        : clock_(std::make_shared<ManualClock>(start, utcOffset)) {
        Clock::SetSourceForTests(clock_);
    }
    ~ScopedManualClock() { Clock::SetSourceForTests(nullptr); }
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
    ManualClock& operator*() { return *clock_; }
    ManualClock* operator->() { return clock_.get(); }

private:
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace kz
