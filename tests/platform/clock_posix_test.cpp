/*
 * Checks the conversion between UTC and local time in the system's zone, which each test sets
 * through the TZ variable. The variable belongs to the whole process, so a guard object puts the
 * old value back when the test ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/platform/clock.h"

namespace kz {
namespace {

using namespace std::chrono;

// Puts the process in a time zone for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // Copied into a string, because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        // An unset TZ and an empty one mean different things, hence the optional and the unsetenv.
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(ClockPosix, SystemZoneFollowsDaylightSaving) {
    // POSIX counts offsets westwards, so CET-1 is one hour ahead of UTC. Summer time runs from the
    // last Sunday of March to the last Sunday of October at 03:00.
    ScopedTimeZone madrid("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto winter = DateTime::FromUtc(LocalDateTime{2024, 1, 15, 12, 0, 0, 0});
    const auto summer = DateTime::FromUtc(LocalDateTime{2024, 7, 15, 12, 0, 0, 0});
    EXPECT_EQ(Clock::UtcOffset(winter), hours(1));
    EXPECT_EQ(Clock::UtcOffset(summer), hours(2));
    EXPECT_EQ(Clock::FormatLocal(summer), "2024-07-15 14:00:00");
    EXPECT_EQ(Clock::FromLocal(LocalDateTime{2024, 7, 15, 14, 0, 0, 0}), summer);
    EXPECT_EQ(Clock::FromLocal(LocalDateTime{2024, 1, 15, 13, 0, 0, 0}), winter);
    // The last hour before the change back to winter time is still summer time.
    const auto beforeChange = DateTime::FromUtc(LocalDateTime{2024, 10, 27, 0, 30, 0, 0});
    // The change comes at 01:00 UTC, so 00:30 UTC still has two hours added.
    EXPECT_EQ(Clock::FormatLocal(beforeChange), "2024-10-27 02:30:00");
}

TEST(ClockPosix, SystemZoneWithoutDaylightSaving) {
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(Clock::UtcOffset(), seconds(0));
    // Guards nest: this one saved "UTC0" and goes first, then the outer one restores the original
    // zone.
    ScopedTimeZone bogota("<-05>5");
    EXPECT_EQ(Clock::UtcOffset(), -hours(5));
}

}  // namespace
}  // namespace kz
