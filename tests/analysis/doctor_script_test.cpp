// The problems scan's script against the simulated machine's PowerShell: in
// process on Linux, the simulated powershell.exe in the Wine prefix on the
// Windows leg. The rules then read what it printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/analysis/doctor.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/platform/shell.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

using namespace std::chrono;
using sim::testing::FreshMachine;
using ::testing::HasSubstr;

// The seed holds this key, so the untouched machine reports a pending restart until a test deletes
// it.
constexpr std::string_view kRebootRequired =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired";
// Absent while the second test runs its first script: with the other key deleted, "reboot" is
// printed as false. Creating this key alone turns it true again.
constexpr std::string_view kRebootPending =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending";

// The clock stands still unless a test advances it, so event and driver ages come out the same on
// every run. The culture is set through static calls and outlives the fixture object, which is why
// TearDown has to clear it.
class DoctorOnTheMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once and the test body does not run. A real PowerShell
        // would describe the host, where none of the expected values hold.
        if (!FreshMachine::ToolsAreSimulated()) GTEST_SKIP() << "PowerShell here is the real one";
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
        // 200 hours since the machine started: 8.33 days.
        machine_.Set("/system/boot_hours_ago", 200);
    }
    void TearDown() override { Culture::SetCurrentForTests(std::nullopt); }

    static JsonValue Output() {
        // A function that returns a value cannot use ASSERT, so a failed run is only noted here.
        // The null value returned for unreadable output then stops the caller at its is_object
        // check.
        const CommandResult r = Shell::PowerShell(Doctor::Script(), Doctor::kTimeoutSeconds);
        EXPECT_EQ(r.Code, 0) << r.Error;
        return Doctor::ParseOutput(r).value_or(JsonValue());
    }
    // The time is relative to the machine's now, so the script's 14-day window means 336 hours
    // here. Crash records also need "properties", which the callers add themselves.
    static JsonValue Record(std::string log, std::string provider, int id, double hoursAgo) {
        return {{"log", log}, {"provider", provider}, {"id", id}, {"hours_ago", hoursAgo}, {"message", "x"}};
    }
    // The order is kept, so comparing titles also checks the order in which the rules speak.
    static std::vector<std::string> Titles(const Doctor::Result& result) {
        std::vector<std::string> out;
        for (const auto& i : result.Items) out.push_back(i.Title);
        return out;
    }

    // 2024-06-01, when the seed's drivers were still recent.
    ScopedManualClock clock_{Clock::WallTime{hours(24 * 19875 + 10)}};
    // Declared after the clock: members are built in this order, so the time is already fixed when
    // the machine is made.
    FreshMachine machine_;
};

