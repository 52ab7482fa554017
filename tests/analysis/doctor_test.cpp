// The problems-and-conflicts scan's rules over parsed outputs, its driver
// list and its helpers. No PowerShell runs here: the script's output is a
// fixture.
#include "core/analysis/doctor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/storage/settings.h"

namespace kz {
namespace {

using namespace std::chrono;
using ::testing::StartsWith;

// 2024-06-01 10:00 local time (UTC+2).
const Clock::WallTime kNow = Clock::WallTime{hours(24 * 19875) + hours(8)};

// What the script prints on a machine with nothing to report.
JsonValue CleanOutput() {
    // The starting point for the rule tests: each value lies on the quiet side of its rule, so an
    // item that appears comes from the patch a test merges in.
    return JsonValue::parse(R"js({"unexpected": 0, "bugcheck": 0, "whea": 0, "disk": 0, "crashes": [], "devices": [],
        "reboot": false, "pagefileAuto": true, "pagefiles": 1, "uptimeDays": 1, "build": 22631,
        "scheme": "GUID de plan de energía: 381b4222-f694-41f0-9685-ff5bb260df2e  (Equilibrado)",
        "vpn": [], "av": ["Windows Defender"], "drivers": []})js");
}

// Evaluate works on plain values, so these tests need no machine, just a fixed clock two hours
// ahead of UTC and the Spanish culture. Tests describe a problem as a patch over the clean output
// and compare the items that result.
class DoctorRules : public ::testing::Test {
protected:
    DoctorRules() : clock_(kNow, hours(2)) { Culture::SetCurrentForTests(Culture::FromName("es-ES")); }
    ~DoctorRules() override { Culture::SetCurrentForTests(std::nullopt); }

    // The result for the clean output with `patch` merged over it.
    static Doctor::Result Run(const JsonValue& patch, const Doctor::LocalFacts& facts = {}) {
        // Built anew for each run, so patches never add up. merge_patch replaces arrays whole and
        // removes a member whose patch value is null.
        JsonValue output = CleanOutput();
        output.merge_patch(patch);
        return Doctor::Evaluate(output, facts);
    }
    static std::vector<DoctorItem> Items(const JsonValue& patch, const Doctor::LocalFacts& facts = {}) {
        return Run(patch, facts).Items;
    }
    static std::vector<std::string> Titles(const std::vector<DoctorItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.Title);
        return out;
    }
    // The one item of a run that must give exactly one (the "ok" item counts).
    static DoctorItem Only(const JsonValue& patch, const Doctor::LocalFacts& facts = {}) {
        auto items = Items(patch, facts);
        EXPECT_EQ(items.size(), 1u) << ::testing::PrintToString(items);
        // EXPECT lets the test go on, and front() on an empty vector is undefined. An empty item
        // makes the caller's comparisons fail instead.
        return items.empty() ? DoctorItem{} : items.front();
    }
    // The second value is the number of missing event providers, kept at zero so that only the
    // programs speak.
    static Doctor::LocalFacts Running(std::vector<std::string> names) { return {std::move(names), 0}; }
    // Formatting drops the time, so a driver dated this way counts from midnight while now is
    // 10:00. Date(180) gives 2023-12-04, which is 180 days and 10 hours ago and truncates to
    // exactly 180.
    static std::string Date(int daysAgo) { return Clock::FormatLocal(kNow - hours(24) * daysAgo, "yyyy-MM-dd"); }

    ScopedManualClock clock_;
};

// What a run gives when no rule finds anything. Tests compare against the whole item, so a changed
// text or an unexpected button also fails.
const DoctorItem kOk{"Sistema",
                     "ok",
                     "No se encontraron problemas",
                     "Ni pantallazos, ni errores de hardware, ni conflictos entre programas en los últimos 14 días.",
                     std::nullopt,
                     std::nullopt};

TEST_F(DoctorRules, ACleanMachineGivesExactlyTheOkItem) {
    const auto result = Run(JsonValue::object());
    EXPECT_EQ(result.Items, std::vector<DoctorItem>{kOk});
    EXPECT_TRUE(result.Drivers.empty());
    // Missing members read as their defaults; the page file is then off.
    EXPECT_EQ(Titles(Doctor::Evaluate(JsonValue::object(), {}).Items),
              std::vector<std::string>{"Archivo de paginación desactivado"});
}

