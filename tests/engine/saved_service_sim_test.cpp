// Service start modes with a saved original, against the simulated machine's
// services and sc.exe. Linux only: the store reads the start mode from the
// registry, which on the Windows leg is Wine's own, not the simulated
// machine's (saved_service_test.cpp runs the sc.exe half on both legs).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/engine/saved_service.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
namespace SavedService = kz::SavedService;

// Runs the service store end to end on a simulated machine: a start mode is read from the
// registry, changed through sc and put back from the slot kept in the state document. SetUp drops
// the state file, so a test begins with no slots. Apply and Revert meet only through the slot id,
// so a pair has to use the same one. The tests then compare three records: the service's registry
// values, the slots and the commands that ran.
const std::string kServices = "/registry/HKLM\\SYSTEM\\CurrentControlSet\\Services\\";

class SavedServiceStore : public ::testing::Test {
protected:
    void SetUp() override { kz::test::ForgetState(); }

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

TEST_F(SavedServiceStore, StartModeReadsTheRegistry) {
    EXPECT_EQ(SavedService::StartMode("WerSvc"), "demand");
    EXPECT_EQ(SavedService::StartMode("wersvc"), "demand");
    EXPECT_EQ(SavedService::StartMode("SysMain"), "auto");
    EXPECT_FALSE(SavedService::StartMode("KzNoInstalado"));
    // Both services exist, yet a name holding a path gives no mode instead of SysMain's.
    EXPECT_FALSE(SavedService::StartMode("WerSvc\\..\\SysMain"));
    // A Start number with no matching mode reads as empty, not as some default.
    machine_.Set(kServices + "WerSvc/Start/value", 9);
    EXPECT_FALSE(SavedService::StartMode("WerSvc"));
}

TEST_F(SavedServiceStore, TwoAppliesAndOneRevert) {
    ASSERT_TRUE(SavedService::Apply("svc18_wer", "WerSvc", "disabled"));
    EXPECT_EQ(Value("WerSvc", "Start"), 4);
    ASSERT_TRUE(SavedService::Apply("svc18_wer", "WerSvc", "auto"));
    // The second Apply found disabled in place but left the slot alone, so it still holds the mode
    // from before the first.
    EXPECT_EQ(Slots(), JsonValue::parse(R"({"svc18_wer": "demand"})"));
    ASSERT_TRUE(SavedService::Revert("svc18_wer", "WerSvc"));
    EXPECT_EQ(Value("WerSvc", "Start"), 3);
    EXPECT_EQ(Slots(), JsonValue::object());
}

TEST_F(SavedServiceStore, ADelayedStartComesBackDelayed) {
    ASSERT_EQ(SavedService::StartMode("WSearch"), "auto");
    ASSERT_EQ(Value("WSearch", "DelayedAutostart"), 1);
    ASSERT_TRUE(SavedService::Apply("wsearch", "WSearch", "disabled"));
    // Start is 2 with or without the delay. StartMode says auto for both, so the slot takes the
    // DelayedAutostart flag into account as well.
    EXPECT_EQ(Slots()["wsearch"], "delayed-auto");
    ASSERT_TRUE(SavedService::Revert("wsearch", "WSearch"));
    EXPECT_EQ(Value("WSearch", "Start"), 2);
    EXPECT_EQ(Value("WSearch", "DelayedAutostart"), 1);
}

TEST_F(SavedServiceStore, AServiceThatIsNotInstalledFailsWithoutTrying) {
    EXPECT_FALSE(SavedService::Apply("x", "KzNoInstalado", "disabled"));
    EXPECT_FALSE(RanSc());
    // Null means that the store's key was never created; a successful revert leaves an empty
    // object instead.
    EXPECT_TRUE(Slots().is_null());
}

TEST_F(SavedServiceStore, AFailedChangeKeepsNothing) {
    EXPECT_FALSE(SavedService::Apply("x", "WerSvc", "manual"));  // not a start mode sc knows
    machine_.Set("/system/is_admin", false);
    EXPECT_FALSE(SavedService::Apply("x", "WerSvc", "disabled"));  // sc is refused
    EXPECT_TRUE(RanSc());
    EXPECT_TRUE(Slots().is_null());
    EXPECT_EQ(Value("WerSvc", "Start"), 3);
}

TEST_F(SavedServiceStore, RevertWithoutASlotSetsDemand) {
    ASSERT_EQ(SavedService::StartMode("SysMain"), "auto");
    ASSERT_TRUE(SavedService::Revert("sin_original", "SysMain"));
    // The service was on auto, so demand here is the fallback and not a mode that was remembered.
    EXPECT_EQ(SavedService::StartMode("SysMain"), "demand");
}

}  // namespace