TEST_F(DoctorOnTheMachine, TheSeededMachinesProblems) {
    const JsonValue o = Output();
    // The lookups below need an object, so the test ends here when nothing could be parsed.
    ASSERT_TRUE(o.is_object());
    EXPECT_EQ(o["unexpected"], 1);
    EXPECT_EQ(o["bugcheck"], 0);
    EXPECT_EQ(o["whea"], 0);
    EXPECT_EQ(o["disk"], 0);
    EXPECT_EQ(o["crashes"], JsonValue({"FortniteClient-Win64-Shipping.exe|2", "explorer.exe|1"}));
    EXPECT_EQ(o["devices"], JsonValue({"Controladora de comunicaciones PCI simple|28"}));
    EXPECT_EQ(o["reboot"], true);
    EXPECT_EQ(o["pagefileAuto"], true);
    EXPECT_EQ(o["pagefiles"], 1);
    // 8 reaches the seven days from which the rules report uptime, hence the last title expected
    // below.
    EXPECT_EQ(o["uptimeDays"], 8);
    EXPECT_EQ(o["build"], 22631);
    EXPECT_THAT(o["scheme"].get<std::string>(), HasSubstr("381b4222-f694-41f0-9685-ff5bb260df2e"));
    EXPECT_EQ(o["vpn"], JsonValue::array());
    EXPECT_EQ(o["av"], JsonValue({"Windows Defender"}));
    // The virtual adapters and the disk are left out by the script itself.
    EXPECT_EQ(o["drivers"].size(), 7u);

    // Empty local facts mean no running programs and no missing event providers, so the items
    // below come from the script's output alone.
    const Doctor::Result result = Doctor::Evaluate(o, {});
    EXPECT_EQ(Titles(result), (std::vector<std::string>{
                                  "1 apagados inesperados en 14 días", "Programas que se cerraron solos (14 días)",
                                  "1 dispositivos con problemas", "Reinicio pendiente", "8 días sin reiniciar"}));
    // The script's "name|count" is shown as "name (count)", in the order printed.
    EXPECT_THAT(result.Items[1].Detail,
                ::testing::StartsWith("FortniteClient-Win64-Shipping.exe (2) · explorer.exe (1). "));
    std::vector<std::string> drivers;
    for (const auto& d : result.Drivers) drivers.push_back(d.Class + " " + d.Device);
    // Seven drivers were printed and six remain, because the rules filter the list once more.
    // Classes go DISPLAY, NET, MEDIA, BLUETOOTH, and names are sorted within each class.
    EXPECT_EQ(drivers, (std::vector<std::string>{"DISPLAY NVIDIA GeForce RTX 3070", "NET Intel(R) Wi-Fi 6 AX200 160MHz",
                                                 "NET Realtek PCIe 2.5GbE Family Controller",
                                                 "MEDIA NVIDIA High Definition Audio", "MEDIA Realtek USB Audio",
                                                 "BLUETOOTH Intel(R) Wireless Bluetooth(R)"}));
    EXPECT_EQ(result.Drivers[0],
              (DriverInfo{"NVIDIA GeForce RTX 3070", "DISPLAY", "31.0.15.4633", LocalDateTime{2023, 12, 5}, "NVIDIA"}));

    // A year later both the graphics and the Wi-Fi driver are old.
    clock_->Advance(hours(24 * 600));
    // The same output is evaluated again, so ages must be worked out from the driver dates at
    // evaluation time. The graphics driver of 2023-12-05 goes from about 179 days, just short of
    // old, to about 779.
    const auto later = Titles(Doctor::Evaluate(o, {}));
    EXPECT_THAT(later, ::testing::Contains("Controlador de gráficos antiguo"));
    EXPECT_THAT(later, ::testing::Contains("Controlador de red muy antiguo"));
}