// A blue screen is also counted among the unexpected shutdowns, so the rule subtracts: 5
// unexpected less 2 blue screens are 3 power losses.
TEST_F(DoctorRules, BlueScreensAndPowerLossesAreToldApart) {
    const DoctorItem blue{
        "Estabilidad",
        "bad",
        "2 pantallazos azules en 14 días",
        "Windows se detuvo por un error grave. Suele ser un controlador (gráficos, red, audio), la RAM "
        "o un overclock inestable. Actualiza los controladores y quita el overclock si lo usas.",
        "Ver controladores",
        "korvane:drivers"};
    auto items = Items({{"unexpected", 5}, {"bugcheck", 2}});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], blue);
    EXPECT_EQ(items[1].Title, "3 apagados inesperados en 14 días");
    // Three losses are "bad", while the two further down are only a "warn".
    EXPECT_EQ(items[1].Status, "bad");
    EXPECT_EQ(items[1].ActionLabel, "Centro de salud");
    EXPECT_EQ(items[1].ActionUri, "korvane:monitor");

    // 2 less 2 leaves nothing, so there is no item for power losses.
    EXPECT_EQ(Items({{"unexpected", 2}, {"bugcheck", 2}}), std::vector<DoctorItem>{blue});

    const DoctorItem lost = Only({{"unexpected", 2}, {"bugcheck", 0}});
    EXPECT_EQ(lost.Title, "2 apagados inesperados en 14 días");
    EXPECT_EQ(lost.Status, "warn");
    // Numbers are read tolerantly and truncated.
    EXPECT_EQ(Only({{"unexpected", "4.9"}}).Title, "4 apagados inesperados en 14 días");
}

// The two counts give separate items, hardware first, and a single error is enough.
TEST_F(DoctorRules, HardwareAndDiskErrors) {
    auto items = Items({{"whea", 1}, {"disk", 3}});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Title, "1 errores de hardware (WHEA)");
    // A Windows program instead of a page of this one, so it has to be among the targets that
    // IsOutsideTarget knows.
    EXPECT_EQ(items[0].ActionUri, "mdsched.exe");
    EXPECT_EQ(items[1].Title, "3 errores de disco");
    EXPECT_EQ(items[1].ActionUri, "korvane:diagnostics");
    EXPECT_EQ(items[1].Status, "bad");
}

TEST_F(DoctorRules, CrashedProgramsNamedWithTheirCounts) {
    // An entry must split into exactly a name and a count. "bad" has one part and "a|b|c" has
    // three, so both are dropped and the rest still count.
    const DoctorItem calm = Only({{"crashes", {"game.exe|4", "bad", "a|b|c", "tool.exe|3"}}});
    EXPECT_EQ(calm.Area, "Programas");
    // The status follows the worst single program, not the sum: 4 and 3 stay "info" with seven
    // crashes in total, while 5 and 1 below are a "warn" with six.
    EXPECT_EQ(calm.Status, "info");
    EXPECT_EQ(calm.Title, "Programas que se cerraron solos (14 días)");
    EXPECT_EQ(calm.Detail,
              "game.exe (4) · tool.exe (3). Si es un juego, verifica sus archivos en su launcher y actualiza el "
              "controlador de gráficos.");
    EXPECT_FALSE(calm.ActionLabel);
    EXPECT_EQ(Only({{"crashes", {"game.exe|5", "tool.exe|1"}}}).Status, "warn");
    // A count that is no number does not drop the entry. The program is still reported, at the
    // mildest status.
    EXPECT_EQ(Only({{"crashes", {"game.exe|muchas"}}}).Status, "info");
    // Only malformed entries, or a list that is not an array: nothing to say.
    EXPECT_EQ(Only({{"crashes", {"sin barra", ""}}}), kOk);
    // A bare string is not treated as a list of one.
    EXPECT_EQ(Only({{"crashes", "game.exe|9"}}), kOk);
}

TEST_F(DoctorRules, DevicesWithErrors) {
    // The malformed entry is left out of the count as well as the text, so the title says 1.
    const DoctorItem item = Only({{"devices", {"Foo|28", "bad"}}});
    EXPECT_EQ(item, (DoctorItem{"Dispositivos", "warn", "1 dispositivos con problemas",
                                "Foo (sin controlador). Abre el Administrador de dispositivos para reinstalar su "
                                "controlador.",
                                "Administrador de dispositivos", "devmgmt.msc"}));
    // A code without a phrase of its own is shown as its number.
    EXPECT_THAT(Only({{"devices", {"Foo|28", "Bar|99"}}}).Detail,
                StartsWith("Foo (sin controlador) · Bar (código 99). Abre"));
}

