// Putting a service's saved start mode back: sc.exe with separate arguments,
// against the simulated machine. Answered in process on Linux, started as
// sc.exe from the system folder on the Windows leg (arguments through
// CreateProcess, exit codes of a refusal).
#include <gtest/gtest.h>

#include <string>

#include "core/engine/saved_service.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
namespace SavedService = kz::SavedService;

// Checks the revert half of the service store by planting slots directly, without an Apply before
// it. A planted mode travels from the state document through Revert to sc, and the tests read the
// result from the service's registry values, the remaining slots and the command record. A slot
// goes away only when sc succeeds; a refusal or a mode that is not accepted leaves it in place.
// SetUp has to run first, because it decides whether the tools may be used at all.
const std::string kServices = "/registry/HKLM\\SYSTEM\\CurrentControlSet\\Services\\";

class SavedServiceRevert : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and keeps the test body from running, so real services are
        // not changed and the state file is not removed.
        if (!machine_.ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
        kz::test::ForgetState();
    }

    static JsonValue Slots() { return kz::test::StateSlots(SavedService::kStateKey); }
    static void SetSlot(const std::string& slot, const JsonValue& value) {
        kz::test::SetStateSlot(SavedService::kStateKey, slot, value);
    }
    JsonValue Value(const std::string& service, const char* name) const {
        return machine_.Get(kServices + service + "/" + name + "/value");
    }
    bool RanSc() const {
        for (const auto& c : machine_.Commands())
            if (c.program == "sc") return true;
        return false;
    }

    kz::sim::testing::FreshMachine machine_;
};

TEST_F(SavedServiceRevert, TheSavedModeGoesBackThroughSc) {
    struct Case {
        const char* service;
        const char* saved;  // nullptr: no slot
        int start;
        // -1 leaves DelayedAutostart unchecked for that case.
        int delayed;
    };
    const Case cases[] = {
        {"WerSvc", "disabled", 4, -1},
        {"WerSvc", "auto", 2, -1},
        {"SysMain", nullptr, 3, -1},  // without an original: manual start
        {"WSearch", "delayed-auto", 2, 1},
    };
    for (const Case& c : cases) {
        // The cases share one machine. Without clearing the slots and the record, the case with no
        // slot could find an older one, and front() would show the first case's command. Service
        // changes do carry over: WerSvc goes to 4 and then from 4 to 2.
        kz::test::ForgetState();
        if (c.saved) SetSlot("svc", c.saved);
        machine_.ClearCommands();
        ASSERT_TRUE(SavedService::Revert("svc", c.service)) << c.service;
        EXPECT_EQ(Value(c.service, "Start"), c.start) << c.service;
        if (c.delayed >= 0) {
            EXPECT_EQ(Value(c.service, "DelayedAutostart"), c.delayed) << c.service;
        }
        EXPECT_FALSE(Slots().contains("svc")) << c.service;
        ASSERT_FALSE(machine_.Commands().empty());
        EXPECT_EQ(machine_.Commands().front().program, "sc");
        EXPECT_EQ(machine_.Commands().front().exitCode, 0);
    }
}

TEST_F(SavedServiceRevert, ARefusedChangeKeepsTheSlot) {
    SetSlot("svc18_wer", "disabled");
    machine_.Set("/system/is_admin", false);
    EXPECT_FALSE(SavedService::Revert("svc18_wer", "WerSvc"));
    ASSERT_TRUE(RanSc());
    EXPECT_EQ(machine_.Commands().front().exitCode, 5);  // [SC] OpenService ERROR 5
    // The slot outlives the refusal, so the same revert can be tried again later.
    EXPECT_EQ(Slots()["svc18_wer"], "disabled");
    EXPECT_EQ(Value("WerSvc", "Start"), 3);
}

TEST_F(SavedServiceRevert, ScHasTheServicesTimeOut) {
    if (!machine_.RecordHoldsTimeOuts()) GTEST_SKIP() << "a started program cannot see its caller's time-out";
    SetSlot("svc18_wer", "disabled");
    ASSERT_TRUE(SavedService::Revert("svc18_wer", "WerSvc"));
    ASSERT_TRUE(RanSc());
    for (const auto& c : machine_.Commands()) {
        EXPECT_EQ(c.program, "sc");
        EXPECT_EQ(c.timeoutSeconds, 180) << c.arguments;
    }
}

TEST_F(SavedServiceRevert, TamperedModesAreRefusedWithoutRunningAnything) {
    // Covers text with a shell character, a word sc does not take, empty text and values that are
    // not text. A slot holding null is refused too, unlike a missing slot, which sets a manual
    // start.
    for (const JsonValue& bad : {JsonValue("auto & calc"), JsonValue("manual"), JsonValue(""), JsonValue(2),
                                 JsonValue::object({{"mode", "auto"}}), JsonValue(nullptr)}) {
        SetSlot("manipulado", bad);
        machine_.ClearCommands();
        EXPECT_FALSE(SavedService::Revert("manipulado", "WerSvc")) << bad.dump();
        EXPECT_FALSE(RanSc()) << bad.dump();
        // The bad slot is neither repaired nor dropped.
        EXPECT_EQ(Slots()["manipulado"], bad) << bad.dump();
    }
    EXPECT_EQ(Value("WerSvc", "Start"), 3);
}

}  // namespace
