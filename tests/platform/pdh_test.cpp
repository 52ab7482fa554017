// The counter query: its portable rules, and the query itself against the
// platform's counters (PDH on the Windows leg, the host's on Linux).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/pdh.h"

namespace {

using kz::detail::PdhItem;
using namespace std::chrono_literals;

// Tests counter reading in two layers. The PdhRules cases pass literal input to the helpers in
// kz::detail, so no live counter is involved. The Pdh cases build a query from a list of paths,
// ask Has which of them were accepted, collect a sample and only then read values. A path string
// is both the request and the key for later lookups, which is why the live cases keep using the
// same strings they passed to the constructor.
const std::string kTotalTime = "\\Processor(_Total)\\% Processor Time";

// Items with a good status are added up under their name, so the two adapters give 1000 + 250 =
// 1250. Items without a name share the empty key, here 3 + 4 = 7. A bad item is left out of its
// sum, so Wi-Fi stays at 10. A name with only bad items gets no entry at all rather than a zero,
// which leaves three keys from four groups.
TEST(PdhRules, ArrayItemsSumSharedNamesAndSkipBadStatuses) {
    std::vector<PdhItem> items = {
        {std::string("Intel[R] Ethernet"), kz::PdhStatus::ValidData, 1000},
        {std::string("Intel[R] Ethernet"), kz::PdhStatus::NewData, 250},  // a second adapter, same name
        {std::string("Wi-Fi"), kz::PdhStatus::ValidData, 10},
        {std::string("Wi-Fi"), 2u, 999},                            // status > 1
        {std::string("Bluetooth"), kz::PdhStatus::InvalidData, 5},  // negative as a signed long
        {std::string("Bluetooth"), kz::PdhStatus::NoInstance, 7},
        {std::nullopt, kz::PdhStatus::ValidData, 3},
        {std::nullopt, kz::PdhStatus::ValidData, 4},
    };
    auto map = kz::detail::PdhSumItems(items);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_DOUBLE_EQ(map.at("Intel[R] Ethernet"), 1250);
    EXPECT_DOUBLE_EQ(map.at("Wi-Fi"), 10);
    EXPECT_DOUBLE_EQ(map.at(""), 7);
    EXPECT_EQ(map.count("Bluetooth"), 0u);
    EXPECT_TRUE(kz::detail::PdhSumItems({}).empty());
}

TEST(PdhRules, StatusesCompareUnsigned) {
    EXPECT_TRUE(kz::detail::PdhGoodStatus(kz::PdhStatus::ValidData));
    EXPECT_TRUE(kz::detail::PdhGoodStatus(kz::PdhStatus::NewData));
    // 0xFFFFFFFF is -1 as a signed long, so a signed check for "at most 1" would take it for a
    // good status.
    for (std::uint32_t bad : {2u, kz::PdhStatus::NoInstance, kz::PdhStatus::InvalidData, 0xFFFFFFFFu}) {
        EXPECT_FALSE(kz::detail::PdhGoodStatus(bad)) << std::hex << bad;
    }
}

// The second argument marks a percentage and the third lifts the cap. 134.5 becomes 100 only for a
// percentage without the flag; 3600 passes untouched either way because it is not a percentage.
TEST(PdhRules, OnlyPercentagesAreCappedAndOnlyWithoutTheFlag) {
    EXPECT_DOUBLE_EQ(kz::detail::PdhFormat(134.5, true, false), 100);
    EXPECT_DOUBLE_EQ(kz::detail::PdhFormat(134.5, true, true), 134.5);
    EXPECT_DOUBLE_EQ(kz::detail::PdhFormat(99.5, true, false), 99.5);
    EXPECT_DOUBLE_EQ(kz::detail::PdhFormat(3600, false, false), 3600);  // a frequency, a rate
    EXPECT_DOUBLE_EQ(kz::detail::PdhFormat(3600, false, true), 3600);
}

TEST(PdhRules, CounterPaths) {
    auto p = kz::detail::ParsePdhPath("\\GPU Engine(*engtype_3D)\\Utilization Percentage");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->object, "GPU Engine");
    EXPECT_EQ(p->instance, "*engtype_3D");
    EXPECT_EQ(p->counter, "Utilization Percentage");
    p = kz::detail::ParsePdhPath("\\PhysicalDisk(_Total)\\Disk Read Bytes/sec");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->counter, "Disk Read Bytes/sec");
    p = kz::detail::ParsePdhPath("\\Memory\\Available MBytes");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->object, "Memory");
    // An object without parentheses has no instance, which is different from an empty one: "()" is
    // refused below.
    EXPECT_FALSE(p->instance.has_value());
    // Each entry breaks one part of the form: no leading backslash, a missing or empty counter, no
    // object, an empty instance, unbalanced parentheses, or a machine name in front.
    for (const char* bad :
         {"", "Processor(_Total)\\% Processor Time", "\\Processor(_Total)", "\\Processor(_Total)\\", "\\(_Total)\\x",
          "\\Processor()\\x", "\\Processor(_Total\\x", "\\\\PC\\Memory\\x", "\\Processor)\\x"}) {
        EXPECT_FALSE(kz::detail::ParsePdhPath(bad).has_value()) << bad;
    }
}

