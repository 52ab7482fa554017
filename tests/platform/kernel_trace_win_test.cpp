// The loaded-driver list against the system's own call (Wine's on this
// machine).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/kernel_trace.h"

namespace {

TEST(KernelTraceWindows, TheDriverListIsOrderedByAddressWithNames) {
    const std::vector<kz::KernelTrace::Driver> drivers = kz::KernelTrace::LoadedDrivers();
    if (drivers.empty()) GTEST_SKIP() << "the system listed no loaded drivers (an empty list proves nothing)";
    EXPECT_TRUE(std::is_sorted(drivers.begin(), drivers.end(),
                               [](const auto& a, const auto& b) { return a.LoadAddress < b.LoadAddress; }));
    for (const auto& d : drivers) {
        // The order check accepts equal addresses, so a list made only of zeros would pass it;
        // this rules that out.
        EXPECT_NE(d.LoadAddress, 0u);
        EXPECT_FALSE(d.Name.empty());
    }
}

// The system fixes this frequency at boot, so two separate reads can be compared for exact
// equality.
TEST(KernelTraceWindows, TheCounterFrequencyIsThePerformanceCounters) {
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(kz::KernelTrace::CounterFrequency(), frequency.QuadPart);
}

}  // namespace
