// The rules of the process actions that need no process: labels, names and
// the critical test.
#include "core/games/processes.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

using namespace ProcessControl;

// Checks the pure rules that the process actions rest on: turning labels into priority classes and
// back, building and stripping file names, deciding which processes are critical, and making a
// full processor mask. No process is opened or changed, and the only outside value used is the id
// of the test program. Input that is not recognised has a set result in each case: normal
// priority, an unchanged name, not critical, or no mask.
TEST(Processes, PriorityLabelsMapBothWays) {
    for (const auto& entry : Processes::PriorityLabels) {
        EXPECT_EQ(Processes::PriorityValue(entry.Label), entry.PriorityClass);
        EXPECT_EQ(Processes::PriorityName(entry.PriorityClass), entry.Label);
    }
    EXPECT_EQ(Processes::PriorityValue("Alta"), kHighPriorityClass);
    // Labels compare exactly; anything else is normal.
    EXPECT_EQ(Processes::PriorityValue("alta"), kNormalPriorityClass);
    // This class has a name to show but can't be chosen by its label, so its label is not in the
    // table that the loop above walks.
    EXPECT_EQ(Processes::PriorityValue("Tiempo real"), kNormalPriorityClass);
    EXPECT_EQ(Processes::PriorityValue(""), kNormalPriorityClass);
    EXPECT_EQ(Processes::PriorityName(kRealtimePriorityClass), "Tiempo real");
    EXPECT_EQ(Processes::PriorityName(0), "Normal");
    EXPECT_EQ(Processes::PriorityName(0x12345), "Normal");
}

// Other processes get ".exe" even when, like Registry, they are listed under a bare name.
TEST(Processes, ExeNameKeepsBareNamesOnlyForIdleAndSystem) {
    EXPECT_EQ(Processes::ExeName(0, "Idle"), "Idle");
    EXPECT_EQ(Processes::ExeName(4, "System"), "System");
    EXPECT_EQ(Processes::ExeName(ProcessEntry{1234, "chrome"}), "chrome.exe");
    EXPECT_EQ(Processes::ExeName(88, "Registry"), "Registry.exe");
    // The ending is found whatever its case, and the rest of the name keeps its own case.
    EXPECT_EQ(ProcessNameOf("Steam.EXE"), "Steam");
    EXPECT_EQ(ProcessNameOf("Memory Compression"), "Memory Compression");
    // Stripping this one would leave an empty name, so it stays whole.
    EXPECT_EQ(ProcessNameOf(".exe"), ".exe");
}

TEST(Processes, CriticalNamesMatchWithOrWithoutExe) {
    struct Case {
        const char* name;
        bool critical;
    };
    // Letter case is ignored. Entries such as Registry match with or without the ending, but at
    // most one ending is allowed for: "svchost.exe.exe" is no match although it begins with a
    // critical name.
    const Case cases[] = {
        {"SVCHOST.EXE", true},
        {"svchost.exe", true},
        {"Registry", true},
        {"Registry.exe", true},
        {"Memory Compression.exe", true},
        {"MEMORY COMPRESSION", true},
        {"System Idle Process.exe", true},
        {"MsMpEng.exe", true},
        {"SecurityHealthService.exe", true},
        {"svchost", false},  // a table name with ".exe" needs it
        {"chrome.exe", false},
        {"svchost.exe.exe", false},
        {"explorer.exe2", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Processes::IsCriticalName(c.name), c.critical) << c.name;
        // The id 5000 is neither 0 nor 4, so the two fixed ids play no part and the name decides.
        EXPECT_EQ(Processes::IsCritical(c.name, 5000), c.critical) << c.name;
    }
}

// Here the id decides alone: a harmless name such as chrome.exe is still critical under 0, 4 or
// the id of this program.
TEST(Processes, IdleSystemAndThisProgramAreAlwaysCritical) {
    EXPECT_TRUE(Processes::IsCritical("chrome.exe", 0));
    EXPECT_TRUE(Processes::IsCritical("chrome.exe", 4));
    EXPECT_TRUE(Processes::IsCritical("anything.exe", CurrentPid()));
    EXPECT_FALSE(Processes::IsCritical("anything.exe", CurrentPid() + 1));
}

// For n processors the mask is the lowest n bits, so 12 gives 0xFFF. 64 needs care because
// shifting a 64-bit value by 64 is undefined in C++. Counts of 0 and 65 give no mask at all, not
// an empty or shortened one.
TEST(Processes, AllProcessorsMaskStopsAtSixtyFour) {
    EXPECT_EQ(Processes::AllProcessorsMask(1), 0x1u);
    EXPECT_EQ(Processes::AllProcessorsMask(12), 0xFFFu);
    EXPECT_EQ(Processes::AllProcessorsMask(63), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(Processes::AllProcessorsMask(64), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Processes::AllProcessorsMask(65), std::nullopt);
    EXPECT_EQ(Processes::AllProcessorsMask(0), std::nullopt);
}

}  // namespace
}  // namespace kz