TEST_F(DoctorOnTheMachine, EveryMemberFollowsTheMachine) {
    // These replace the seed's log. Three Kernel-Power records count: the provider is matched
    // without regard to case, the one at 480 hours is outside the window, and the Application one
    // fails on its log alone. WHEA records count whatever their id, while the disk and Ntfs pair
    // adds only one.
    JsonValue records = JsonValue::array({
        Record("System", "Microsoft-Windows-Kernel-Power", 41, 1),
        Record("System", "Microsoft-Windows-Kernel-Power", 41, 30),
        Record("System", "microsoft-windows-kernel-power", 41, 60),
        Record("System", "Microsoft-Windows-Kernel-Power", 41, 24 * 20),  // older than 14 days
        Record("System", "Microsoft-Windows-Kernel-Power", 109, 2),       // another event
        Record("System", "Microsoft-Windows-WER-SystemErrorReporting", 1001, 3),
        Record("System", "Microsoft-Windows-WHEA-Logger", 17, 4),
        Record("System", "Microsoft-Windows-WHEA-Logger", 47, 5), Record("System", "disk", 7, 6),
        Record("System", "Ntfs", 55, 6), Record("Application", "Kernel-Power", 41, 1),  // another log
    });
    // Six crashes whose name alternates between game.exe and Game.exe. Grouping ignores case, so
    // they come out as the single entry game.exe|6.
    for (int i = 0; i < 6; ++i) {
        JsonValue r = Record("Application", "Application Error", 1000, 10 + i);
        r["properties"] = JsonValue::array({i % 2 ? "Game.exe" : "game.exe"});
        records.push_back(r);
    }
    // With game.exe these make six groups. The script keeps the first five, so e.exe is missing
    // from the expected list.
    for (const char* app : {"a.exe", "b.exe", "c.exe", "d.exe", "e.exe"}) {
        JsonValue r = Record("Application", "Application Error", 1000, 100);
        r["properties"] = JsonValue::array({app});
        records.push_back(r);
    }
    records.push_back(Record("Application", "Application Error", 1000, 5));  // no properties: skipped
    machine_.Set("/event_log/records", records);
    JsonValue devices = JsonValue::array();
    // Ten failing devices against a list that stops at eight.
    for (int i = 0; i < 10; ++i) devices.push_back({{"name", "Dispositivo " + std::to_string(i)}, {"error_code", 43}});
    // This device and the next go to the front, so that if the script let either through it would
    // take the place of "Dispositivo 0" checked below.
    devices.insert(devices.begin(), JsonValue{{"name", "Apagado"}, {"error_code", 22}});
    devices.insert(devices.begin(), JsonValue{{"name", "Sin código"}});
    machine_.Set("/pnp_devices", devices);
    JsonValue adapters = machine_.Get("/adapters");
    adapters.push_back({{"name", "NordVPN"}, {"description", "NordLynx Tunnel"}, {"status", "Up"}});
    // Looks like a VPN but is not connected, so the script leaves it out.
    adapters.push_back({{"name", "OpenVPN"}, {"description", "TAP-Windows Adapter V9"}, {"status", "Disconnected"}});
    machine_.Set("/adapters", adapters);
    // The repeated product must be printed once.
    machine_.Set("/security/antivirus_products", JsonValue::array({"Windows Defender", "Norton 360", "Norton 360"}));
    // Both halves matter: the page file counts as off when it is not automatic and no file is
    // listed.
    machine_.Set("/page_file", {{"automatic", false}, {"files", JsonValue::array()}});
    machine_.Set("/os/build", 19045);
    machine_.Set("/power/active", "a1841308-3541-4fab-bc81-f71556f20b4a");
    machine_.Set("/system/boot_hours_ago", 156);  // 6.5 days: [int] rounds to even, 6
    ASSERT_EQ(sim::registry::DeleteKey(kRebootRequired), sim::RegStatus::Ok);

    JsonValue o = Output();
    ASSERT_TRUE(o.is_object());
    EXPECT_EQ(o["unexpected"], 3);
    EXPECT_EQ(o["bugcheck"], 1);
    EXPECT_EQ(o["whea"], 2);
    EXPECT_EQ(o["disk"], 1);
    EXPECT_EQ(o["crashes"], JsonValue({"game.exe|6", "a.exe|1", "b.exe|1", "c.exe|1", "d.exe|1"}));
    // Asserted, because the next line indexes the array.
    ASSERT_EQ(o["devices"].size(), 8u);
    EXPECT_EQ(o["devices"][0], "Dispositivo 0|43");
    EXPECT_EQ(o["reboot"], false);
    EXPECT_EQ(o["pagefileAuto"], false);
    EXPECT_EQ(o["pagefiles"], 0);
    EXPECT_EQ(o["uptimeDays"], 6);
    EXPECT_EQ(o["build"], 19045);
    EXPECT_THAT(o["scheme"].get<std::string>(), HasSubstr("a1841308"));
    EXPECT_EQ(o["vpn"], JsonValue({"NordLynx Tunnel"}));
    EXPECT_EQ(o["av"], JsonValue({"Windows Defender", "Norton 360"}));

    // Three unexpected shutdowns less one blue screen leave two. Six days of uptime and a single
    // antivirus besides Defender give no item.
    EXPECT_EQ(Titles(Doctor::Evaluate(o, {})),
              (std::vector<std::string>{
                  "1 pantallazos azules en 14 días", "2 apagados inesperados en 14 días",
                  "2 errores de hardware (WHEA)", "1 errores de disco", "Programas que se cerraron solos (14 días)",
                  "8 dispositivos con problemas", "Archivo de paginación desactivado", "Plan de energía en ahorro",
                  "Windows 10 ya no recibe actualizaciones de seguridad", "VPN o red virtual activa"}));

    // Either key tells of a pending restart.
    ASSERT_EQ(sim::registry::CreateKey(kRebootPending), sim::RegStatus::Ok);
    // The script has to run again, since the earlier output is only a snapshot. The first key is
    // still deleted, so the answer rests on the new one.
    EXPECT_EQ(Output()["reboot"], true);
}

TEST_F(DoctorOnTheMachine, AScriptOfAnotherShapeIsRefused) {
    std::string script = Doctor::Script();
    // One changed limit is enough for the simulated PowerShell to refuse the script. If the text
    // were no longer there, find would give npos and replace would throw instead of testing an
    // unchanged script.
    script.replace(script.find("-First 5"), 8, "-First 50");
    const CommandResult r = Shell::PowerShell(script, Doctor::kTimeoutSeconds);
    EXPECT_NE(r.Code, 0);
    // ParseOutput accepts an object whatever the exit code, so a refusal must also print none.
    EXPECT_FALSE(Doctor::ParseOutput(r));
}

}  // namespace
}  // namespace kz