// One patch per case, with the titles it must give. The cases come in pairs around each limit, so
// moving a limit by one breaks one of them.
TEST_F(DoctorRules, SystemSettingsThatHurtGames) {
    struct Case {
        JsonValue patch;
        std::vector<std::string> titles;
    };
    const std::string uptime = "7 días sin reiniciar";
    const std::string pagefile = "Archivo de paginación desactivado";
    const std::string power = "Plan de energía en ahorro";
    const std::string win10 = "Windows 10 ya no recibe actualizaciones de seguridad";
    // Uptime speaks from 7 days on. The page file needs both signs, not automatic and no files.
    // The power plan is known by its GUID in any language or by a word of its name in any case,
    // and a scheme that is not text is ignored. A build of 0 or none at all means unknown, not
    // Windows 10.
    const std::vector<Case> cases{
        {{{"reboot", true}}, {"Reinicio pendiente"}},
        {{{"uptimeDays", 7}}, {uptime}},
        {{{"uptimeDays", 6}}, {kOk.Title}},
        {{{"pagefileAuto", false}, {"pagefiles", 0}}, {pagefile}},
        {{{"pagefileAuto", false}, {"pagefiles", 1}}, {kOk.Title}},
        {{{"pagefileAuto", true}, {"pagefiles", 0}}, {kOk.Title}},
        {{{"scheme", "GUID de plan de energía: a1841308-3541-4fab-bc81-f71556f20b4a  (ECONOMIZADOR)"}}, {power}},
        {{{"scheme", "Power Scheme GUID: a1841308-3541-4fab-bc81-f71556f20b4a"}}, {power}},
        {{{"scheme", "Plan: Ahorro de energía"}}, {power}},
        {{{"scheme", 5}}, {kOk.Title}},
        {{{"build", 19045}}, {win10}},
        {{{"build", 22631}}, {kOk.Title}},
        {{{"build", 0}}, {kOk.Title}},
        {{{"build", nullptr}}, {kOk.Title}},  // merge_patch removes it: missing
    };
    // The patch is printed on failure, since the cases share this one line.
    for (const Case& c : cases) EXPECT_EQ(Titles(Items(c.patch)), c.titles) << c.patch.dump();

    EXPECT_EQ(Only({{"pagefileAuto", false}, {"pagefiles", 0}}).ActionUri, "SystemPropertiesPerformance.exe");
    EXPECT_EQ(Only({{"build", 19045}}).ActionUri, "ms-settings:windowsupdate");
    EXPECT_EQ(Only({{"scheme", "economizador"}}).ActionUri, "korvane:modes");

    // No programs running and two providers missing: one item, whatever the number.
    const DoctorItem providers = Only(JsonValue::object(), {{}, 2});
    EXPECT_EQ(providers.Title, "Registro de eventos de Windows incompleto");
    EXPECT_EQ(providers.Status, "warn");
}

// One overlay alone is normal. Two give an "info" and three a "warn".
TEST_F(DoctorRules, OverlaysCountFromTwo) {
    EXPECT_EQ(Only(JsonValue::object(), Running({"MSIAfterburner"})), kOk);
    // Names are matched without regard to case, and programs outside the table, such as explorer,
    // do not count.
    const DoctorItem two = Only(JsonValue::object(), Running({"explorer", "rtss", "MSIAfterburner"}));
    EXPECT_EQ(two.Area, "Conflictos");
    EXPECT_EQ(two.Status, "info");
    EXPECT_EQ(two.Title, "2 programas de superposición abiertos");
    // Table order, not the order they run in.
    EXPECT_EQ(two.Detail,
              "RivaTuner (RTSS), MSI Afterburner. Varias superposiciones encima del juego causan tirones y cierres. "
              "Deja solo una (o el overlay de KORVANE).");
    const DoctorItem three = Only(JsonValue::object(), Running({"Overwolf", "RTSS", "GameBar"}));
    EXPECT_EQ(three.Status, "warn");
    EXPECT_EQ(three.Title, "3 programas de superposición abiertos");
}

