// The interpreter's operations that need a Windows machine behind them:
// the per-adapter registry kinds, the NetBIOS script, scheduled tasks,
// services and commands, run against a fresh simulated machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/catalog_run.h"
#include "core/platform/registry.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::Hive;
using kz::JsonValue;
using kz::Outcome;
using kz::RegValue;
namespace Catalog = kz::Catalog;
namespace Reg = kz::Reg;
namespace registry = kz::sim::registry;

// Writes each operation as JSON, turns it into the interpreter's typed form, runs it, and then
// judges it by its outcome and usually by what the simulated machine holds afterwards: registry
// values, task entries or recorded command lines. The fixture's machine is the state the steps of
// a case share: rights, data and the command log carry over from one step to the next, so their
// order matters. The adapters and the task named here are expected on a fresh machine, since no
// case creates them.
const std::string kInterfaces = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
// The adapter listing is compared in order, with this GUID ahead of the Wi-Fi one, so a changed
// identifier may also change the order to expect.
const std::string kEthernet = "{6c1b5e2a-9f3d-4e8b-a1c7-2d4f6e8a0b13}";
const std::string kWifi = "{b47e9d21-3a6c-48f5-9e0b-7c2d1f4a5e86}";
// Ends in "Tcpip_" and not in a separator, because the GUID is appended directly: the key is
// "...\Tcpip_{6c1b...}". Keys under kInterfaces need a backslash put in between.
const std::string kNetBt = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\NetBT\\Parameters\\Interfaces\\Tcpip_";
// Serves both as the task name given to schtasks and as one step of a "/tasks/<path>/enabled"
// lookup. That works because the path has backslashes only; a forward slash would split the step
// in two.
const std::string kAppraiser = "\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser";

// The callers pass raw string literals, so a doubled backslash reaches the parser as two
// characters and JSON reads it as one.
JsonValue Parse(const char* text) {
    return JsonValue::parse(text);
}

// The interpreter runs operations in typed form, as the catalog loader makes
// them; the cases are written in the documents' JSON.
[[maybe_unused]] Outcome RunList(const JsonValue& list) {
    return Catalog::Run(kz::ToOperations(list));
}
[[maybe_unused]] Outcome RunOp(const JsonValue& op) {
    return Catalog::RunOp(kz::Operation::From(op));
}
// Takes a list, so a single check is still written as an array of one, whereas RunOp takes the
// bare object.
[[maybe_unused]] bool RunCheck(const JsonValue& list) {
    return Catalog::RunCheck(kz::ToOperations(list));
}
[[maybe_unused]] bool CheckOp(const JsonValue& check) {
    return Catalog::CheckOp(kz::Operation::From(check));
}
[[maybe_unused]] JsonValue ValueOf(const JsonValue& op) {
    return Catalog::ValueOf(kz::Operation::From(op));
}

// Reads the simulated registry directly, so a write is confirmed without going through the
// interpreter that made it. An empty result means the value is missing; a caller that dereferences
// it relies on the value being there.
std::optional<kz::sim::RegData> Value(const std::string& key, const std::string& name) {
    return registry::GetValue(key, name);
}

