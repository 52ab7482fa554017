// Boot settings of the current entry with a saved original, against the
// simulated machine's bcdedit: answered in process on Linux, started as
// bcdedit.exe from the system folder on the Windows leg (quoted arguments,
// pipes, exit codes, "Sí" in the OEM code page).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/engine/bcd.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "sim/machine.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
namespace Bcd = kz::Bcd;

// Each test gets its own simulated machine through machine_, and SetUp drops the saved state, so
// slots left by one test cannot act as originals in the next.
class BcdStore : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so ForgetState is not reached and gtest leaves out the
        // test body: where the tools are real, neither the state nor the boot entry is touched.
        if (!machine_.ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
        kz::test::ForgetState();
    }

    // Reads the whole slot object. The tests tell two results apart: null means that no slot was
    // ever written, an empty object that the last one was removed after a revert.
    static JsonValue Slots() { return kz::test::StateSlots(Bcd::kStateKey); }
    static void SetSlot(const std::string& slot, const JsonValue& value) {
        kz::test::SetStateSlot(Bcd::kStateKey, slot, value);
    }
    JsonValue Element(const char* name) const { return machine_.Get(std::string("/bcd/{current}/") + name); }
    JsonValue Entry() const { return machine_.Get("/bcd/{current}"); }
    // Comparing the whole entry with the seed, instead of one element, also catches an element
    // that a revert left behind or added.
    static JsonValue FactoryEntry() { return kz::sim::Machine::Seed().at("bcd").at("{current}"); }

    kz::sim::testing::FreshMachine machine_;
};

TEST_F(BcdStore, CurrentReadsTheEntry) {
    Bcd::Elements e = Bcd::Current();
    EXPECT_EQ(e["identificador"], "{current}");
    EXPECT_EQ(e["RECOVERYENABLED"], "Sí");
    EXPECT_EQ(e["nx"], "OptIn");
    // bcdedit itself, with its arguments, not a command interpreter.
    ASSERT_EQ(machine_.Commands().size(), 1u);
    EXPECT_EQ(machine_.CommandLines().front(), "bcdedit /enum {current}");
}

TEST_F(BcdStore, EveryCallHasTheStoresTimeOut) {
    if (!machine_.RecordHoldsTimeOuts()) GTEST_SKIP() << "a started program cannot see its caller's time-out";
    ASSERT_TRUE(Bcd::Apply("k_dynamic_tick", "disabledynamictick", "yes"));
    ASSERT_TRUE(Bcd::Revert("k_dynamic_tick", "disabledynamictick"));
    // One apply and one revert take at least three commands here; without this bound the loop
    // below would pass on an empty record.
    ASSERT_GE(machine_.Commands().size(), 3u);
    for (const auto& c : machine_.Commands()) EXPECT_EQ(c.timeoutSeconds, 20) << c.program << " " << c.arguments;
}

TEST_F(BcdStore, AnAbsentElementIsDeletedAgain) {
    ASSERT_TRUE(Bcd::Apply("k_dynamic_tick", "disabledynamictick", "yes"));
    ASSERT_TRUE(Bcd::Apply("k_dynamic_tick", "disabledynamictick", "no"));
    // The second Apply finds the "yes" written by the first, yet the slot still says the element
    // was absent. A slot is filled once, so repeated applies cannot replace the real original.
    EXPECT_EQ(Slots(), JsonValue::parse(R"({"k_dynamic_tick": {"exists": false, "value": null}})"));
    EXPECT_EQ(Element("disabledynamictick"), "No");
    ASSERT_TRUE(Bcd::Apply("k_dynamic_tick", "disabledynamictick", "yes"));
    EXPECT_TRUE(Bcd::Check("disabledynamictick", "yes"));
    // Name and value match without regard to case, and "On" counts as "yes".
    EXPECT_TRUE(Bcd::Check("DisableDynamicTick", "On"));
    EXPECT_FALSE(Bcd::Check("disabledynamictick", "no"));

    ASSERT_TRUE(Bcd::Revert("k_dynamic_tick", "disabledynamictick"));
    EXPECT_EQ(Entry(), FactoryEntry());
    EXPECT_EQ(Slots(), JsonValue::object());
    // With the element gone, Check is false for "yes" and for "no" alike: absence is not read as
    // "no".
    EXPECT_FALSE(Bcd::Check("disabledynamictick", "yes"));
    EXPECT_FALSE(Bcd::Check("disabledynamictick", "no"));
}