TEST_F(DoctorRules, AnotherOptimiserIsNamedOnce) {
    // Two processes of one product give its name once, and steam is not an optimiser.
    const DoctorItem item = Only(JsonValue::object(), Running({"CCleaner64", "CCleaner", "steam"}));
    EXPECT_EQ(item, (DoctorItem{"Conflictos", "warn", "Otro optimizador en marcha",
                                "CCleaner cambia los mismos ajustes que KORVANE (prioridades, energía, servicios). "
                                "Usar dos a la vez provoca resultados raros: elige uno.",
                                "Desinstalar aplicaciones", "korvane:uninstall"}));
    // Several optimisers share one item, their names joined by commas.
    EXPECT_THAT(Only(JsonValue::object(), Running({"processlasso", "Hone"})).Detail,
                StartsWith("Process Lasso, Hone "));
}

TEST_F(DoctorRules, RgbSuitesCountByProduct) {
    EXPECT_EQ(Only(JsonValue::object(), Running({"iCUE"})), kOk);
    // Two processes of one suite are one suite.
    EXPECT_EQ(Only(JsonValue::object(), Running({"ArmouryCrate", "ArmourySocketServer"})), kOk);
    // The suites are listed in the table's order, not the one given here: lghub comes first in the
    // input and last in the text.
    const DoctorItem two = Only(JsonValue::object(), Running({"lghub", "ArmourySocketServer", "iCUE"}));
    EXPECT_EQ(two.Title, "3 programas de iluminación RGB a la vez");
    EXPECT_THAT(two.Detail, StartsWith("Corsair iCUE, ASUS Armoury Crate, Logitech G HUB. "));
}

// Tunnels are listed as the script printed them. The antivirus rule sets Defender aside and needs
// two others before it speaks.
TEST_F(DoctorRules, VpnAndAntivirusConflicts) {
    const DoctorItem vpn = Only({{"vpn", {"NordLynx Tunnel", "WireGuard Tunnel"}}});
    EXPECT_EQ(vpn.Area, "Red");
    EXPECT_EQ(vpn.Status, "info");
    EXPECT_THAT(vpn.Detail, StartsWith("NordLynx Tunnel, WireGuard Tunnel. "));

    EXPECT_EQ(Only({{"av", {"Windows Defender", "Norton 360"}}}), kOk);
    const DoctorItem two = Only({{"av", {"Windows Defender", "Norton 360", "Avast Antivirus"}}});
    EXPECT_EQ(two.Title, "Más de un antivirus");
    EXPECT_EQ(two.Detail,
              "Norton 360, Avast Antivirus. Dos antivirus a la vez se bloquean entre sí y ralentizan el PC. Deja uno.");
    // The word "defender" in any case is enough to set a product aside, so it need not be called
    // Windows Defender.
    EXPECT_EQ(Only({{"av", {"Microsoft DEFENDER", "Norton 360"}}}), kOk);
}

// Trips the rules together to fix their order, which is the order the user reads. A new rule
// shifts the indexes used below.
TEST_F(DoctorRules, ItemsComeInRuleOrder) {
    // Values are chosen to trip each rule once: 4 unexpected less 1 blue screen leave 3, and the
    // two drivers are 400 and 900 days old.
    const JsonValue all = {{"unexpected", 4},
                           {"bugcheck", 1},
                           {"whea", 1},
                           {"disk", 1},
                           {"crashes", {"a.exe|1"}},
                           {"devices", {"Foo|10"}},
                           {"reboot", true},
                           {"uptimeDays", 9},
                           {"pagefileAuto", false},
                           {"pagefiles", 0},
                           {"scheme", "ahorro"},
                           {"build", 19045},
                           {"vpn", {"TAP-Windows Adapter V9"}},
                           {"av", {"Norton 360", "Avast"}},
                           {"drivers",
                            {"Microsoft Basic Display Adapter|DISPLAY|10.0.22621.1|" + Date(400) + "|Microsoft",
                             "Intel(R) Ethernet|NET|12.0|" + Date(900) + "|Intel"}}};
    // Two overlays (RTSS and Medal), one optimiser (Hone), two lighting suites (iCUE and lghub)
    // and one missing provider.
    const auto items = Items(all, {{"RTSS", "Medal", "Hone", "iCUE", "lghub"}, 1});
    std::vector<std::string> areas;
    for (const auto& i : items) areas.push_back(i.Area);
    // Indexes 0 to 11 run from the blue screens to the missing providers, 12 to 14 are the program
    // conflicts, 15 is the VPN, 16 the antivirus, and 17 to 19 the drivers.
    EXPECT_EQ(areas, (std::vector<std::string>{"Estabilidad", "Estabilidad",   "Hardware",      "Hardware",
                                               "Programas",   "Dispositivos",  "Sistema",       "Sistema",
                                               "Sistema",     "Energía",       "Seguridad",     "Sistema",
                                               "Conflictos",  "Conflictos",    "Conflictos",    "Red",
                                               "Conflictos",  "Controladores", "Controladores", "Controladores"}));
    EXPECT_EQ(items[1].Title, "3 apagados inesperados en 14 días");
    EXPECT_EQ(items[12].Title, "2 programas de superposición abiertos");
    // Every button opens a page of the program or one of the known outside targets.
    for (const auto& i : items)
        if (i.ActionUri) {
            EXPECT_TRUE(i.ActionUri->starts_with("korvane:") || Doctor::IsOutsideTarget(*i.ActionUri)) << i;
        }
    // A program or web address outside the known targets is refused.
    EXPECT_FALSE(Doctor::IsOutsideTarget("calc.exe"));
    EXPECT_FALSE(Doctor::IsOutsideTarget("https://example.com"));
    // The basic adapter gives two items, this one for having no graphics driver and the next for
    // its age.
    EXPECT_EQ(items[17].Title, "La tarjeta gráfica no tiene controlador");
    // Months are 30 days, cut to whole ones: 400 / 30 is 13.
    EXPECT_THAT(items[18].Detail, StartsWith("Microsoft Basic Display Adapter: 13 meses. "));
    // Years are 365 days, also cut: 900 / 365 is 2.
    EXPECT_THAT(items[19].Detail, StartsWith("Intel(R) Ethernet: 2 años."));
}

