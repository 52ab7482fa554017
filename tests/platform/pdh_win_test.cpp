// The counter query against Windows' own PDH library (under Wine on this
// machine, which knows only a few counters).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/platform/pdh.h"
#include "tests/support/wine_detect.h"

namespace {

using namespace std::chrono_literals;

// Checks on Windows a wildcard counter that yields one entry per instance, the cap on percentages
// and the array read of a single instance. Each case builds its query, confirms with Has that the
// path was accepted, waits, collects once and then reads. Where Wine lacks a counter or a call the
// case is skipped, so a refused path counts as a failure only on real Windows.
TEST(PdhWindows, ProcessorTimeHasEveryLogicalProcessorPlusTotal) {
    const std::string all = "\\Processor(*)\\% Processor Time";
    kz::Pdh pdh({all});
    if (!pdh.Has(all) && kz::test::UnderWine()) GTEST_SKIP() << "Wine's PDH has no wildcard processor counter";
    ASSERT_TRUE(pdh.Has(all));
    if (kz::test::UnderWine()) GTEST_SKIP() << "Wine's pdh.dll does not implement PdhGetFormattedCounterArrayW";
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    auto map = pdh.Array(all);
    EXPECT_EQ(map.size(), GetActiveProcessorCount(ALL_PROCESSOR_GROUPS) + 1u);
    EXPECT_TRUE(map.count("_Total"));
}

TEST(PdhWindows, ProcessorPerformanceCappedNeverAboveUncapped) {
    const std::string perf = "\\Processor Information(_Total)\\% Processor Performance";
    kz::Pdh pdh({perf});
    if (!pdh.Has(perf) && kz::test::UnderWine()) GTEST_SKIP() << "Wine's PDH has no Processor Information object";
    ASSERT_TRUE(pdh.Has(perf));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    // No collection happens between the two reads, so both format the same sample and can differ
    // only by the cap. A processor running above its nominal speed may read 130 uncapped and 100
    // capped.
    kz::PdhReading uncapped = pdh.Value(perf, true);
    kz::PdhReading capped = pdh.Value(perf, false);
    ASSERT_TRUE(uncapped.ok);
    ASSERT_TRUE(capped.ok);
    EXPECT_LE(capped.value, 100);
    EXPECT_LE(capped.value, uncapped.value + 1e-9);
}

}  // namespace

namespace {

// The array call on a single-instance counter still goes through the
// two-call sizing and hands back that instance.
TEST(PdhWindows, ArrayOfOneInstance) {
    // The skip has to come before Array is reached, since an abort would end the whole test
    // executable and not just this case.
    if (kz::test::UnderWine()) {
        GTEST_SKIP() << "Wine's pdh.dll does not implement PdhGetFormattedCounterArrayW (calling it aborts)";
    }
    const std::string total = "\\Processor(_Total)\\% Processor Time";
    kz::Pdh pdh({total});
    ASSERT_TRUE(pdh.Has(total));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    auto map = pdh.Array(total);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_GE(map.begin()->second, 0);
}

}  // namespace