class CatalogRunSim : public testing::Test {
protected:
    // The setting lives in the machine and holds for all later steps of the case until it is
    // switched back.
    void SetAdmin(bool admin) { machine_.Set("/system/is_admin", admin); }
    // Returns the log as it stands at the call, so a list kept from earlier does not show commands
    // run since; call it again after each new operation.
    std::vector<kz::sim::RecordedCommand> Commands() const { return machine_.Commands(); }
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(CatalogRunSim, InterfacesListsTheAdapterKeys) {
    // A sub-key that is not a GUID is no adapter.
    ASSERT_EQ(registry::CreateKey(kInterfaces + "\\Loopback"), kz::sim::RegStatus::Ok);
    const std::vector<std::string> keys = Catalog::Interfaces();
    // Built on the interpreter's own constant and not on kInterfaces, so the paths are compared in
    // the spelling the interpreter returns.
    const std::string base = std::string(Catalog::kInterfacesKey) + "\\";
    EXPECT_EQ(keys, (std::vector<std::string>{base + kEthernet, base + kWifi}));

    // With the parent key gone the listing must come back empty and not fail.
    ASSERT_EQ(registry::DeleteKey(kInterfaces, kz::sim::RegView::Bit64, true), kz::sim::RegStatus::Ok);
    EXPECT_TRUE(Catalog::Interfaces().empty());
}

TEST_F(CatalogRunSim, InterfaceValuesGoToEveryAdapter) {
    const JsonValue set = Parse(R"({"k": "reg_set_iface", "name": "TCPNoDelay", "type": "DWORD", "value": 1})");
    const JsonValue del = Parse(R"({"k": "reg_del_iface", "name": "TCPNoDelay"})");
    const JsonValue check = Parse(R"([{"k": "reg_eq_iface", "name": "TCPNoDelay", "value": 1}])");

    // Shows that the value is not in force to begin with, so the true reading after the write is
    // due to the write.
    EXPECT_FALSE(RunCheck(check));
    EXPECT_EQ(RunOp(set), Outcome::Ok);
    for (const std::string& guid : {kEthernet, kWifi}) {
        auto v = Value(kInterfaces + "\\" + guid, "TCPNoDelay");
        ASSERT_TRUE(v) << guid;
        EXPECT_EQ(v->number, 1u);
    }
    EXPECT_TRUE(RunCheck(check));

    // One adapter without the value: not in force.
    ASSERT_EQ(registry::DeleteValue(kInterfaces + "\\" + kWifi, "TCPNoDelay"), kz::sim::RegStatus::Ok);
    EXPECT_FALSE(RunCheck(check));

    // The Wi-Fi adapter has already lost the value here, so the Ok also shows that deleting a
    // value that is missing on one adapter is no failure.
    EXPECT_EQ(RunOp(del), Outcome::Ok);
    EXPECT_FALSE(Value(kInterfaces + "\\" + kEthernet, "TCPNoDelay"));
    // A check without "value" expects the name to be absent, and it holds now that neither adapter
    // has it.
    EXPECT_TRUE(RunCheck(Parse(R"([{"k": "reg_eq_iface", "name": "TCPNoDelay"}])")));
}

TEST_F(CatalogRunSim, InterfaceWritesReportWhetherTheyTook) {
    // Without administrator rights no adapter key can be written: failed,
    // not ok as if something had changed.
    SetAdmin(false);
    EXPECT_EQ(RunOp(Parse(R"({"k": "reg_set_iface", "name": "TcpAckFrequency", "type": "DWORD", "value": 1})")),
              Outcome::Failed);
    EXPECT_FALSE(Value(kInterfaces + "\\" + kEthernet, "TcpAckFrequency"));
    // Rights come back so that the value really gets written; otherwise the refused delete below
    // would have nothing to leave in place.
    SetAdmin(true);
    ASSERT_EQ(RunOp(Parse(R"({"k": "reg_set_iface", "name": "TcpAckFrequency", "type": "DWORD", "value": 1})")),
              Outcome::Ok);
    SetAdmin(false);
    EXPECT_EQ(RunOp(Parse(R"({"k": "reg_del_iface", "name": "TcpAckFrequency"})")), Outcome::Failed);
    EXPECT_TRUE(Value(kInterfaces + "\\" + kEthernet, "TcpAckFrequency"));
    SetAdmin(true);

    // A value that does not convert fails on every adapter.
    EXPECT_EQ(RunOp(Parse(R"({"k": "reg_set_iface", "name": "TCPNoDelay", "type": "DWORD", "value": "x"})")),
              Outcome::Failed);
}

TEST_F(CatalogRunSim, NoAdapterKeyIsOkWithNothingWritten) {
    ASSERT_EQ(registry::DeleteKey(kInterfaces, kz::sim::RegView::Bit64, true), kz::sim::RegStatus::Ok);
    // The parent key exists again, but its only sub-key is not a GUID, so there is still no
    // adapter to write to.
    ASSERT_EQ(registry::CreateKey(kInterfaces + "\\Loopback"), kz::sim::RegStatus::Ok);
    // Taken after the set-up, so that the removed adapters and the Loopback key belong to the
    // baseline and only the two operations can cause a difference.
    const JsonValue before = machine_.Get("/registry");
    EXPECT_EQ(RunOp(Parse(R"({"k": "reg_set_iface", "name": "TCPNoDelay", "type": "DWORD", "value": 1})")),
              Outcome::Ok);
    EXPECT_EQ(RunOp(Parse(R"({"k": "reg_del_iface", "name": "TCPNoDelay"})")), Outcome::Ok);
    EXPECT_EQ(machine_.Get("/registry"), before);
    // With no adapter the check is false, although the same check is true when adapters exist and
    // lack the value: an empty list does not count as in force.
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "reg_eq_iface", "name": "TCPNoDelay"}])")));
}