TEST_F(BcdStore, APresentElementGetsItsShownValueBack) {
    ASSERT_TRUE(Bcd::Apply("arranque_nx", "nx", "AlwaysOff"));
    EXPECT_EQ(Slots()["arranque_nx"], JsonValue::parse(R"({"exists": true, "value": "OptIn"})"));
    ASSERT_TRUE(Bcd::Apply("arranque_rec", "recoveryenabled", "no"));
    EXPECT_EQ(Slots()["arranque_rec"]["value"], "Sí");  // as bcdedit showed it
    ASSERT_TRUE(Bcd::Revert("arranque_nx", "nx"));
    ASSERT_TRUE(Bcd::Revert("arranque_rec", "recoveryenabled"));
    EXPECT_EQ(Entry(), FactoryEntry());
    // The slot holds the shown word "Sí", but the command must carry "yes", so Revert has to
    // translate it. Looking for the exact command line proves that step apart from the final
    // state.
    bool sawSetYes = false;
    for (const std::string& line : machine_.CommandLines())
        sawSetYes |= line == "bcdedit /set {current} recoveryenabled yes";
    EXPECT_TRUE(sawSetYes);
}

TEST_F(BcdStore, RevertOfAnAlreadyAbsentElementSucceeds) {
    EXPECT_TRUE(Bcd::Revert("k_dynamic_tick", "disabledynamictick"));  // no slot: delete
    // A slot that says "absent" for an element that is indeed absent: there is nothing to delete,
    // yet the revert succeeds and clears the slot.
    SetSlot("k_platform_tick", {{"exists", false}, {"value", nullptr}});
    EXPECT_TRUE(Bcd::Revert("k_platform_tick", "useplatformtick"));
    EXPECT_TRUE(Slots().empty());
    EXPECT_EQ(Entry(), FactoryEntry());
}

TEST_F(BcdStore, AFailedChangeKeepsNothing) {
    EXPECT_FALSE(Bcd::Apply("tsc", "tscsyncpolicy", "rapido"));  // bcdedit refuses the value
    EXPECT_FALSE(Bcd::Apply("nada", "noexiste", "yes"));         // nor an unknown element
    // Null, not an empty object: the original is not left in the state when the change itself
    // fails.
    EXPECT_TRUE(Slots().is_null());
    EXPECT_EQ(Entry(), FactoryEntry());
}

TEST_F(BcdStore, WithoutAReadableBootConfigurationNothingRuns) {
    // Without administrator rights the entry cannot be read, so there is no original to save and
    // Apply stops before any /set.
    machine_.Set("/system/is_admin", false);
    EXPECT_FALSE(Bcd::Apply("k_dynamic_tick", "disabledynamictick", "yes"));
    for (const std::string& line : machine_.CommandLines()) EXPECT_EQ(line.find("/set"), std::string::npos) << line;
    EXPECT_TRUE(Slots().is_null());

    // A delete that fails is no success when the entry cannot be read either.
    SetSlot("k_dynamic_tick", {{"exists", false}, {"value", nullptr}});
    EXPECT_FALSE(Bcd::Revert("k_dynamic_tick", "disabledynamictick"));
    // The slot outlives the failed revert, so a later attempt still knows the original.
    EXPECT_TRUE(Slots().contains("k_dynamic_tick"));
    EXPECT_TRUE(Bcd::Current().empty());
    EXPECT_FALSE(Bcd::Check("nx", "OptIn"));
}

TEST_F(BcdStore, TamperedOriginalsAreRefusedWithoutRunningAnything) {
    // Each slot claims an existing original whose value is no plain word: extra characters, empty
    // text, null, a number, or no value at all.
    const JsonValue bad[] = {
        {{"exists", true}, {"value", "yes & calc"}},
        {{"exists", true}, {"value", "yes\" /set {current} testsigning \"on"}},
        {{"exists", true}, {"value", "partition=C:"}},
        {{"exists", true}, {"value", ""}},
        {{"exists", true}, {"value", nullptr}},
        {{"exists", true}, {"value", 5}},
        {{"exists", true}},
    };
    for (const JsonValue& slot : bad) {
        SetSlot("manipulado", slot);
        // Empties the record so that the check below speaks of this slot's revert alone.
        machine_.ClearCommands();
        EXPECT_FALSE(Bcd::Revert("manipulado", "disabledynamictick")) << slot.dump();
        EXPECT_TRUE(machine_.Commands().empty()) << slot.dump();
        EXPECT_EQ(Slots()["manipulado"], slot) << slot.dump();
    }
    EXPECT_EQ(Entry(), FactoryEntry());
}

TEST_F(BcdStore, CatalogNamesAndValuesAreCheckedBeforeAnyCommand) {
    EXPECT_FALSE(Bcd::Apply("x", "disabledynamictick & calc", "yes"));
    EXPECT_FALSE(Bcd::Apply("x", "disabledynamictick", "yes & calc"));
    EXPECT_FALSE(Bcd::Apply("x", "disabledynamictick", ""));
    EXPECT_FALSE(Bcd::Revert("x", "a b"));
    // Apply and Revert both turn down a malformed name or value before reading the entry, so not
    // even an /enum is recorded.
    EXPECT_TRUE(machine_.Commands().empty());
    EXPECT_TRUE(Slots().is_null());
}

}  // namespace
