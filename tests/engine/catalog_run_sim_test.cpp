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

const std::string kInterfaces = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
const std::string kEthernet = "{6c1b5e2a-9f3d-4e8b-a1c7-2d4f6e8a0b13}";
const std::string kWifi = "{b47e9d21-3a6c-48f5-9e0b-7c2d1f4a5e86}";
const std::string kNetBt = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\NetBT\\Parameters\\Interfaces\\Tcpip_";
const std::string kAppraiser = "\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser";

JsonValue Parse(const char* text) {
    return JsonValue::parse(text);
}

std::optional<kz::sim::RegData> Value(const std::string& key, const std::string& name) {
    return registry::GetValue(key, name);
}

class CatalogRunSim : public testing::Test {
protected:
    void SetAdmin(bool admin) { machine_.Set("/system/is_admin", admin); }
    std::vector<kz::sim::RecordedCommand> Commands() const { return machine_.Commands(); }
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(CatalogRunSim, InterfacesListsTheAdapterKeys) {
    // A sub-key that is not a GUID is no adapter.
    ASSERT_EQ(registry::CreateKey(kInterfaces + "\\Loopback"), kz::sim::RegStatus::Ok);
    const std::vector<std::string> keys = Catalog::Interfaces();
    const std::string base = std::string(Catalog::kInterfacesKey) + "\\";
    EXPECT_EQ(keys, (std::vector<std::string>{base + kEthernet, base + kWifi}));

    ASSERT_EQ(registry::DeleteKey(kInterfaces, kz::sim::RegView::Bit64, true), kz::sim::RegStatus::Ok);
    EXPECT_TRUE(Catalog::Interfaces().empty());
}

TEST_F(CatalogRunSim, InterfaceValuesGoToEveryAdapter) {
    const JsonValue set = Parse(R"({"k": "reg_set_iface", "name": "TCPNoDelay", "type": "DWORD", "value": 1})");
    const JsonValue del = Parse(R"({"k": "reg_del_iface", "name": "TCPNoDelay"})");
    const JsonValue check = Parse(R"([{"k": "reg_eq_iface", "name": "TCPNoDelay", "value": 1}])");

    EXPECT_FALSE(Catalog::RunCheck(check));
    EXPECT_EQ(Catalog::RunOp(set), Outcome::Ok);
    for (const std::string& guid : {kEthernet, kWifi}) {
        auto v = Value(kInterfaces + "\\" + guid, "TCPNoDelay");
        ASSERT_TRUE(v) << guid;
        EXPECT_EQ(v->number, 1u);
    }
    EXPECT_TRUE(Catalog::RunCheck(check));

    // One adapter without the value: not in force.
    ASSERT_EQ(registry::DeleteValue(kInterfaces + "\\" + kWifi, "TCPNoDelay"), kz::sim::RegStatus::Ok);
    EXPECT_FALSE(Catalog::RunCheck(check));

    EXPECT_EQ(Catalog::RunOp(del), Outcome::Ok);
    EXPECT_FALSE(Value(kInterfaces + "\\" + kEthernet, "TCPNoDelay"));
    EXPECT_TRUE(Catalog::RunCheck(Parse(R"([{"k": "reg_eq_iface", "name": "TCPNoDelay"}])")));
}

TEST_F(CatalogRunSim, InterfaceWritesReportWhetherTheyTook) {
    // Without administrator rights no adapter key can be written: failed,
    // not ok as if something had changed.
    SetAdmin(false);
    EXPECT_EQ(
        Catalog::RunOp(Parse(R"({"k": "reg_set_iface", "name": "TcpAckFrequency", "type": "DWORD", "value": 1})")),
        Outcome::Failed);
    EXPECT_FALSE(Value(kInterfaces + "\\" + kEthernet, "TcpAckFrequency"));
    SetAdmin(true);
    ASSERT_EQ(
        Catalog::RunOp(Parse(R"({"k": "reg_set_iface", "name": "TcpAckFrequency", "type": "DWORD", "value": 1})")),
        Outcome::Ok);
    SetAdmin(false);
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "reg_del_iface", "name": "TcpAckFrequency"})")), Outcome::Failed);
    EXPECT_TRUE(Value(kInterfaces + "\\" + kEthernet, "TcpAckFrequency"));
    SetAdmin(true);

    // A value that does not convert fails on every adapter.
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "reg_set_iface", "name": "TCPNoDelay", "type": "DWORD", "value": "x"})")),
              Outcome::Failed);
}

