// The power-scheme store reads the index Windows keeps in the registry
// before it asks powercfg. Linux only: on the Windows leg the registry is
// Wine's own, not the simulated machine's (power_options_test.cpp runs the
// powercfg half on both legs).
#include <gtest/gtest.h>

#include <string>

#include "core/engine/power_options.h"
#include "core/storage/state.h"
#include "sim/registry.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"

namespace {

namespace PowerOptions = kz::PowerOptions;

constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kProcessor = "54533251-82be-4824-96c1-47b60b740d00";
constexpr const char* kMinState = "893dee8e-2bef-41e0-89c6-b55d0929964c";
constexpr const char* kUserSchemes = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes";

class PowerOptionsRegistry : public ::testing::Test {
protected:
    void SetUp() override { kz::test::ForgetState(); }
    static void SetIndex(const char* setting, std::uint32_t value) {
        kz::sim::registry::SetValue(std::string(kUserSchemes) + "\\" + kBalanced + "\\" + kProcessor + "\\" + setting,
                                    "ACSettingIndex", kz::sim::RegData::Dword(value));
    }
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(PowerOptionsRegistry, TheRegistryEntryIsReadWithoutPowercfg) {
    SetIndex(kMinState, 0xFFFFFFFFu);
    machine_.ClearCommands();
    EXPECT_EQ(PowerOptions::CurrentAcIndex(kBalanced, kProcessor, kMinState), -1);
    EXPECT_TRUE(machine_.Commands().empty());
}

TEST_F(PowerOptionsRegistry, ASettingOnlyTheRegistryKnowsIsRefusedByPowercfg) {
    const char* missing = "00000000-0000-0000-0000-000000000000";
    SetIndex(missing, 3);
    EXPECT_FALSE(PowerOptions::Apply("falta", kProcessor, missing, 1));
    bool ranSet = false;
    for (const std::string& line : machine_.CommandLines())
        ranSet |= line.find("/setacvalueindex") != std::string::npos;
    EXPECT_TRUE(ranSet);
    EXPECT_TRUE(kz::test::StateSlots(PowerOptions::kStateKey).is_null());
}

}  // namespace
