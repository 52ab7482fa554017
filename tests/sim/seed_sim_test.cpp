// The merged seed describes the machine the program is tested against: the
// Windows defaults that tweaks are checked and reverted against must be
// there, and consistent with each other.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim/registry.h"

namespace kz::sim {
namespace {

// Gives the tests read-only access to the seed. Through a const reference operator[] cannot add a
// missing key, so a key that may be absent has to be checked with contains first.
const JsonValue& S() {
    return Machine::Seed();
}

// Checks each service in two places that must agree: its registry key, which holds the
// configuration, and services_runtime, which says whether it is running.
TEST(BaseSeed, ServicesHaveWindowsDefaultStartModes) {
    struct Case {
        const char* name;
        // The Windows start types: 0 is boot, 2 automatic, 3 manual and 4 disabled.
        std::uint32_t start;
        // Goes with start type 2 in this table: delayed start is a variant of automatic start.
        bool delayed;
    };
    const Case cases[] = {
        {"DiagTrack", 2, false},
        {"dmwappushservice", 3, false},
        {"MapsBroker", 2, true},
        {"RetailDemo", 3, false},
        {"Fax", 3, false},
        {"RemoteRegistry", 4, false},
        {"WMPNetworkSvc", 3, false},
        {"XblAuthManager", 3, false},
        {"XblGameSave", 3, false},
        {"XboxNetApiSvc", 3, false},
        {"XboxGipSvc", 3, false},
        {"WSearch", 2, true},
        {"SysMain", 2, false},
        {"Spooler", 2, false},
        {"TabletInputService", 3, false},
        {"WerSvc", 3, false},
        {"TrkWks", 2, false},
        {"lfsvc", 3, false},
        {"WpnService", 2, false},
        {"PhoneSvc", 3, false},
        {"SensorService", 3, false},
        {"SensrSvc", 3, false},
        {"WalletService", 3, false},
        {"SharedAccess", 3, false},
        {"DoSvc", 2, true},
        {"WaaSMedicSvc", 3, false},
        {"AJRouter", 3, false},
        {"wisvc", 3, false},
        {"TroubleshootingSvc", 3, false},
        {"diagsvc", 3, false},
        {"wercplsupport", 3, false},
        {"icssvc", 3, false},
        {"SEMgrSvc", 3, false},
        {"PcaSvc", 2, false},
        {"NvTelemetryContainer", 2, false},
        {"Tcpip", 0, false},
        {"Dnscache", 2, false},
    };
    for (const auto& c : cases) {
        std::string key = std::string("HKLM\\SYSTEM\\CurrentControlSet\\Services\\") + c.name;
        // A missing value compares unequal to any data, so this also proves that Start exists.
        EXPECT_EQ(registry::GetValue(S(), key, "Start"), RegData::Dword(c.start)) << c.name;
        auto delayed = registry::GetValue(S(), key, "DelayedAutostart");
        // An absent DelayedAutostart counts the same as 0. DiagTrack passes without the value,
        // while MapsBroker needs it to be present and equal to 1.
        EXPECT_EQ(delayed && delayed->number == 1, c.delayed) << c.name;
        EXPECT_TRUE(registry::GetValue(S(), key, "DisplayName")) << c.name;
        EXPECT_TRUE(registry::GetValue(S(), key, "Type")) << c.name;
        // Stops the test here if the entry is missing, because the next line indexes the const
        // document and needs the key to exist.
        ASSERT_TRUE(S()["services_runtime"].contains(c.name)) << c.name;
        // A service runs exactly when Windows would have started it by itself. Tcpip (0) and
        // Spooler (2) must be running; Fax (3) and RemoteRegistry (4) must not.
        EXPECT_EQ(S()["services_runtime"][c.name] == "running", c.start == 2 || c.start == 0) << c.name;
    }
}

TEST(BaseSeed, PowerSchemesAreTheBuiltInOnes) {
    const JsonValue& power = S()["power"];
    // The active scheme is Balanced, the one named Equilibrado on the next line.
    EXPECT_EQ(power["active"], "381b4222-f694-41f0-9685-ff5bb260df2e");
    EXPECT_EQ(power["schemes"]["381b4222-f694-41f0-9685-ff5bb260df2e"]["name"], "Equilibrado");
    EXPECT_EQ(power["schemes"]["8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"]["name"], "Alto rendimiento");
    EXPECT_EQ(power["schemes"]["a1841308-3541-4fab-bc81-f71556f20b4a"]["name"], "Economizador");
    // Ultimate Performance is only a hidden template until duplicated.
    EXPECT_FALSE(power["schemes"].contains("e9a42b02-d5df-448d-aa00-03f14749eb61"));
    EXPECT_TRUE(power["templates"].contains("e9a42b02-d5df-448d-aa00-03f14749eb61"));
    // Every scheme holds every setting that the names table lists.
    for (const auto& [guid, scheme] : power["schemes"].items()) {
        // The names table drives the loops, so every scheme is checked for each setting listed
        // there. A setting that a scheme holds but the table lacks goes unnoticed.
        for (const auto& [sub, group] : power["setting_names"].items()) {
            for (const auto& [setting, names] : group["settings"].items()) {
                const JsonValue& v = scheme["settings"][sub][setting];
                // Both values are needed, ac for mains power and dc for battery. The message gives
                // scheme, subgroup and setting, since the same check runs for many combinations.
                EXPECT_TRUE(v["ac"].is_number() && v["dc"].is_number()) << guid << " " << sub << " " << setting;
            }
        }
    }
    // PCI Express link state power management is on under Balanced while plugged in.
    EXPECT_EQ(power["schemes"]["381b4222-f694-41f0-9685-ff5bb260df2e"]["settings"]
                   ["501a4d13-42af-4429-9fd1-a8218c268e20"]["ee12f906-d277-404b-b6da-e5fa1a576df5"]["ac"],
              1);
}

TEST(BaseSeed, BootEntryHasNoTimerOverrides) {
    const JsonValue& current = S()["bcd"]["{current}"];
    EXPECT_EQ(current["path"], "\\WINDOWS\\system32\\winload.efi");
    EXPECT_EQ(current["nx"], "OptIn");
    // Being present is enough to fail, whatever the value: an untouched boot entry does not carry
    // these options at all.
    for (const char* absent : {"useplatformclock", "disabledynamictick", "useplatformtick", "tscsyncpolicy"})
        EXPECT_FALSE(current.contains(absent)) << absent;
}

TEST(BaseSeed, AdaptersHaveTheirInterfaceKeys) {
    const JsonValue& adapters = S()["adapters"];
    // An assertion rather than an expectation, since the lines after the loop index both adapters.
    ASSERT_EQ(adapters.size(), 2u);
    for (const auto& a : adapters) {
        // This one GUID ties the adapter to three registry places: the TCP/IP interface key, the
        // NetBT key, where it carries the prefix Tcpip_, and NetCfgInstanceId in the adapter's
        // class key. If one differs, code that goes from an adapter to its settings ends up at the
        // wrong key.
        std::string guid = a["guid"];
        EXPECT_TRUE(registry::KeyExists(
            S(), "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + guid))
            << guid;
        // NetbiosOptions 0 is the Windows default, which leaves NetBIOS over TCP/IP to the DHCP
        // server's setting.
        EXPECT_EQ(registry::GetValue(
                      S(), "HKLM\\SYSTEM\\CurrentControlSet\\Services\\NetBT\\Parameters\\Interfaces\\Tcpip_" + guid,
                      "NetbiosOptions"),
                  RegData::Dword(0));
        EXPECT_EQ(registry::GetValue(S(), a["class_key"].get<std::string>(), "NetCfgInstanceId"), RegData::Sz(guid));
    }
    // The order of the array is part of the seed: wired first, wireless second.
    EXPECT_EQ(adapters[0]["kind"], "ethernet");
    EXPECT_EQ(adapters[1]["kind"], "wifi");
}

TEST(BaseSeed, FactsAgreeWithTheRegistry) {
    const JsonValue& s = S();
    EXPECT_EQ(s["culture"], "es-ES");
    // 850 is the Western European OEM code page, which fits the es-ES culture above.
    EXPECT_EQ(s["oem_codepage"], 850);
    EXPECT_EQ(s["hardware"]["cpu"]["cores"], 6);
    EXPECT_EQ(s["hardware"]["cpu"]["threads"], 12);
    EXPECT_EQ(s["system"]["logical_processors"], 12);
    // Windows keeps one subkey here per logical processor, so the count must match the 12 threads,
    // not the 6 cores.
    EXPECT_EQ(registry::SubKeys(s, "HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor").size(), 12u);
    // 32 GiB: 32 × 1073741824 bytes. The number does not fit in 32 bits, hence the ull suffix.
    EXPECT_EQ(s["hardware"]["memory"]["total_bytes"], 34359738368ull);
    EXPECT_EQ(s["hardware"]["gpus"][0]["vendor"], "NVIDIA");
    // The class GUID is that of display adapters, and 0000 is its first entry, which has to report
    // the same driver version as the first GPU in the hardware facts.
    EXPECT_EQ(registry::GetValue(
                  s, "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000",
                  "DriverVersion"),
              RegData::Sz(s["hardware"]["gpus"][0]["driver_version"].get<std::string>()));
    EXPECT_EQ(s["hardware"]["disks"][0]["bus_type"], "NVMe");
    EXPECT_EQ(s["hardware"]["disks"][1]["bus_type"], "SATA");
    EXPECT_EQ(registry::GetValue(s, "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "DisplayVersion"),
              RegData::Sz("23H2"));
    // The registry stores the build as text while the facts hold a number, so it is converted
    // before comparing.
    EXPECT_EQ(registry::GetValue(s, "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuild"),
              RegData::Sz(std::to_string(s["os"]["build"].get<int>())));
    EXPECT_TRUE(s["system"]["is_admin"].get<bool>());
    EXPECT_TRUE(s["system"]["on_ac"].get<bool>());
    // Agrees with on_ac above: a machine without a battery can only run on mains power.
    EXPECT_FALSE(s["system"]["battery"].get<bool>());
    // Installed programs and start-up entries in both views and both hives.
    EXPECT_TRUE(
        registry::KeyExists(s, "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam", RegView::Bit32));
    EXPECT_TRUE(registry::GetValue(s, "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Discord"));
    EXPECT_TRUE(s["tasks"]["\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser"]["enabled"]
                    .get<bool>());
}

}  // namespace
}  // namespace kz::sim