TEST_F(CatalogRunSim, NoAdapterKeyIsOkWithNothingWritten) {
    ASSERT_EQ(registry::DeleteKey(kInterfaces, kz::sim::RegView::Bit64, true), kz::sim::RegStatus::Ok);
    ASSERT_EQ(registry::CreateKey(kInterfaces + "\\Loopback"), kz::sim::RegStatus::Ok);
    const JsonValue before = machine_.Get("/registry");
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "reg_set_iface", "name": "TCPNoDelay", "type": "DWORD", "value": 1})")),
              Outcome::Ok);
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "reg_del_iface", "name": "TCPNoDelay"})")), Outcome::Ok);
    EXPECT_EQ(machine_.Get("/registry"), before);
    EXPECT_FALSE(Catalog::RunCheck(Parse(R"([{"k": "reg_eq_iface", "name": "TCPNoDelay"}])")));
}

TEST_F(CatalogRunSim, NetbiosRunsOneScriptOverTheConnectedAdapters) {
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "netbios", "value": 2})")), Outcome::Ok);
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].program, "powershell");
    EXPECT_EQ(commands[0].script, Catalog::NetbiosScript(2));
    EXPECT_TRUE(commands[0].script.ends_with("TcpipNetbiosOptions=2} | Out-Null"));

    // The Ethernet adapter is connected, the Wi-Fi adapter is not (and so is
    // not IP-enabled): only the first one changes.
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 2u);
    EXPECT_EQ(Value(kNetBt + kWifi, "NetbiosOptions")->number, 0u);

    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "netbios", "value": 0})")), Outcome::Ok);
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 0u);

    // The number is cut to an integer; a missing one is 0.
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "netbios", "value": 2.7})")), Outcome::Ok);
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 2u);
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "netbios"})")), Outcome::Ok);
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 0u);
    EXPECT_EQ(Commands().back().script, Catalog::NetbiosScript(0));
}

TEST_F(CatalogRunSim, NetbiosWithoutAdministratorRightsFails) {
    SetAdmin(false);
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "netbios", "value": 2})")), Outcome::Failed);
    EXPECT_EQ(Value(kNetBt + kEthernet, "NetbiosOptions")->number, 0u);
}

TEST_F(CatalogRunSim, TasksAreDisabledAndEnabledThroughSchtasks) {
    JsonValue disable{{"k", "task_disable"}, {"task", kAppraiser}};
    JsonValue enable{{"k", "task_enable"}, {"task", kAppraiser}};
    JsonValue check = JsonValue::array({JsonValue{{"k", "task_disabled"}, {"task", kAppraiser}}});

    EXPECT_FALSE(Catalog::RunCheck(check));
    EXPECT_EQ(Catalog::RunOp(disable), Outcome::Ok);
    EXPECT_EQ(machine_.Get("/tasks/" + kAppraiser + "/enabled"), JsonValue(false));
    EXPECT_TRUE(Catalog::RunCheck(check));
    EXPECT_EQ(Catalog::RunOp(enable), Outcome::Ok);
    EXPECT_FALSE(Catalog::RunCheck(check));

    bool sawLine = false;
    for (const auto& c : Commands()) {
        if (c.program == "cmd" &&
            c.arguments.find("schtasks /Change /TN \"" + kAppraiser + "\" /Disable") != std::string::npos)
            sawLine = true;
    }
    EXPECT_TRUE(sawLine);
}

TEST_F(CatalogRunSim, DisablingATaskThatDoesNotExistFails) {
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "task_disable", "task": "\\Microsoft\\Windows\\NoExiste\\Tarea"})")),
              Outcome::Failed);
    EXPECT_FALSE(
        Catalog::RunCheck(Parse(R"([{"k": "task_disabled", "task": "\\Microsoft\\Windows\\NoExiste\\Tarea"}])")));
}

TEST_F(CatalogRunSim, ServiceStartModes) {
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\PcaSvc";
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "svc", "name": "PcaSvc", "mode": "disabled"})")), Outcome::Ok);
    EXPECT_EQ(Value(key, "Start")->number, 4u);
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "svc", "name": "PcaSvc", "mode": "auto"})")), Outcome::Ok);
    EXPECT_EQ(Value(key, "Start")->number, 2u);
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "svc", "name": "NoExisteSvc", "mode": "disabled"})")), Outcome::Failed);
}

