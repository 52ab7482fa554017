// The Linux build's Shell in front of the simulated machine: Windows tools go
// to the simulated command layer (never to a real process), hostile text
// survives cmd's parsing and the argv split, and service changes run sc.exe
// with separate arguments.
#include <gtest/gtest.h>

#include "core/base/quoting.h"
#include "core/platform/elevation.h"
#include "core/platform/native.h"
#include "core/platform/services.h"
#include "core/platform/shell.h"
#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "tests/platform/child_process.h"

namespace {

using kz::CommandResult;
namespace Shell = kz::Shell;
namespace Q = kz::Quoting;

// A tool that prints each argument it received as hex, one per line.
kz::sim::CommandOutput PrintArgs(const std::vector<std::string>& args, kz::sim::ToolContext&) {
    std::string out;
    for (const auto& a : args) out += kz::test::HexOf(a) + "\r\n";
    return kz::sim::CommandOutput{0, out, ""};
}

const kz::sim::ToolRegistrar kArgsTool("kzargs", &PrintArgs);

std::string Expected(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += kz::test::HexOf(a) + "\r\n";
    return out;
}

class ShellSim : public ::testing::Test {
protected:
    void SetUp() override {
        kz::sim::Machine::Reset();
        kz::sim::ClearCommandRecord();
    }
};

TEST_F(ShellSim, CmdLinesAreAnsweredByTheSimulatedMachine) {
    CommandResult three = Shell::Run("exit 3", 30);
    EXPECT_EQ(three.Code, 3);
    EXPECT_FALSE(three.Ok());
    EXPECT_EQ(Shell::Run("echo hola", 30), (CommandResult{0, "hola\r\n", ""}));
    EXPECT_EQ(Shell::Start("CMD.EXE", "/d /s /c \"echo hola\"", 30).Output, "hola\r\n");
    auto record = kz::sim::CommandRecord();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.front().program, "cmd");
}

std::string CmdLineFor(const std::vector<std::string>& args) {
    std::string line = "kzargs";
    for (const auto& a : args) line += " " + Q::CmdArg(a);
    return line;
}

TEST_F(ShellSim, HostileArgumentsSurviveCmdAndTheArgvSplit) {
    // Texts with a % are checked on their own below.
    std::vector<std::string> args;
    for (const auto& a : kz::test::HostileArguments())
        if (a.find('%') == std::string::npos) args.push_back(a);
    CommandResult r = Shell::Run(CmdLineFor(args), 30);
    ASSERT_EQ(r.Code, 0) << r.Output << r.Error;
    EXPECT_EQ(r.Output, Expected(args));
    // Started directly, without cmd, the plain argv quoting is enough.
    EXPECT_EQ(Shell::Start("kzargs.exe", Q::WinArgs(args), 30).Output, Expected(args));
    for (const auto& c : kz::sim::CommandRecord()) EXPECT_NE(c.program, "calc") << c.arguments;
}

TEST_F(ShellSim, LineBreaksNeverSplitAnArgumentThroughCmd) {
    std::vector<std::string> texts;
    std::string throughCmd, direct;
    for (const auto& c : kz::test::ControlArguments()) {
        texts.push_back(c.text);
        throughCmd += kz::test::HexOf(c.throughCmd) + "\r\n";
        direct += kz::test::HexOf(c.text) + "\r\n";
    }
    EXPECT_EQ(Shell::Run(CmdLineFor(texts), 30).Output, throughCmd);
    EXPECT_EQ(Shell::Start("kzargs.exe", Q::WinArgs(texts), 30).Output, direct);
    // A value name with a carriage return stays one argument before "/f".
    EXPECT_EQ(Shell::Run("kzargs /v " + Q::CmdArg("a\rb") + " /f", 30).Output, Expected({"/v", "a b", "/f"}));
}

TEST_F(ShellSim, ALineWithANulIsRefusedAndRunsNothing) {
    const std::string nul("a\0b", 3);
    CommandResult r = Shell::Run("kzargs " + Q::CmdArg(nul) + " /f", 30);
    EXPECT_EQ(r, (CommandResult{-1, "", "la línea de órdenes contiene un carácter nulo"}));
    EXPECT_EQ(Shell::Start("kzargs.exe", Q::WinArg(nul), 30).Code, -1);
    EXPECT_TRUE(kz::sim::CommandRecord().empty());
}

TEST_F(ShellSim, PercentSignsSurviveCmdUnexpanded) {
    // CmdEscape writes a % as "%%cd:~,%", which real cmd.exe reads back as a
    // lone % (an empty cut of %cd%); the simulated cmd must know the cut.
    EXPECT_EQ(Shell::Run("kzargs [%cd:~,%]", 30).Output, kz::test::HexOf("[]") + "\r\n");
    std::vector<std::string> args = {"%PATH%", "50% %OS% %% %cd:~,%", "%", "%%", "a%b"};
    EXPECT_EQ(Shell::Run(CmdLineFor(args), 30).Output, Expected(args));
}

