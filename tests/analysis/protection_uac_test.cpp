// The User Account Control repair through the program runner and the
// simulated reg.exe (in process on Linux, started from the Wine prefix of the
// simulated tools on the Windows leg).
#include <gtest/gtest.h>

#include "core/analysis/protection.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

constexpr const char* kPolicy = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

std::optional<std::uint64_t> Dword(const sim::testing::FreshMachine& machine, const char* name) {
    auto v = sim::registry::GetValue(machine.State(), kPolicy, name);
    if (!v || v->type != sim::RegType::Dword) return std::nullopt;
    return v->number;
}

TEST(ProtectionUac, RestoreTurnsBothValuesBackOn) {
    sim::testing::FreshMachine machine;
    if (!machine.ToolsAreSimulated()) GTEST_SKIP() << "reg.exe here is the real one";
    machine.Merge(JsonValue::parse(R"({"registry": {
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System": {
            "EnableLUA": {"type": "DWORD", "value": 0}, "ConsentPromptBehaviorAdmin": {"type": "DWORD", "value": 0}}}})"));
    machine.ClearCommands();
    EXPECT_TRUE(Protection::RestoreUac());
    EXPECT_EQ(Dword(machine, "EnableLUA"), std::optional<std::uint64_t>(1));
    EXPECT_EQ(Dword(machine, "ConsentPromptBehaviorAdmin"), std::optional<std::uint64_t>(5));
    const auto lines = machine.CommandLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string("reg add \"") + kPolicy + "\" /v EnableLUA /t REG_DWORD /d 1 /f");

    // Without elevation reg.exe is denied: both still run, the result is false.
    machine.Set("/system/is_admin", false);
    machine.ClearCommands();
    EXPECT_FALSE(Protection::RestoreUac());
    EXPECT_EQ(machine.CommandLines().size(), 2u);
}

}  // namespace
}  // namespace kz