TEST_F(CatalogRunSim, NetbiosRunsOneScriptOverTheConnectedAdapters) {
    EXPECT_EQ(RunOp(Parse(R"({"k": "netbios", "value": 2})")), Outcome::Ok);
    const auto commands = Commands();
    // One command in all, not one per adapter: the script itself picks out the adapters. The
    // assertion also guards the indexing below.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].program, "powershell");
    EXPECT_EQ(commands[0].script, Catalog::NetbiosScript(2));
    EXPECT_TRUE(commands[0].script.ends_with("TcpipNetbiosOptions=2} | Out-Null"));

    // The Ethernet adapter is connected, the Wi-Fi adapter is not (and so is
    // not IP-enabled): only the first one changes.
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 2u);
    EXPECT_EQ(Value(kNetBt + kWifi, "NetbiosOptions")->number, 0u);

    // Starts from the 2 written above, so reading 0 proves that this run changed the option.
    EXPECT_EQ(RunOp(Parse(R"({"k": "netbios", "value": 0})")), Outcome::Ok);
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 0u);

    // The number is cut to an integer; a missing one is 0.
    EXPECT_EQ(RunOp(Parse(R"({"k": "netbios", "value": 2.7})")), Outcome::Ok);
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 2u);
    // The option stands at 2 from the step before, so the 0 read next comes from the missing
    // number and is not a leftover.
    EXPECT_EQ(RunOp(Parse(R"({"k": "netbios"})")), Outcome::Ok);
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 0u);
    EXPECT_EQ(Commands().back().script, Catalog::NetbiosScript(0));

    // A 32-bit value keeps its bits: WMI gets 4294967295, not 2147483647.
    EXPECT_EQ(RunOp(Parse(R"({"k": "netbios", "value": 4294967295})")), Outcome::Ok);
    EXPECT_TRUE(Commands().back().script.ends_with("TcpipNetbiosOptions=4294967295} | Out-Null"))
        << Commands().back().script;
}

TEST_F(CatalogRunSim, NetbiosWithoutAdministratorRightsFails) {
    SetAdmin(false);
    EXPECT_EQ(RunOp(Parse(R"({"k": "netbios", "value": 2})")), Outcome::Failed);
    // The option is 0 on a fresh machine, so a write of 2 that got through in spite of the failure
    // would show here.
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 0u);
}

TEST_F(CatalogRunSim, TasksAreDisabledAndEnabledThroughSchtasks) {
    // Built from C++ values and not parsed from text, because the task path holds single
    // backslashes that would need escaping inside JSON text.
    JsonValue disable{{"k", "task_disable"}, {"task", kAppraiser}};
    JsonValue enable{{"k", "task_enable"}, {"task", kAppraiser}};
    // array() states that this is a list of one check; nested braces alone can be taken for an
    // object.
    JsonValue check = JsonValue::array({JsonValue{{"k", "task_disabled"}, {"task", kAppraiser}}});

    EXPECT_FALSE(RunCheck(check));
    EXPECT_EQ(RunOp(disable), Outcome::Ok);
    EXPECT_EQ(machine_.Get("/tasks/" + kAppraiser + "/enabled"), JsonValue(false));
    EXPECT_TRUE(RunCheck(check));
    EXPECT_EQ(RunOp(enable), Outcome::Ok);
    EXPECT_FALSE(RunCheck(check));

    // schtasks itself, no command interpreter in between.
    bool sawSchtasks = false;
    for (const auto& c : Commands()) {
        EXPECT_NE(c.program, "cmd") << c.arguments;
        // The path has spaces, so the exact text expected includes the quotes that keep it a
        // single argument.
        if (c.program == "schtasks" && c.arguments == "/Change /TN \"" + kAppraiser + "\" /Disable") sawSchtasks = true;
    }
    EXPECT_TRUE(sawSchtasks);
}

// A task path reaches schtasks as it stands: nothing in it is expanded or
// read by cmd (%CD% would become the working folder, a caret would vanish).
TEST_F(CatalogRunSim, ATaskPathWithCmdCharactersIsTakenLiterally) {
    const std::string task = "\\Korvane\\Prueba %CD% ^ & 100%";
    machine_.Set(
        "/tasks/" + task,
        JsonValue{
            {"enabled", true}, {"author", "Prueba"}, {"last_result", 0}, {"next_run", "N/D"}, {"description", ""}});
    // Confirms that the lookup finds the task just added under its unusual name, before the later
    // readings rely on it.
    ASSERT_EQ(machine_.Get("/tasks/" + task + "/enabled"), JsonValue(true));
    EXPECT_EQ(RunOp(JsonValue{{"k", "task_disable"}, {"task", task}}), Outcome::Ok);
    EXPECT_EQ(machine_.Get("/tasks/" + task + "/enabled"), JsonValue(false));
    EXPECT_TRUE(RunCheck(JsonValue::array({JsonValue{{"k", "task_disabled"}, {"task", task}}})));
    EXPECT_EQ(RunOp(JsonValue{{"k", "task_enable"}, {"task", task}}), Outcome::Ok);
    EXPECT_EQ(machine_.Get("/tasks/" + task + "/enabled"), JsonValue(true));
}

