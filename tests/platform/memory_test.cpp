/*
 * Checks how a total and an available byte count turn into used size and percentage. FromCounts is
 * tested on fixed figures; Status is then tested by passing its own two counts back through
 * FromCounts, so no particular memory size is assumed.
 */
#include <gtest/gtest.h>

#include "core/platform/memory.h"

namespace kz {
namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// 16 - 6 leaves 10 GiB used, and 10 / 16 is 62.5 %. The Gb figures count in units of 2^30 bytes.
TEST(Memory, SixteenGiBWithSixAvailable) {
    const Memory::Info info = Memory::FromCounts(16 * kGiB, 6 * kGiB);
    EXPECT_EQ(info.TotalBytes, 16 * kGiB);
    EXPECT_EQ(info.AvailableBytes, 6 * kGiB);
    EXPECT_DOUBLE_EQ(info.UsedPercent, 62.5);
    EXPECT_DOUBLE_EQ(info.UsedGb(), 10.0);
    EXPECT_DOUBLE_EQ(info.TotalGb(), 16.0);
}

// With a total of 400 each unit is 0.25 %, which binary holds exactly, so the first three rows are
// true ties. Rounding halves up would give 0.3 and 1.3 instead of 0.2 and 1.2.
TEST(Memory, UsedPercentRoundsHalvesToEvenAtOneDecimal) {
    struct Case {
        std::uint64_t total, available;
        double percent;
    } cases[] = {
        {400, 399, 0.2},                                    // 0.25 -> 0.2
        {400, 395, 1.2},                                    // 1.25 -> 1.2
        {400, 397, 0.8},                                    // 0.75 -> 0.8
        {3, 2, 33.3},                                       // 33.333...
        {3, 1, 66.7},                                       // 66.666...
        {100, 0, 100.0}, {100, 100, 0.0}, {100, 150, 0.0},  // more available than total: nothing used
        {0, 0, 0.0},                                        // no total: 0, not a division by zero
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Memory::FromCounts(c.total, c.available).UsedPercent, c.percent)
            << c.total << " " << c.available;
    // Derived sizes are not rounded.
    EXPECT_DOUBLE_EQ(Memory::FromCounts(kGiB * 3 / 2, kGiB).UsedGb(), 0.5);
    EXPECT_DOUBLE_EQ(Memory::FromCounts(0, 0).UsedGb(), 0.0);
}

TEST(Memory, StatusOfThisMachine) {
    const Memory::Info info = Memory::Status();
    // Comes first because an all-zero Info would satisfy every check below.
    ASSERT_GT(info.TotalBytes, 0u);
    EXPECT_LE(info.AvailableBytes, info.TotalBytes);
    EXPECT_GE(info.UsedPercent, 0.0);
    EXPECT_LE(info.UsedPercent, 100.0);
    EXPECT_EQ(info, Memory::FromCounts(info.TotalBytes, info.AvailableBytes));
}

}  // namespace
}  // namespace kz