TEST_F(ShellSim, PowerShellScriptsArriveDecoded) {
    std::string seen;
    kz::sim::RegisterScript("KzMarcadorDePrueba", [&](const std::string& script, kz::sim::ToolContext&) {
        seen = script;
        return kz::sim::CommandOutput{0, "ok\r\n", ""};
    });
    const std::string script = "# KzMarcadorDePrueba\r\nWrite-Output " + Q::PsLiteral("'; Remove-Item ‘x’ ñ");
    CommandResult r = Shell::PowerShell(script, 30);
    EXPECT_EQ(r, (CommandResult{0, "ok\r\n", ""}));
    EXPECT_EQ(seen, script);
}

// PowerShell prints in the OEM code page unless the script says otherwise;
// the program reads it as UTF-8, so its own scripts carry the prelude.
TEST_F(ShellSim, PowerShellOutputKeepsItsAccentsOnlyWithThePrelude) {
    std::string seen;
    kz::sim::RegisterScript("Get-KzDescripcion", [&](const std::string& script, kz::sim::ToolContext&) {
        seen = script;
        return kz::sim::CommandOutput{0, "Descripción: Sí\r\n", "Año\r\n"};
    });
    EXPECT_EQ(Shell::PowerShell("Get-KzDescripcion", 30), (CommandResult{0, "Descripción: Sí\r\n", "Año\r\n"}));
    EXPECT_EQ(seen, "Get-KzDescripcion");  // the handler never sees the prelude

    const std::string bare = "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " +
                             Shell::EncodeScript("Get-KzDescripcion");
    EXPECT_EQ(kz::sim::Run("powershell.exe", bare).out, "Descripci\xA2n: S\xA1\r\n");  // code page 850
    EXPECT_EQ(Shell::Start("powershell.exe", bare, 30).Output, "Descripci\uFFFDn: S\uFFFD\r\n");
}

TEST_F(ShellSim, SetStartRunsScWithSeparateArguments) {
    const char* key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\KzPrueba";
    kz::sim::registry::SetValue(key, "Type", kz::sim::RegData::Dword(0x10));
    kz::sim::registry::SetValue(key, "Start", kz::sim::RegData::Dword(2));
    kz::sim::Machine::Write([](kz::JsonValue& doc) { doc["services_runtime"]["KzPrueba"] = "running"; });

    EXPECT_TRUE(kz::Services::SetStart("KzPrueba", "disabled"));
    EXPECT_EQ(kz::sim::registry::GetValue(key, "Start"), kz::sim::RegData::Dword(4));
    EXPECT_EQ(kz::sim::Machine::Read([](const kz::JsonValue& doc) { return doc["services_runtime"]["KzPrueba"]; }),
              "stopped");
    auto record = kz::sim::CommandRecord();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].program, "sc");
    EXPECT_EQ(record[0].arguments, "config KzPrueba start= disabled");
    EXPECT_EQ(record[1].program, "sc");
    EXPECT_EQ(record[1].arguments, "stop KzPrueba");

    // Stopping a service that no longer runs is no failure of SetStart.
    EXPECT_TRUE(kz::Services::SetStart("KzPrueba", "disabled"));
    EXPECT_TRUE(kz::Services::SetStart("KzPrueba", "delayed-auto"));
    EXPECT_EQ(kz::sim::registry::GetValue(key, "DelayedAutostart"), kz::sim::RegData::Dword(1));
}

TEST_F(ShellSim, SetStartOfAnUnknownServiceFailsAndRunsNothingElse) {
    EXPECT_FALSE(kz::Services::SetStart("a & calc", "demand"));
    auto record = kz::sim::CommandRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].program, "sc");
    EXPECT_EQ(record[0].exitCode, 1060);
    EXPECT_EQ(kz::sim::SplitArgs(record[0].arguments),
              (std::vector<std::string>{"config", "a & calc", "start=", "demand"}));
}

TEST_F(ShellSim, SetStartRefusesBadInputWithoutRunningAnything) {
    EXPECT_FALSE(kz::Services::SetStart("x\" & calc & \"", "auto"));
    EXPECT_FALSE(kz::Services::SetStart("wuauserv", "auto & calc"));
    EXPECT_FALSE(kz::Services::SetStart("", "demand"));
    EXPECT_TRUE(kz::sim::CommandRecord().empty());
}

TEST_F(ShellSim, RealProgramsStillRunAsProcesses) {
    CommandResult r = Shell::Start("/bin/sh", "-c \"echo real; exit 4\"", 30);
    EXPECT_EQ(r, (CommandResult{4, "real\n", ""}));
    // A program the shell finds on the PATH.
    EXPECT_EQ(Shell::Start("sh", "-c \"printf %s hola\"", 30).Output, "hola");
}

TEST_F(ShellSim, NativeFactsComeFromTheMachine) {
    EXPECT_EQ(kz::Native::GetOEMCP(), 850u);
    kz::sim::Machine::Write([](kz::JsonValue& doc) { doc["oem_codepage"] = 437; });
    EXPECT_EQ(kz::Native::GetOEMCP(), 437u);
    EXPECT_TRUE(kz::Elevation::IsAdmin());
    kz::sim::Machine::Write([](kz::JsonValue& doc) { doc["system"]["is_admin"] = false; });
    EXPECT_FALSE(kz::Elevation::IsAdmin());
}

}  // namespace