TEST_F(CatalogRunSim, DisablingATaskThatDoesNotExistFails) {
    EXPECT_EQ(RunOp(Parse(R"({"k": "task_disable", "task": "\\Microsoft\\Windows\\NoExiste\\Tarea"})")),
              Outcome::Failed);
    // A task that does not exist does not count as disabled, so a failed disable cannot read as in
    // force.
    EXPECT_FALSE(RunCheck(Parse(R"([{"k": "task_disabled", "task": "\\Microsoft\\Windows\\NoExiste\\Tarea"}])")));
}

TEST_F(CatalogRunSim, ServiceStartModes) {
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\PcaSvc";
    EXPECT_EQ(RunOp(Parse(R"({"k": "svc", "name": "PcaSvc", "mode": "disabled"})")), Outcome::Ok);
    // Windows stores the start mode as a number: 4 is disabled and 2 is automatic.
    EXPECT_EQ(Value(key, "Start")->number, 4u);
    EXPECT_EQ(RunOp(Parse(R"({"k": "svc", "name": "PcaSvc", "mode": "auto"})")), Outcome::Ok);
    EXPECT_EQ(Value(key, "Start")->number, 2u);
    EXPECT_EQ(RunOp(Parse(R"({"k": "svc", "name": "NoExisteSvc", "mode": "disabled"})")), Outcome::Failed);
}

TEST_F(CatalogRunSim, EachOperationKindHasItsTimeOut) {
    struct Case {
        const char* op;
        const char* program;  // the first command the operation runs
        int timeoutSeconds;
    };
    // "ver" is built into the command interpreter, so "cmd" is the program expected for it. An
    // operation may run several commands: the program is compared for the first one only, the
    // time-out for each.
    const Case cases[] = {
        {R"({"k": "run", "cmd": "ver"})", "cmd", 180},
        {R"({"k": "netbios", "value": 2})", "powershell", 60},
        {R"({"k": "svc", "name": "PcaSvc", "mode": "disabled"})", "sc", 180},
    };
    for (const Case& c : cases) {
        // Without this the log would still begin with the previous case's commands, and front()
        // would look at the wrong one.
        machine_.ClearCommands();
        EXPECT_EQ(Catalog::RunOp(kz::Operation::From(JsonValue::parse(c.op))), Outcome::Ok) << c.op;
        const auto commands = Commands();
        ASSERT_FALSE(commands.empty()) << c.op;
        EXPECT_EQ(commands.front().program, c.program) << c.op;
        for (const auto& cmd : commands) EXPECT_EQ(cmd.timeoutSeconds, c.timeoutSeconds) << c.op << ": " << cmd.program;
    }
    // Scheduled tasks, however they are started.
    machine_.ClearCommands();
    EXPECT_EQ(Catalog::RunOp(kz::Operation::From(JsonValue{{"k", "task_disable"}, {"task", kAppraiser}})), Outcome::Ok);
    // An empty log would let the loop below pass without having checked anything.
    ASSERT_FALSE(Commands().empty());
    for (const auto& cmd : Commands()) EXPECT_EQ(cmd.timeoutSeconds, 30) << cmd.program << " " << cmd.arguments;
}

TEST_F(CatalogRunSim, UnknownCommandsFail) {
    EXPECT_EQ(RunOp(Parse(R"({"k": "run", "cmd": "herramienta-que-no-existe /x"})")), Outcome::Failed);
    const auto commands = Commands();
    ASSERT_FALSE(commands.empty());
    // 9009 is the code cmd gives for a command it cannot find; the interpreter has to turn it into
    // Failed.
    EXPECT_EQ(commands.back().exitCode, 9009);
}

