// The command lines that the "seguridad" and "registro" catalog entries run,
// answered by the simulated machine the way the interpreter starts them
// (cmd /d /s /c "<line>").
#include <gtest/gtest.h>

#include <string>

#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
using kz::sim::CommandOutput;
namespace registry = kz::sim::registry;

// sec_smb1_off
constexpr const char* kSmb1Off =
    "powershell -NoProfile -NonInteractive -Command \"Disable-WindowsOptionalFeature -Online -FeatureName "
    "SMB1Protocol -NoRestart | Out-Null\"";
// reg_ctx_menu
constexpr const char* kClsid = "HKCU\\Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}";
// With /ve and no /d, reg writes the key's unnamed default value with empty text, which is what
// the key test reads back. /f keeps it from asking before it overwrites.
constexpr const char* kCtxMenuOn =
    "reg add \"HKCU\\Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}\\InprocServer32\" /f /ve";
// Names the CLSID key itself, one level above InprocServer32, so a single delete removes the
// subkey and its default value too.
constexpr const char* kCtxMenuOff =
    "reg delete \"HKCU\\Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}\" /f";

// The added outer quotes are the ones /s makes cmd remove: it drops the first and the last quote
// and leaves the rest. For reg add "HKCU\A B" /f, the inner pair survives and the key path stays
// one argument.
CommandOutput Cmd(const std::string& line) {
    return kz::sim::Run("cmd.exe", "/d /s /c \"" + line + "\"");
}

// Sets elevation in the machine's shared document, so it affects later commands until it is set
// again or the machine is replaced.
void SetAdmin(bool admin) {
    kz::sim::Machine::Write([&](JsonValue& doc) { doc["system"]["is_admin"] = admin; });
}

// A missing section or name gives "<ausente>" instead of failing, so a test can tell a feature
// that does not exist from one that is "Disabled". Both levels are checked before indexing.
std::string Feature(const std::string& name) {
    return kz::sim::Machine::Read([&](const JsonValue& doc) -> std::string {
        if (!doc.contains("optional_features") || !doc["optional_features"].contains(name)) return "<ausente>";
        return doc["optional_features"][name].get<std::string>();
    });
}

class CatalogSecondHalfCommands : public ::testing::Test {
protected:
    // machine_ is constructed before SetUp runs, so the flag lands in the new machine. Tests are
    // elevated unless they turn it off themselves.
    void SetUp() override { SetAdmin(true); }
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(CatalogSecondHalfCommands, WindowsElevenShipsWithoutSmb1) {
    EXPECT_EQ(Feature("SMB1Protocol"), "Disabled");
}

TEST_F(CatalogSecondHalfCommands, Smb1OffDisablesTheFeatureSilently) {
    // The seed has the feature disabled, so it must be enabled first; otherwise the final
    // "Disabled" would prove nothing.
    kz::sim::Machine::Write([](JsonValue& doc) { doc["optional_features"]["SMB1Protocol"] = "Enabled"; });
    CommandOutput r = Cmd(kSmb1Off);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Out-Null swallows the result object, so even a successful change prints nothing.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Feature("SMB1Protocol"), "Disabled");
    // Already off: still a success, as DISM reports it.
    EXPECT_EQ(Cmd(kSmb1Off).exitCode, 0);
    EXPECT_EQ(Feature("SMB1Protocol"), "Disabled");
}

TEST_F(CatalogSecondHalfCommands, Smb1OffWithoutElevationFailsAndChangesNothing) {
    kz::sim::Machine::Write([](JsonValue& doc) { doc["optional_features"]["SMB1Protocol"] = "Enabled"; });
    // Must come after SetUp has granted elevation. Starting from "Enabled" makes a wrongly applied
    // change visible in the last check.
    SetAdmin(false);
    CommandOutput r = Cmd(kSmb1Off);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("requiere elevación"), std::string::npos) << r.err;
    EXPECT_EQ(Feature("SMB1Protocol"), "Enabled");
}

TEST_F(CatalogSecondHalfCommands, DisablingAnUnknownFeatureFails) {
    CommandOutput r = kz::sim::Run(
        "powershell.exe", "-NoProfile -Command \"Disable-WindowsOptionalFeature -Online -FeatureName KzNoExiste\"");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("KzNoExiste"), std::string::npos) << r.err;
    // The failed call must not add an entry under the unknown name either.
    EXPECT_EQ(Feature("KzNoExiste"), "<ausente>");
}

TEST_F(CatalogSecondHalfCommands, WithoutOutNullTheResultObjectIsPrinted) {
    kz::sim::Machine::Write([](JsonValue& doc) { doc["optional_features"]["SMB1Protocol"] = "Enabled"; });
    // The name is in lower case on purpose: an unknown feature exits with 1, so exit code 0 shows
    // that it matched SMB1Protocol regardless of case.
    CommandOutput r = kz::sim::Run(
        "powershell.exe",
        "-NoProfile -Command \"Disable-WindowsOptionalFeature -Online -FeatureName smb1protocol -NoRestart\"");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("RestartNeeded : True"), std::string::npos) << r.out;
}

TEST_F(CatalogSecondHalfCommands, ClassicContextMenuKeyComesAndGoes) {
    // Without this precondition, finding the key later would not show that the command created it.
    ASSERT_FALSE(registry::KeyExists(kClsid));
    CommandOutput add = Cmd(kCtxMenuOn);
    EXPECT_EQ(add.exitCode, 0) << add.out << add.err;
    const std::string inproc = std::string(kClsid) + "\\InprocServer32";
    EXPECT_TRUE(registry::KeyExists(inproc));
    // An empty value name addresses the key's default value. The ASSERT that follows protects the
    // dereferences of def.
    auto def = registry::GetValue(inproc, "");
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->type, kz::sim::RegType::Sz);
    EXPECT_EQ(def->text, "");
    // The shell reads the merged view.
    EXPECT_TRUE(registry::KeyExists("HKCR\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}\\InprocServer32"));

    CommandOutput del = Cmd(kCtxMenuOff);
    EXPECT_EQ(del.exitCode, 0) << del.out << del.err;
    EXPECT_FALSE(registry::KeyExists(kClsid));
    // Reverting twice (the key already gone) fails as reg.exe does.
    EXPECT_NE(Cmd(kCtxMenuOff).exitCode, 0);
}

}  // namespace