TEST_F(CatalogRunSim, EachOperationKindHasItsTimeOut) {
    struct Case {
        const char* op;
        const char* program;  // the first command the operation runs
        int timeoutSeconds;
    };
    const Case cases[] = {
        {R"({"k": "run", "cmd": "ver"})", "cmd", 180},
        {R"({"k": "netbios", "value": 2})", "powershell", 60},
        {R"({"k": "svc", "name": "PcaSvc", "mode": "disabled"})", "sc", 180},
    };
    for (const Case& c : cases) {
        machine_.ClearCommands();
        EXPECT_EQ(Catalog::RunOp(JsonValue::parse(c.op)), Outcome::Ok) << c.op;
        const auto commands = Commands();
        ASSERT_FALSE(commands.empty()) << c.op;
        EXPECT_EQ(commands.front().program, c.program) << c.op;
        for (const auto& cmd : commands) EXPECT_EQ(cmd.timeoutSeconds, c.timeoutSeconds) << c.op << ": " << cmd.program;
    }
    // Scheduled tasks, however they are started.
    machine_.ClearCommands();
    EXPECT_EQ(Catalog::RunOp(JsonValue{{"k", "task_disable"}, {"task", kAppraiser}}), Outcome::Ok);
    ASSERT_FALSE(Commands().empty());
    for (const auto& cmd : Commands()) EXPECT_EQ(cmd.timeoutSeconds, 30) << cmd.program << " " << cmd.arguments;
}

TEST_F(CatalogRunSim, UnknownCommandsFail) {
    EXPECT_EQ(Catalog::RunOp(Parse(R"({"k": "run", "cmd": "herramienta-que-no-existe /x"})")), Outcome::Failed);
    const auto commands = Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().exitCode, 9009);
}

TEST_F(CatalogRunSim, SavedValueRoundTripThroughTheInterpreter) {
    const JsonValue apply = Parse(R"({"k": "saved_dword_apply", "tid": "prueba_saved", "hive": "HKLM",
        "path": "SYSTEM\\CurrentControlSet\\Control\\PruebaCatalogo", "name": "Valor", "value": 5})");
    const JsonValue revert = Parse(R"({"k": "saved_dword_revert", "tid": "prueba_saved", "hive": "HKLM",
        "path": "SYSTEM\\CurrentControlSet\\Control\\PruebaCatalogo", "name": "Valor", "value": 9})");
    EXPECT_EQ(Catalog::RunOp(apply), Outcome::Ok);
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\PruebaCatalogo", "Valor"),
              RegValue(std::int64_t{5}));
    EXPECT_EQ(Catalog::RunOp(revert), Outcome::Ok);
    EXPECT_FALSE(Reg::Get(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\PruebaCatalogo", "Valor"));
    // The slot is gone: a second revert has nothing to put back.
    EXPECT_EQ(Catalog::RunOp(revert), Outcome::Failed);
}

TEST_F(CatalogRunSim, AcSettingCheckReadsTheActiveScheme) {
    // Minimum processor state: 5 % in Balanced, 100 % in High performance.
    const char* apply =
        R"({"k": "ac_setting_apply", "tid": "prueba_ac", "subgroup": "54533251-82be-4824-96c1-47b60b740d00",
        "setting": "893dee8e-2bef-41e0-89c6-b55d0929964c", "value": 50})";
    const char* revert =
        R"({"k": "ac_setting_revert", "tid": "prueba_ac", "subgroup": "54533251-82be-4824-96c1-47b60b740d00",
        "setting": "893dee8e-2bef-41e0-89c6-b55d0929964c"})";
    auto check = [](int value) {
        JsonValue c{{"k", "ac_setting_check"},
                    {"subgroup", "54533251-82be-4824-96c1-47b60b740d00"},
                    {"setting", "893dee8e-2bef-41e0-89c6-b55d0929964c"},
                    {"value", value}};
        return Catalog::RunCheck(JsonValue::array({c}));
    };
    EXPECT_TRUE(check(5));
    ASSERT_EQ(Catalog::RunOp(Parse(apply)), Outcome::Ok);
    EXPECT_TRUE(check(50));
    EXPECT_FALSE(check(5));

    ASSERT_EQ(Catalog::RunOp(Parse(R"({"k": "run", "cmd": "powercfg -setactive SCHEME_MIN"})")), Outcome::Ok);
    EXPECT_FALSE(check(50));
    EXPECT_TRUE(check(100));
    ASSERT_EQ(Catalog::RunOp(Parse(R"({"k": "run", "cmd": "powercfg -setactive SCHEME_BALANCED"})")), Outcome::Ok);
    EXPECT_TRUE(check(50));

    EXPECT_EQ(Catalog::RunOp(Parse(revert)), Outcome::Ok);
    EXPECT_TRUE(check(5));
}

}  // namespace