TEST_F(CatalogRunSim, SavedValueRoundTripThroughTheInterpreter) {
    const JsonValue apply = Parse(R"({"k": "saved_dword_apply", "tid": "prueba_saved", "hive": "HKLM",
        "path": "SYSTEM\\CurrentControlSet\\Control\\PruebaCatalogo", "name": "Valor", "value": 5})");
    // Shares its "tid" with the apply, which ties it to the original saved there. Its value
    // differs on purpose from the 5 applied: the name did not exist before, so the revert must
    // remove it and not write 9.
    const JsonValue revert = Parse(R"({"k": "saved_dword_revert", "tid": "prueba_saved", "hive": "HKLM",
        "path": "SYSTEM\\CurrentControlSet\\Control\\PruebaCatalogo", "name": "Valor", "value": 9})");
    EXPECT_EQ(RunOp(apply), Outcome::Ok);
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\PruebaCatalogo", "Valor"),
              RegValue(std::int64_t{5}));
    EXPECT_EQ(RunOp(revert), Outcome::Ok);
    EXPECT_FALSE(Reg::Get(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\PruebaCatalogo", "Valor"));
    // The slot is gone: a second revert has nothing to put back.
    EXPECT_EQ(RunOp(revert), Outcome::Failed);
}

TEST_F(CatalogRunSim, AcSettingCheckReadsTheActiveScheme) {
    // Minimum processor state: 5 % in Balanced, 100 % in High performance.
    const char* apply =
        R"({"k": "ac_setting_apply", "tid": "prueba_ac", "subgroup": "54533251-82be-4824-96c1-47b60b740d00",
        "setting": "893dee8e-2bef-41e0-89c6-b55d0929964c", "value": 50})";
    const char* revert =
        R"({"k": "ac_setting_revert", "tid": "prueba_ac", "subgroup": "54533251-82be-4824-96c1-47b60b740d00",
        "setting": "893dee8e-2bef-41e0-89c6-b55d0929964c"})";
    // Reads the same setting that the apply changes, and only the expected number varies, so each
    // call asks what the scheme active at that moment holds.
    auto check = [](int value) {
        JsonValue c{{"k", "ac_setting_check"},
                    {"subgroup", "54533251-82be-4824-96c1-47b60b740d00"},
                    {"setting", "893dee8e-2bef-41e0-89c6-b55d0929964c"},
                    {"value", value}};
        return RunCheck(JsonValue::array({c}));
    };
    EXPECT_TRUE(check(5));
    ASSERT_EQ(RunOp(Parse(apply)), Outcome::Ok);
    EXPECT_TRUE(check(50));
    EXPECT_FALSE(check(5));

    // SCHEME_MIN is powercfg's alias for High performance (minimum power saving). The apply
    // changed Balanced only, so the check now reads 100 and not 50.
    ASSERT_EQ(RunOp(Parse(R"({"k": "run", "cmd": "powercfg -setactive SCHEME_MIN"})")), Outcome::Ok);
    EXPECT_FALSE(check(50));
    EXPECT_TRUE(check(100));
    ASSERT_EQ(RunOp(Parse(R"({"k": "run", "cmd": "powercfg -setactive SCHEME_BALANCED"})")), Outcome::Ok);
    // The 50 is still stored in Balanced: switching schemes changes which one is read, not what
    // they hold.
    EXPECT_TRUE(check(50));

    // The revert names no value, yet the setting must return to the 5 it had before the apply.
    EXPECT_EQ(RunOp(Parse(revert)), Outcome::Ok);
    EXPECT_TRUE(check(5));
}

// An AC index written as an unsigned 32-bit number reaches powercfg with its
// bits (0xFFFFFFFF), and the check of the same number reads it back.
TEST_F(CatalogRunSim, AnAcSettingAbove2To31KeepsItsBits) {
    JsonValue apply{{"k", "ac_setting_apply"},
                    {"tid", "prueba_ac32"},
                    {"subgroup", "54533251-82be-4824-96c1-47b60b740d00"},
                    {"setting", "893dee8e-2bef-41e0-89c6-b55d0929964c"},
                    {"value", 4294967295LL}};
    // Copied from the apply so that both carry the same number; only the kind is changed.
    JsonValue check = apply;
    check["k"] = "ac_setting_check";
    ASSERT_EQ(RunOp(apply), Outcome::Ok);
    bool sawBits = false;
    for (const auto& c : Commands()) {
        // The space before the number makes it match as the whole last argument. An index cut to a
        // signed 32-bit number would appear as -1 or 2147483647 and leave the flag false.
        if (c.program == "powercfg" && c.arguments.starts_with("/setacvalueindex") &&
            c.arguments.ends_with(" 4294967295"))
            sawBits = true;
    }
    EXPECT_TRUE(sawBits);
    EXPECT_TRUE(RunCheck(JsonValue::array({check})));
    JsonValue revert = apply;
    revert["k"] = "ac_setting_revert";
    EXPECT_EQ(RunOp(revert), Outcome::Ok);
}

}  // namespace
