#include <gtest/gtest.h>

#include <vector>

#include "core/base/rounding.h"
#include "core/base/stats.h"

namespace {

TEST(Stats, PercentileInterpolatesOverTheSortedList) {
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

TEST(Stats, StdDevDividesByNMinusOne) {
    EXPECT_EQ(kz::Stats::StdDev(std::vector<double>{}), 0);
    EXPECT_EQ(kz::Stats::StdDev(std::vector<double>{7}), 0);
    EXPECT_NEAR(kz::Stats::StdDev(std::vector<double>{2, 4, 4, 4, 5, 5, 7, 9}), 2.13809, 1e-5);
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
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