TEST_F(DoctorRules, TheBasicDisplayAdapterMeansNoGraphicsDriver) {
    // Ten days old, so the age rule stays quiet and this item stands alone.
    const DoctorItem item =
        Only({{"drivers", {"Microsoft Basic Display Adapter|DISPLAY|10.0.22621.1|" + Date(10) + "|Microsoft"}}});
    EXPECT_EQ(item, (DoctorItem{"Controladores", "bad", "La tarjeta gráfica no tiene controlador",
                                "Windows usa el «Adaptador de pantalla básico»: los juegos irán muy lentos o no "
                                "abrirán. Instala el controlador de NVIDIA, AMD o Intel desde su web oficial.",
                                "Ver controladores", "korvane:drivers"}));
    // Only a display adapter says so.
    EXPECT_EQ(Only({{"drivers", {"Microsoft Basic Display Adapter|MEDIA|1|" + Date(10) + "|Contoso"}}}), kOk);
}

// Graphics drivers are old past 180 days and network drivers past 730. The exact limits, 180 and
// 730, still count as recent.
TEST_F(DoctorRules, OldDriversByClass) {
    struct Case {
        std::string driver;
        std::vector<std::string> details;
    };
    // Graphics ages are told in months and network ages in years: 200 / 30 gives 6 and 800 / 365
    // gives 2. The detail of the ok item stands for "nothing reported".
    const std::vector<Case> cases{
        {"GPU|DISPLAY|1|" + Date(200) + "|NVIDIA",
         {"GPU: 6 meses. Los controladores nuevos traen mejoras de FPS y corrigen cierres en juegos recientes."}},
        {"GPU|DISPLAY|1|" + Date(180) + "|NVIDIA", {kOk.Detail}},
        {"LAN|NET|1|" + Date(800) + "|Realtek",
         {"LAN: 2 años. Uno reciente puede mejorar la estabilidad del ping, sobre todo en Wi-Fi."}},
        {"LAN|NET|1|" + Date(730) + "|Realtek", {kOk.Detail}},
        // Media drivers never count as old; a bad date is never old.
        {"Audio|MEDIA|1|" + Date(3000) + "|Realtek", {kOk.Detail}},
        {"GPU|DISPLAY|1|2019-13-45|NVIDIA", {kOk.Detail}},
        {"GPU|DISPLAY|1||NVIDIA", {kOk.Detail}},
        // A Microsoft network driver is not in the list, so not old either.
        {"LAN|NET|1|" + Date(900) + "|Microsoft", {kOk.Detail}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> details;
        // Collects every detail, so a second, unexpected item would fail the case too.
        for (const auto& i : Items({{"drivers", {c.driver}}})) details.push_back(i.Detail);
        EXPECT_EQ(details, c.details) << c.driver;
    }
    // The first display driver of the sorted list is the one named.
    const auto items = Items(
        {{"drivers", {"Zeta GPU|DISPLAY|1|" + Date(400) + "|AMD", "Alfa GPU|DISPLAY|1|" + Date(300) + "|NVIDIA"}}});
    ASSERT_EQ(items.size(), 1u);
    // Zeta is older and comes first in the input, yet Alfa sorts first and is the one reported:
    // 300 / 30 is 10 months.
    EXPECT_THAT(items[0].Detail, StartsWith("Alfa GPU: 10 meses"));
    EXPECT_EQ(items[0].Status, "warn");
}

TEST_F(DoctorRules, DriverListFiltersGroupsAndSorts) {
    // Each text is name, class, version, date and maker. Among them are parts with blanks around
    // them, Microsoft as maker in two classes, one device twice, a date that is no date, and texts
    // with a part too few and a part too many.
    const std::vector<std::string> texts{
        "Realtek Audio|MEDIA|6.0|2023-03-09|Realtek",
        "Wintel BT| BLUETOOTH |23.0|2023-10-19| Intel Corporation ",
        "WAN Thing|NET|10.0|2006-06-21|Microsoft Corporation",
        "Microsoft Remote Display Adapter|DISPLAY|10.0|2006-06-21|Microsoft",
        "Intel Wi-Fi|NET|23.20|2023-11-07|Intel",
        "Intel Wi-Fi|NET|99.0|2024-01-01|Intel",
        "ábaco NIC|NET|1.0|nunca|Ábaco",
        "NVIDIA RTX|DISPLAY|31.0|2023-12-05|NVIDIA",
        "corto|NET|1.0|2023-01-01",
        "Extra|NET|1|2023-01-01|Maker|sobrante",
    };
    // Parsing drops only what it cannot split. Filtering, removing duplicates and sorting are left
    // to DriverList.
    const auto parsed = Doctor::ParseDrivers(texts);
    ASSERT_EQ(parsed.size(), 9u);  // the text of four parts is skipped
    // Blanks around the class and the maker are trimmed away.
    EXPECT_EQ(parsed[1],
              (DriverInfo{"Wintel BT", "BLUETOOTH", "23.0", LocalDateTime{2023, 10, 19}, "Intel Corporation"}));
    // An unreadable date leaves the driver in the list without one, so its age is unknown.
    EXPECT_FALSE(parsed[6].Date);
    // A sixth part is ignored, and the maker is still the fifth.
    EXPECT_EQ(parsed[8].Maker, "Maker");

    std::vector<std::string> devices;
    for (const auto& d : Doctor::DriverList(parsed)) devices.push_back(d.Device + " " + d.Version);
    // Nine parsed drivers become seven: the Microsoft network one goes, and of the two Intel Wi-Fi
    // entries the first stays, though the second has the higher version. The Microsoft display
    // driver is kept, since the rules need it. Sorting follows the language, so "ábaco" comes
    // before "Extra", where plain byte order would put it last.
    EXPECT_EQ(devices,
              (std::vector<std::string>{"Microsoft Remote Display Adapter 10.0", "NVIDIA RTX 31.0", "ábaco NIC 1.0",
                                        "Extra 1", "Intel Wi-Fi 23.20", "Realtek Audio 6.0", "Wintel BT 23.0"}));
    // The scan's second result is that list.
    const auto result = Run({{"drivers", texts}});
    // Asserted, because the next line indexes the list.
    ASSERT_EQ(result.Drivers.size(), 7u);
    EXPECT_EQ(result.Drivers[1].Device, "NVIDIA RTX");
}

// Age is local now less the driver's date, in whole days cut towards zero, so the time of day
// matters on both sides.
TEST_F(DoctorRules, AgeDaysFromTheLocalClockTruncated) {
    // Local now: 2024-06-01 10:00.
    auto age = [](LocalDateTime date) { return DriverInfo{"d", "NET", "1", date, "m"}.AgeDays(); };
    // Midnight to 10:00 is ten hours, so no day yet.
    EXPECT_EQ(age({2024, 6, 1}), 0);
    // One second short of 24 hours is still 0, and the next line's full 24 hours make 1.
    EXPECT_EQ(age({2024, 5, 31, 10, 0, 1}), 0);
    EXPECT_EQ(age({2024, 5, 31, 10}), 1);
    EXPECT_EQ(age({2024, 6, 2}), 0);  // 14 hours ahead truncates to zero
    // 38 hours ahead is -1.58 days, cut to -1 and not rounded down to -2.
    EXPECT_EQ(age({2024, 6, 3}), -1);
    // One day short of a year, yet 365, because 29 February 2024 lies in between.
    EXPECT_EQ(age({2023, 6, 2}), 365);
    EXPECT_EQ((DriverInfo{"d", "NET", "1", std::nullopt, "m"}.AgeDays()), std::nullopt);

    // A later time zone is a later local now.
    clock_->SetUtcOffset(hours(16));
    // It is 08:00 UTC, so 16 hours ahead is midnight of 2 June: exactly 24 hours after the date.
    EXPECT_EQ(age({2024, 6, 1}), 1);

    // Still on the later time zone: from 1 May to midnight of 2 June are 32 days, where the
    // earlier offset would give 31.
    EXPECT_EQ((DriverInfo{"Dev", "NET", "1.2", LocalDateTime{2024, 5, 1}, "Mk"}.ToString()),
              "DriverInfo { Device = Dev, Class = NET, Version = 1.2, Date = 2024-05-01 00:00:00, Maker = Mk, "
              "AgeDays = 32 }");
    // A missing value prints as nothing between its two spaces, which explains the double space at
    // the end.
    EXPECT_EQ((DriverInfo{"Dev", "NET", "1.2", std::nullopt, "Mk"}.ToString()),
              "DriverInfo { Device = Dev, Class = NET, Version = 1.2, Date = , Maker = Mk, AgeDays =  }");
}

TEST(DoctorHelpers, DeviceErrorPhrases) {
    // Codes are compared as text, exactly as given. " 28" is not trimmed, so it misses its phrase
    // and falls back to the plain "código" form with the blank kept, and so does an empty code.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"1", "controlador mal configurado"},
        {"3", "controlador mal configurado"},
        {"10", "no puede iniciarse"},
        {"18", "hay que reinstalarlo"},
        {"19", "hay que reinstalarlo"},
        {"28", "sin controlador"},
        {"31", "no funciona bien"},
        {"43", "Windows lo detuvo por un fallo"},
        {"45", "desconectado"},
        {"99", "código 99"},
        {" 28", "código  28"},
        {"", "código "},
    };
    for (const auto& [code, phrase] : cases) EXPECT_EQ(Doctor::DeviceError(code), phrase) << code;
}

