/*
 * Pins the numeric rules of the statistics and rounding helpers: percentiles interpolate between
 * neighbours, selection on unsorted data matches sorting first, and ties round to even. Empty
 * lists give 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/base/rounding.h"
#include "core/base/stats.h"

namespace {

TEST(Stats, PercentileInterpolatesOverTheSortedList) {
    // The rank is p times n - 1: four values at 0.99 give 2.97, which lies 0.97 of the way from 3
    // to 4, hence 3.97.
    struct Case {
        std::vector<double> sorted;
        double p;
        double expected;
    } cases[] = {
        {{}, 0.5, 0},
        {{5}, 0.0, 5},
        {{5}, 0.99, 5},
        {{1, 2, 3, 4}, 0.5, 2.5},
        {{1, 2, 3, 4}, 0.99, 3.97},
        {{1, 2, 3, 4}, 1.0, 4},
        {{1, 2, 3, 4}, 0.0, 1},
    };
    for (const Case& c : cases) EXPECT_NEAR(kz::Stats::Percentile(c.sorted, c.p), c.expected, 1e-9) << c.p;
}

// Selection gives exactly what sorting first gives, for the same table and
// for shuffled lists with repeats, at every place of the range.
TEST(Stats, PercentileOfAnUnsortedListEqualsTheSortedOne) {
    std::mt19937 random(7);
    std::vector<std::vector<double>> lists = {{}, {5}, {4, 1, 3, 2}, {2, 2, 2}, {9, -1, 9, 0.5, 3, 3}};
    for (int n : {2, 17, 1000}) {
        std::vector<double> list;
        // Quarter steps from 0 to 12.25 are exact doubles, and with only 50 possible values the
        // list of 1000 must hold repeats.
        for (int i = 0; i < n; ++i) list.push_back(static_cast<double>(random() % 50) / 4.0);
        lists.push_back(list);
    }
    for (const std::vector<double>& list : lists) {
        std::vector<double> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        for (double p : {0.0, 0.01, 0.5, 0.95, 0.99, 1.0}) {
            std::vector<double> shuffled = list;
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            EXPECT_EQ(kz::Stats::PercentileUnsorted(shuffled, p), kz::Stats::Percentile(sorted, p))
                << list.size() << " values at " << p;
        }
    }
}

TEST(Stats, StdDevDividesByNMinusOne) {
    EXPECT_EQ(kz::Stats::StdDev(std::vector<double>{}), 0);
    EXPECT_EQ(kz::Stats::StdDev(std::vector<double>{7}), 0);
    // The mean is 5 and the squared deviations add up to 32, so the root of 32 / 7 is expected;
    // dividing by 8 would give 2.
    EXPECT_NEAR(kz::Stats::StdDev(std::vector<double>{2, 4, 4, 4, 5, 5, 7, 9}), 2.13809, 1e-5);
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    // 0.35 is stored just below the half, yet must give 0.4. Near 1e17 doubles lie 16 apart, so
    // the added 0.5 vanishes and the value must come back unchanged.
    struct Case {
        double value;
        int decimals;
        double expected;
    } cases[] = {{0.25, 1, 0.2},
                 {0.35, 1, 0.4},
                 {2.5, 0, 2},
                 {3.5, 0, 4},
                 {-2.5, 0, -2},
                 {13.333, 1, 13.3},
                 {1e17 + 0.5, 0, 1e17 + 0.5}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(kz::RoundHalfEven(c.value, c.decimals), c.expected) << c.value;
}

}  // namespace