// A pattern has to cover the whole name, ignoring letter case. The star also matches nothing, and
// the question mark stands for one character, here the 0 after "eng_".
TEST(PdhRules, InstancePatterns) {
    using kz::detail::PdhInstanceMatches;
    const char* engine3d = "pid_5124_luid_0x00000000_0x0000D3A1_phys_0_eng_0_engtype_3D";
    EXPECT_TRUE(PdhInstanceMatches("*engtype_3D", engine3d));
    EXPECT_TRUE(PdhInstanceMatches("*ENGTYPE_3d", engine3d));
    EXPECT_FALSE(PdhInstanceMatches("*engtype_3D", "pid_5124_luid_0x0_phys_0_eng_1_engtype_Copy"));
    EXPECT_FALSE(PdhInstanceMatches("*engtype_3D", "pid_1_engtype_3D_extra"));
    EXPECT_TRUE(PdhInstanceMatches("*", "_Total"));
    EXPECT_TRUE(PdhInstanceMatches("*", ""));
    EXPECT_TRUE(PdhInstanceMatches("pid_*_eng_?_*3D", engine3d));
    EXPECT_TRUE(PdhInstanceMatches("_total", "_Total"));
    EXPECT_FALSE(PdhInstanceMatches("_Total", "0"));
    EXPECT_TRUE(kz::detail::PdhIsWildcard("*"));
    EXPECT_TRUE(kz::detail::PdhIsWildcard("*engtype_3D"));
    EXPECT_FALSE(kz::detail::PdhIsWildcard("_Total"));
}

TEST(Pdh, MisspeltPathsAreDroppedAndTheOthersServe) {
    const std::string misspelt = "\\Processor(_Total)\\% Procesor Time";
    const std::string unknown = "\\Procesador(_Total)\\% de tiempo de procesador";
    kz::Pdh pdh({misspelt, kTotalTime, unknown, "no es una ruta"});
    // A refused path does not fail the construction; the query opens with whatever paths remain.
    ASSERT_NE(pdh.Query(), 0u);
    EXPECT_TRUE(pdh.Has(kTotalTime));
    EXPECT_FALSE(pdh.Has(misspelt));
    EXPECT_FALSE(pdh.Has(unknown));
    EXPECT_FALSE(pdh.Has("\\processor(_total)\\% processor time"));  // paths compare exactly

    // Processor time is measured over an interval, so some time has to pass before the sample that
    // Value reads.
    std::this_thread::sleep_for(250ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    kz::PdhReading total = pdh.Value(kTotalTime, true);
    EXPECT_TRUE(total.ok);
    EXPECT_GE(total.value, 0);
    // Passing true lifts the cap, so the bound leaves a little room for rounding above 100.
    EXPECT_LE(total.value, 100.0001);
    kz::PdhReading bad = pdh.Value(misspelt, true);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, 0);
    EXPECT_TRUE(pdh.Array(misspelt).empty());
    EXPECT_FALSE(pdh.Value("\\Memory\\Available MBytes", false).ok);  // never added
}

TEST(Pdh, DisposeTwiceAndReadingAfterwards) {
    kz::Pdh pdh({kTotalTime});
    ASSERT_NE(pdh.Query(), 0u);
    pdh.Dispose();
    // A query of 0 marks the disposed state. From here on lookups and reads answer with false or
    // empty, and a second Dispose changes nothing.
    EXPECT_EQ(pdh.Query(), 0u);
    pdh.Dispose();
    EXPECT_EQ(pdh.Query(), 0u);
    EXPECT_FALSE(pdh.Has(kTotalTime));
    EXPECT_FALSE(pdh.Value(kTotalTime, false).ok);
    EXPECT_TRUE(pdh.Array(kTotalTime).empty());
    EXPECT_NE(kz::Pdh::PdhCollectQueryData(0), kz::PdhStatus::ValidData);
}

TEST(Pdh, AQueryWithoutCountersHasNothingToCollect) {
    kz::Pdh pdh(std::vector<std::string>{"\\Nada(*)\\Ninguno"});
    // A nonzero query does not prove that there is a counter in it. Only Has tells that, and
    // collecting from a query with no counters reports an error status.
    ASSERT_NE(pdh.Query(), 0u);
    EXPECT_FALSE(pdh.Has("\\Nada(*)\\Ninguno"));
    EXPECT_NE(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
}

}  // namespace