TEST(DoctorHelpers, VendorPagesFromTheSettings) {
    // Replaces the settings with one made-up page per vendor, so each result shows which vendor
    // was chosen.
    Settings::ScopedOverride settings(JsonValue::parse(R"({"driver_pages": {
        "nvidia": "https://n.example", "amd": "https://a.example", "intel": "https://i.example",
        "realtek": "https://r.example", "mediatek": "https://m.example", "qualcomm": "https://q.example"}})"));
    struct Case {
        std::string device, maker, page;
    };
    // The device name and the maker are both searched: "Radeon" is enough without a maker, and
    // "Some GPU" is placed by its maker alone. Killer and Rivet devices lead to Intel's page, and
    // an unknown vendor to Windows Update.
    const std::vector<Case> cases{
        {"NVIDIA GeForce RTX 3070", "NVIDIA", "https://n.example"},
        {"Radeon RX 7800 XT", "", "https://a.example"},
        {"Some GPU", "Advanced Micro Devices, Inc.", "https://a.example"},
        {"Intel(R) Wi-Fi 6 AX200", "Intel", "https://i.example"},
        {"Realtek PCIe 2.5GbE", "Realtek", "https://r.example"},
        {"Killer E2600 Gigabit Ethernet Controller", "", "https://i.example"},
        {"Rivet Networks Wireless", "", "https://i.example"},
        {"MediaTek Wi-Fi 6 MT7921", "MediaTek, Inc.", "https://m.example"},
        {"Qualcomm FastConnect 6900", "", "https://q.example"},
        {"Killer Wireless 1535", "Qualcomm Atheros", "https://i.example"},  // killer is tested before atheros
        {"USB Audio", "Contoso", "ms-settings:windowsupdate-optionalupdates"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Doctor::VendorUrl(DriverInfo{c.device, "NET", "1", std::nullopt, c.maker}), c.page) << c.device;

    // A vendor without a page in the settings falls back to Windows Update.
    Settings::ScopedOverride none(JsonValue::object());
    // The vendor is recognised as before, but the settings now hold no page for it.
    EXPECT_EQ(Doctor::VendorUrl(DriverInfo{"NVIDIA GPU", "DISPLAY", "1", std::nullopt, "NVIDIA"}),
              "ms-settings:windowsupdate-optionalupdates");
}

