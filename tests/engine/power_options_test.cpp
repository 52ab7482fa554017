// AC settings of the active power scheme with a saved original, against the
// simulated machine's powercfg: answered in process on Linux, started as
// powercfg.exe from the system folder on the Windows leg.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/engine/power_options.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
namespace PowerOptions = kz::PowerOptions;

// Changes one processor setting of the active power scheme and puts it back, watching the
// simulated machine from three sides: its settings, the commands it was given and the state file.
// Apply reads the current index, saves it with its scheme in a named slot unless that slot is
// already filled, sets the new index and activates the scheme again. Revert takes scheme and value
// from the slot, and removes the slot once the value is back. A refused or failed call must leave
// settings and slots as they were.
constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kHigh = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
constexpr const char* kProcessor = "54533251-82be-4824-96c1-47b60b740d00";
constexpr const char* kMinState = "893dee8e-2bef-41e0-89c6-b55d0929964c";  // 5 on Balanced, 100 on High
constexpr const char* kUserSchemes = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes";

class PowerOptionsStore : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running, so real power settings are not touched.
    // The state file is removed because a slot left by another test would count as an original.
    void SetUp() override {
        if (!machine_.ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
        std::error_code ec;
        std::filesystem::remove(kz::Paths::StateFile(), ec);
    }

    // Null means that the section was never written; an empty object means that slots existed and
    // the last one was removed. The tests rely on the difference.
    JsonValue Slots() const {
        JsonValue doc = kz::State::Load();
        return doc.contains(PowerOptions::kStateKey) ? doc[std::string(PowerOptions::kStateKey)] : JsonValue();
    }
    // Writes the slot straight into the state, so a test can plant originals that Apply would not
    // have saved.
    static void SetSlot(const std::string& slot, const JsonValue& value) {
        kz::State::Update([&](JsonValue& doc) { doc[std::string(PowerOptions::kStateKey)][slot] = value; });
    }
    // Asks the machine itself and not PowerOptions, so a wrong read in the code under test cannot
    // hide a wrong write.
    JsonValue Ac(const char* scheme) const {
        return machine_.Get(std::string("/power/schemes/") + scheme + "/settings/" + kProcessor + "/" + kMinState +
                            "/ac");
    }
    // Looks for a piece of a command line among those recorded since the last ClearCommands. Tests
    // that expect a command not to run clear the record first when earlier steps have filled it.
    bool Ran(const std::string& fragment) const {
        for (const std::string& line : machine_.CommandLines())
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }

    // The test framework builds a new fixture for each test, so settings and recorded commands
    // start afresh.
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(PowerOptionsStore, ActiveSchemeAndCurrentIndex) {
    EXPECT_EQ(PowerOptions::ActiveScheme(), kBalanced);
    EXPECT_EQ(PowerOptions::CurrentAcIndex(kBalanced, kProcessor, kMinState), 5);
    EXPECT_TRUE(Ran("powercfg /query 381b4222-f694-41f0-9685-ff5bb260df2e 54533251-82be-4824-96c1-47b60b740d00"));
    EXPECT_EQ(PowerOptions::CurrentAcIndex(kHigh, kProcessor, kMinState), 100);
    // A setting that the scheme lacks gives an empty result, not an index of 0, which would be a
    // valid value.
    EXPECT_FALSE(PowerOptions::CurrentAcIndex(kBalanced, kProcessor, "00000000-0000-0000-0000-000000000000"));
}

TEST_F(PowerOptionsStore, QueriesAndChangesHaveTheirTimeOuts) {
    if (!machine_.RecordHoldsTimeOuts()) GTEST_SKIP() << "a started program cannot see its caller's time-out";
    ASSERT_TRUE(PowerOptions::Apply("cpu_min", kProcessor, kMinState, 100));
    std::size_t queries = 0, changes = 0;
    for (const auto& c : machine_.Commands()) {
        ASSERT_EQ(c.program, "powercfg");
        const bool query = c.arguments.starts_with("/getactivescheme") || c.arguments.starts_with("/query");
        // Reading gets 12 seconds and changing gets 15.
        EXPECT_EQ(c.timeoutSeconds, query ? 12 : 15) << c.arguments;
        ++(query ? queries : changes);
    }
    EXPECT_GE(queries, 1u);
    EXPECT_EQ(changes, 2u);  // the new index, then the re-activation
}

TEST_F(PowerOptionsStore, TwoAppliesAndOneRevert) {
    ASSERT_TRUE(PowerOptions::Apply("cpu_min", kProcessor, kMinState, 100));
    EXPECT_EQ(Ac(kBalanced), 100);
    EXPECT_TRUE(
        Ran("powercfg /setacvalueindex 381b4222-f694-41f0-9685-ff5bb260df2e 54533251-82be-4824-96c1-47b60b740d00 "
            "893dee8e-2bef-41e0-89c6-b55d0929964c 100"));
    EXPECT_TRUE(Ran("powercfg /setactive 381b4222-f694-41f0-9685-ff5bb260df2e"));
    EXPECT_TRUE(PowerOptions::Check(kProcessor, kMinState, 100));
    // The index goes from 5 to 100 to 50, but the slot must keep the 5. Saving again here would
    // make the revert stop at 100.
    ASSERT_TRUE(PowerOptions::Apply("cpu_min", kProcessor, kMinState, 50));
    EXPECT_EQ(Slots(),
              JsonValue::parse(R"({"cpu_min": {"scheme": "381b4222-f694-41f0-9685-ff5bb260df2e", "value": 5}})"));

    ASSERT_TRUE(PowerOptions::Revert("cpu_min", kProcessor, kMinState));
    EXPECT_EQ(Ac(kBalanced), 5);
    EXPECT_TRUE(PowerOptions::Check(kProcessor, kMinState, 5));
    // The slot is gone but its section stays, so this is an empty object and not null.
    EXPECT_EQ(Slots(), JsonValue::object());
    // Compares the whole power section with the seed, so a side effect on another scheme or
    // setting would show too.
    EXPECT_EQ(machine_.Get("/power"), kz::sim::Machine::Seed().at("power"));
    EXPECT_FALSE(kz::sim::registry::KeyExists(std::string(kUserSchemes) + "\\" + kBalanced));
}

TEST_F(PowerOptionsStore, AnOriginalOfAnotherSchemeBlocksTheApply) {
    ASSERT_TRUE(PowerOptions::Apply("cpu_min", kProcessor, kMinState, 50));
    machine_.Set("/power/active", kHigh);  // the user switched schemes
    machine_.ClearCommands();
    // The slot has room for one original and holds Balanced's 5. Going on would either overwrite
    // that or change High with its 100 saved nowhere, so Apply refuses before it sets anything.
    EXPECT_FALSE(PowerOptions::Apply("cpu_min", kProcessor, kMinState, 60));
    EXPECT_EQ(Ac(kHigh), 100);
    EXPECT_FALSE(Ran("setacvalueindex"));
    EXPECT_EQ(Slots()["cpu_min"]["scheme"], kBalanced);

    // The revert puts the value back into the scheme it came from, and does
    // not re-activate it, as it is not the active one.
    machine_.ClearCommands();
    ASSERT_TRUE(PowerOptions::Revert("cpu_min", kProcessor, kMinState));
    EXPECT_EQ(Ac(kBalanced), 5);
    EXPECT_EQ(Ac(kHigh), 100);
    EXPECT_FALSE(Ran("/setactive"));
    EXPECT_EQ(machine_.Get("/power/active"), kHigh);
}

TEST_F(PowerOptionsStore, IndexesFromTheHighHalfRoundTrip) {
    // Run directly on the simulated tool, so the unusual index is in place before Apply reads its
    // original.
    ASSERT_EQ(kz::sim::Run("powercfg.exe", "/setacvalueindex SCHEME_CURRENT SUB_PROCESSOR PROCTHROTTLEMIN 4294967295")
                  .exitCode,
              0);
    ASSERT_TRUE(PowerOptions::Apply("alto", kProcessor, kMinState, 7));
    // The index is kept as a signed 32-bit number: 4294967295 is 0xFFFFFFFF, which reads as -1.
    // The revert has to turn it back into the unsigned form for the command line.
    EXPECT_EQ(Slots()["alto"]["value"], -1);
    ASSERT_TRUE(PowerOptions::Revert("alto", kProcessor, kMinState));
    EXPECT_TRUE(Ran("893dee8e-2bef-41e0-89c6-b55d0929964c 4294967295"));
    EXPECT_EQ(Ac(kBalanced), 4294967295u);
}

TEST_F(PowerOptionsStore, AFailedChangeKeepsNothing) {
    // A setting this scheme does not have: powercfg cannot read it.
    const char* missing = "00000000-0000-0000-0000-000000000000";
    EXPECT_FALSE(PowerOptions::Apply("falta", kProcessor, missing, 1));
    // The original is read first, and without one there is nothing to go back to, so no change is
    // attempted.
    EXPECT_FALSE(Ran("/setacvalueindex"));
    EXPECT_TRUE(Slots().is_null());
    // No active scheme.
    machine_.Set("/power/active", "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(PowerOptions::Apply("cpu_min", kProcessor, kMinState, 1));
    // 5 is the value in Balanced, but Check looks at the active scheme and here there is none.
    EXPECT_FALSE(PowerOptions::Check(kProcessor, kMinState, 5));
    EXPECT_TRUE(Slots().is_null());
}

TEST_F(PowerOptionsStore, RevertWithoutASlotFails) {
    EXPECT_FALSE(PowerOptions::Revert("nada", kProcessor, kMinState));
    // The slot is looked up before any command, so a missing one costs not even a query.
    EXPECT_TRUE(machine_.Commands().empty());
}

TEST_F(PowerOptionsStore, TamperedOriginalsAreRefusedWithoutRunningAnything) {
    // The scheme must be a GUID and nothing else, with no text before or after it and no alias.
    // The value must be a whole number from -2147483648 to 4294967295, which covers both the
    // signed and the unsigned form of 32 bits; the two large numbers here lie one step outside.
    const JsonValue bad[] = {
        {{"scheme", "381b4222-f694-41f0-9685-ff5bb260df2e & calc"}, {"value", 5}},
        {{"scheme", "x 381b4222-f694-41f0-9685-ff5bb260df2e"}, {"value", 5}},
        {{"scheme", "SCHEME_CURRENT"}, {"value", 5}},
        {{"scheme", 5}, {"value", 5}},
        {{"value", 5}},
        {{"scheme", kBalanced}, {"value", "5 & calc"}},
        {{"scheme", kBalanced}, {"value", 5.5}},
        {{"scheme", kBalanced}, {"value", 4294967296ull}},
        {{"scheme", kBalanced}, {"value", -2147483649ll}},
        {{"scheme", kBalanced}},
    };
    for (const JsonValue& slot : bad) {
        SetSlot("manipulado", slot);
        machine_.ClearCommands();
        EXPECT_FALSE(PowerOptions::Revert("manipulado", kProcessor, kMinState)) << slot.dump();
        EXPECT_TRUE(machine_.Commands().empty()) << slot.dump();
        // A refused slot stays exactly as it was found.
        EXPECT_EQ(Slots()["manipulado"], slot) << slot.dump();
    }
    // A GUID in capitals is still this program's own form of it.
    SetSlot("mayusculas", {{"scheme", "381B4222-F694-41F0-9685-FF5BB260DF2E"}, {"value", 9}});
    ASSERT_TRUE(PowerOptions::Revert("mayusculas", kProcessor, kMinState));
    // 9 differs from the 5 that was there, so this proves the revert wrote it.
    EXPECT_EQ(Ac(kBalanced), 9);
}

TEST_F(PowerOptionsStore, CatalogGuidsAreCheckedBeforeAnyCommand) {
    // powercfg itself knows this alias, but the store accepts only GUIDs for subgroup and setting.
    EXPECT_FALSE(PowerOptions::Apply("x", "SUB_PROCESSOR", kMinState, 1));
    EXPECT_FALSE(PowerOptions::Apply("x", kProcessor, "893dee8e-2bef-41e0-89c6-b55d0929964c & calc", 1));
    EXPECT_FALSE(PowerOptions::Revert("x", kProcessor, "PROCTHROTTLEMIN"));
    EXPECT_FALSE(PowerOptions::Check(kProcessor, "PROCTHROTTLEMIN", 5));
    // The record need not be empty; what matters is that no setting was changed or, as checked
    // next, queried.
    for (const std::string& line : machine_.CommandLines())
        EXPECT_EQ(line.find("setacvalueindex"), std::string::npos) << line;
    EXPECT_FALSE(Ran("/query"));
}

}  // namespace