// The lines are checked by position, so adding or moving one in the script means updating the
// indexes here.
TEST(DoctorScript, TwentyTwoLinesJoinedByCrLf) {
    const std::string& script = Doctor::Script();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each turn takes the text up to the next CR LF and steps over both characters. The last line
    // has no ending, so it is added after the loop.
    for (std::size_t at; (at = script.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(script.substr(start, at - start));
    lines.push_back(script.substr(start));
    ASSERT_EQ(lines.size(), 22u);
    // 22 lines have 21 breaks between them. Counting both characters separately shows that no lone
    // line feed or carriage return hides inside a line.
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 21);
    EXPECT_EQ(std::count(script.begin(), script.end(), '\r'), 21);
    EXPECT_EQ(lines[0], "$since = (Get-Date).AddDays(-14)");
    EXPECT_EQ(lines[3], "$o.unexpected = Count 'System' 41 '*Kernel-Power*'");
    EXPECT_EQ(lines[10],
              "$o.reboot = (Test-Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based "
              "Servicing\\RebootPending') -or (Test-Path "
              "'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired')");
    // The backslash before the parenthesis has to survive C++ quoting and reach the script's text.
    EXPECT_NE(lines[20].find("Bluetooth Device \\(Personal"), std::string::npos);
    EXPECT_EQ(lines[21], "$o | ConvertTo-Json -Compress -Depth 4");
}

// Whatever goes wrong with the output, the user gets this one item and no drivers, never a
// reassuring "ok" built from missing data.
TEST(DoctorScript, OutputThatIsNoObjectGivesTheSingleUnfinishedItem) {
    const DoctorItem unfinished{"Sistema",
                                "info",
                                "No se pudo completar el análisis",
                                "Windows no devolvió los datos. Vuelve a intentarlo; si persiste, ejecuta KORVANE "
                                "como administrador.",
                                std::nullopt,
                                std::nullopt};
    EXPECT_EQ(Doctor::Unfinished(), (Doctor::Result{{unfinished}, {}}));

    std::vector<std::pair<std::string, int>> seen;
    // All but the last claim exit code 0, so it is the content that decides: an array, an error
    // message, nothing, a JSON null, an object cut short, and finally a command that failed.
    const std::vector<CommandResult> answers{
        {0, "[1, 2]", ""},
        {0, "Get-CimInstance : Acceso denegado", ""},
        {0, "", ""},
        {0, "  null \r\n", ""},
        {0, "{\"bugcheck\": 1", ""},
        CommandResult::Failed("tiempo de espera agotado"),
    };
    for (const CommandResult& answer : answers) {
        // Stands in for the shell while this turn of the loop lasts. It notes what the scan asked
        // for before giving the prepared answer.
        Doctor::ScopedSeam seam({[&](std::string_view script, int timeout) {
            seen.emplace_back(std::string(script), timeout);
            return answer;
        }});
        EXPECT_EQ(Doctor::Scan(), Doctor::Unfinished()) << answer.Output;
    }
    // One entry per answer: a scan runs the script once and does not try again after a bad answer.
    ASSERT_EQ(seen.size(), answers.size());
    for (const auto& [script, timeout] : seen) {
        EXPECT_EQ(script, Doctor::Script());
        EXPECT_EQ(timeout, 120);
    }

    // An object is read whatever the exit code, after a byte-order mark and blanks.
    const auto parsed = Doctor::ParseOutput({1, "\xEF\xBB\xBF  {\"bugcheck\": 3}\r\n", "aviso"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Json::Num(*parsed, "bugcheck", 0), 3);
}

TEST(DoctorItemText, ListsEveryField) {
    EXPECT_EQ(
        (DoctorItem{"Red", "info", "T", "D", "L", "korvane:x"}.ToString()),
        "DoctorItem { Area = Red, Status = info, Title = T, Detail = D, ActionLabel = L, ActionUri = korvane:x }");
    // Absent label and target print as nothing and their names stay, so the text has the same
    // fields either way.
    EXPECT_EQ((DoctorItem{"Red", "info", "T", "D", std::nullopt, std::nullopt}.ToString()),
              "DoctorItem { Area = Red, Status = info, Title = T, Detail = D, ActionLabel = , ActionUri =  }");
}

}  // namespace
}  // namespace kz
