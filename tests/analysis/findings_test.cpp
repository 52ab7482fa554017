/*
 * Checks how a machine snapshot and an optional count of start-up programs become an ordered list
 * of findings, with Spanish texts. Most of the checks go through a fixture that fixes the clock,
 * the culture and the vendor pages, because driver age, uptime, number format and links depend on
 * them. A table changes one default snapshot per case to probe each threshold, and a second test
 * trips many rules together to fix their order, severity and action. The driver age and vendor
 * page helpers, whose results appear in the driver finding, are then tested directly.
 */
#include "core/analysis/findings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/storage/settings.h"

namespace kz {
namespace {

namespace D = Diagnostics;
using namespace std::chrono;

// 2024-01-01 12:00 UTC.
const Clock::WallTime kNow = Clock::WallTime(sys_days(year{2024} / 1 / 1)) + hours(12);

Gpu Adapter(std::string name, std::string date) {
    Gpu g;
    g.Name = std::move(name);
    g.DriverDate = std::move(date);
    return g;
}

// The order is kept, so comparing the result with a list checks the sequence of the findings as
// well as which ones are there.
std::vector<std::string> Ids(const std::vector<Finding>& findings) {
    std::vector<std::string> ids;
    for (const Finding& f : findings) ids.push_back(f.Id);
    return ids;
}

// Flooring kNow to a whole day drops its 12 hours, so the result is a pure calendar date: 181 days
// before 2024-01-01 is 2023-07-04. The zero-padded form matters, since DriverAgeDays rejects a
// month such as "1".
std::string DaysBefore(int days) {
    const auto day = floor<std::chrono::days>(kNow) - std::chrono::days(days);
    const year_month_day ymd(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return text;
}

class FindingsTest : public ::testing::Test {
protected:
    // Intel's address is plain http while the other two are https. The vendor page test relies on
    // that difference, so keep it when editing these addresses.
    FindingsTest()
        : clock_(kNow), settings_(JsonValue::parse(R"({"driver_pages": {
            "nvidia": "https://drivers.example/nvidia", "amd": "https://drivers.example/amd",
            "intel": "http://drivers.example/intel"}})")) {
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    }
    // The culture is set by a static call and not held by a member like the clock and the
    // settings, so it has to be cleared here or it would carry over into later tests.
    ~FindingsTest() override { Culture::SetCurrentForTests(std::nullopt); }

    ScopedManualClock clock_;
    Settings::ScopedOverride settings_;
};

// Zeros and empty texts in a default snapshot count as unknown and trigger nothing. The table
// below depends on this, because each case adds its change to such a snapshot.
TEST_F(FindingsTest, DefaultSnapshotHasNoFinding) {
    EXPECT_TRUE(D::Findings(Snapshot{}).empty());
    EXPECT_TRUE(D::Findings(Snapshot{}, 0).empty());
}

TEST_F(FindingsTest, EachRuleAtItsThresholds) {
    // An empty title or detail means that the text is not compared. A startup of nullopt, also
    // written {}, passes no start-up count at all.
    struct Case {
        const char* what;
        void (*change)(Snapshot&);
        std::optional<int> startup;
        std::vector<std::string> ids;
        std::string title = "";
        std::string detail = "";
    };
    // Cases sit on both sides of a limit. 20 GB free is enough on a 100 GB disk (20 %) but not on
    // a 250 GB one (8 %). 7.9 GB of RAM is shown rounded as 8 GB yet still counts as low, while
    // exactly 8 GB does not and gets the single-module finding instead.
    const std::vector<Case> cases = {
        {"14.9 of 500 GB free",
         [](Snapshot& s) { s.SystemDriveFreeGb = 14.9, s.SystemDriveTotalGb = 500; },
         std::nullopt,
         {"disk_space"},
         "Poco espacio en el disco del sistema",
         "Quedan 15 GB libres de 500 GB. Windows y los juegos se vuelven lentos con menos del 10 % libre."},
        {"20 of 100 GB free", [](Snapshot& s) { s.SystemDriveFreeGb = 20, s.SystemDriveTotalGb = 100; }, {}, {}},
        {"20 of 250 GB free",
         [](Snapshot& s) { s.SystemDriveFreeGb = 20, s.SystemDriveTotalGb = 250; },
         {},
         {"disk_space"}},
        {"free space but size unknown", [](Snapshot& s) { s.SystemDriveFreeGb = 3; }, {}, {}},
        {"Windows on HDD",
         [](Snapshot& s) { s.SystemDriveMedia = "HDD"; },
         {},
         {"hdd"},
         "Windows está en un disco duro mecánico (HDD)"},
        {"hdd in lower case", [](Snapshot& s) { s.SystemDriveMedia = "hdd"; }, {}, {}},
        {"7.9 GB",
         [](Snapshot& s) { s.RamGb = 7.9, s.RamModules = 1; },
         {},
         {"low_ram"},
         "Memoria RAM limitada (8 GB)"},
        {"exactly 8 GB in one module",
         [](Snapshot& s) { s.RamGb = 8, s.RamModules = 1; },
         {},
         {"single_channel"},
         "Un solo módulo de RAM"},
        {"16 GB in two modules", [](Snapshot& s) { s.RamGb = 16, s.RamModules = 2; }, {}, {}},
        {"disk health words",
         [](Snapshot& s) {
             // The health word is compared with its case: "Healthy" passes but "healthy" is
             // reported. "Correcto", "Desconocido" and an empty word pass too. Each reported disk
             // gives its own finding with its name in the id, and the texts checked are those of
             // the first, B.
             s.Disks = {Disk{"A", "SSD", "NVMe", 1, "Healthy"},  Disk{"B", "SSD", "NVMe", 1, "healthy"},
                        Disk{"C", "HDD", "SATA", 1, "Correcto"}, Disk{"D", "HDD", "SATA", 1, "Desconocido"},
                        Disk{"E", "HDD", "SATA", 1, ""},         Disk{"F", "HDD", "SATA", 1, "Warning"}};
         },
         {},
         {"disk_health_B", "disk_health_F"},
         "Estado del disco: healthy",
         "Windows informa que «B» no está en buen estado. Haz una copia de tus datos."},
        {"saver scheme on a desktop",
         [](Snapshot& s) { s.PowerPlan = "Power Saver"; },
         {},
         {"power_saver"},
         "Plan de energía de ahorro en un equipo de escritorio",
         "El plan activo es «Power Saver». Limita la frecuencia del procesador."},
        {"ahorro scheme on a desktop", [](Snapshot& s) { s.PowerPlan = "Ahorro de energía"; }, {}, {"power_saver"}},
        {"saver scheme on a laptop", [](Snapshot& s) { s.PowerPlan = "Ahorro", s.IsLaptop = true; }, {}, {}},
        {"Spanish Windows' power saver on a desktop",
         [](Snapshot& s) { s.PowerPlan = "Economizador"; },
         {},
         {"power_saver"},
         "Plan de energía de ahorro en un equipo de escritorio",
         "El plan activo es «Economizador». Limita la frecuencia del procesador."},
        {"Spanish Windows' power saver on a laptop",
         [](Snapshot& s) { s.PowerPlan = "ECONOMIZADOR", s.IsLaptop = true; },
         {},
         {}},
        {"other scheme", [](Snapshot& s) { s.PowerPlan = "Equilibrado"; }, {}, {}},
        {"12 start-up programs", [](Snapshot&) {}, 12, {}},
        {"13 start-up programs", [](Snapshot&) {}, 13, {"startup"}, "13 programas arrancan con Windows"},
        {"driver 180 days old",
         [](Snapshot& s) { s.Gpus = {Adapter("NVIDIA GeForce RTX 3070", DaysBefore(180))}; },
         {},
         {}},
        {"driver 181 days old",
         [](Snapshot& s) { s.Gpus = {Adapter("NVIDIA GeForce RTX 3070", DaysBefore(181))}; },
         {},
         {"driver_NVIDIA GeForce RTX 3070"},
         "Controlador de gráficos de hace 6 meses",
         "«NVIDIA GeForce RTX 3070» usa un driver del " + DaysBefore(181) +
             ". Los drivers nuevos suelen corregir tirones y mejorar el rendimiento en juegos recientes. Descárgalo "
             "de drivers.example/nvidia."},
        {"no driver date", [](Snapshot& s) { s.Gpus = {Adapter("GPU", "")}; }, {}, {}},
        {"two old drivers",
         [](Snapshot& s) {
             // Both adapters are reported, in the snapshot's order. The months expected in this
             // file fit whole 30-day months, truncated: 181 / 30 gives 6 and 400 / 30 gives 13.
             s.Gpus = {Adapter("Intel(R) UHD Graphics 630", DaysBefore(400)), Adapter("Radeon RX", DaysBefore(900))};
         },
         {},
         {"driver_Intel(R) UHD Graphics 630", "driver_Radeon RX"},
         "Controlador de gráficos de hace 13 meses"},
        {"boot 7 days and 1 s ago",
         [](Snapshot& s) { s.BootTime = Clock::UnixSeconds(kNow) - 604801; },
         {},
         {"uptime"},
         "El equipo lleva 7 días sin reiniciar"},
        {"boot exactly 7 days ago", [](Snapshot& s) { s.BootTime = Clock::UnixSeconds(kNow) - 604800; }, {}, {}},
    };
    // Each case gets a fresh snapshot, so no change leaks into the next one. Only the first
    // finding's texts are compared, and the check for an empty list guards found[0], since a
    // failed EXPECT_EQ does not stop the loop.
    for (const Case& c : cases) {
        Snapshot s;
        c.change(s);
        const std::vector<Finding> found = D::Findings(s, c.startup);
        EXPECT_EQ(Ids(found), c.ids) << c.what;
        if (!c.title.empty() && !found.empty()) {
            EXPECT_EQ(found[0].Title, c.title) << c.what;
        }
        if (!c.detail.empty() && !found.empty()) {
            EXPECT_EQ(found[0].Detail, c.detail) << c.what;
        }
    }
}

// One snapshot trips eight rules at once. It has a single RAM module, but with 4 GB the low_ram
// finding appears and single_channel does not.
TEST_F(FindingsTest, RulesComeInTheirFixedOrderWithTheirSeverityAndAction) {
    Snapshot s;
    s.SystemDriveFreeGb = 5;
    s.SystemDriveTotalGb = 120;
    s.SystemDriveMedia = "HDD";
    s.RamGb = 4;
    s.RamModules = 1;
    s.Disks = {Disk{"Viejo", "HDD", "SATA", 120, "Unhealthy"}};
    s.PowerPlan = "Power saver";
    s.Gpus = {Adapter("Radeon", "2020-01-01")};
    s.BootTime = Clock::UnixSeconds(kNow) - 30 * 86400.0;
    const std::vector<Finding> found = D::Findings(s, 40);
    // This must be an ASSERT: the loop below indexes kinds by position in found, and the later
    // lines read found[6] and found[0], so a list of another length has to end the test here.
    ASSERT_EQ(Ids(found), (std::vector<std::string>{"disk_space", "hdd", "low_ram", "disk_health_Viejo", "power_saver",
                                                    "startup", "driver_Radeon", "uptime"}));
    // Severity and action pairs, in the same order as the ids above; an empty action means the
    // finding offers none.
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"importante", "cleaner"}, {"aviso", ""},        {"aviso", "processes"}, {"importante", "backup"},
        {"aviso", "modes"},        {"aviso", "startup"}, {"aviso", ""},          {"info", ""}};
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].Severity, kinds[i].first) << found[i];
        EXPECT_EQ(found[i].Action, kinds[i].second) << found[i];
    }
    EXPECT_EQ(found.back().Title, "El equipo lleva 30 días sin reiniciar");
    EXPECT_EQ(found[6].Title, "Controlador de gráficos de hace 48 meses");  // 1461 days, truncated
    // The first 28 bytes end right after the total size, so the advice that follows is left out of
    // the comparison.
    EXPECT_EQ(found[0].Detail.substr(0, 28), "Quedan 5 GB libres de 120 GB");
    EXPECT_EQ(found[0].ToString().substr(0, 42), "Finding { Id = disk_space, Severity = impo");
}

// A date after today gives 0 and not a negative age. Only the exact yyyy-MM-dd form of a real date
// is read: surrounding spaces, other separators, a one-digit month and 30 February all give no
// age.
TEST_F(FindingsTest, DriverAgeDays) {
    struct Case {
        std::string date;
        std::optional<std::int64_t> days;
    };
    for (const Case& c :
         {Case{"2024-01-01", 0}, Case{"2023-12-31", 1}, Case{DaysBefore(181), 181}, Case{"2023-01-01", 365},
          Case{"2024-06-01", 0}, Case{"", std::nullopt}, Case{"2023-1-01", std::nullopt},
          Case{" 2023-01-01", std::nullopt}, Case{"2023-01-01 ", std::nullopt}, Case{"2023-02-30", std::nullopt},
          Case{"2023/01/01", std::nullopt}, Case{"20230101", std::nullopt}}) {
        EXPECT_EQ(D::DriverAgeDays(c.date), c.days) << "'" << c.date << "'";
    }
    clock_->Advance(hours(11) + minutes(59));  // 23:59 UTC: still the same day
    EXPECT_EQ(D::DriverAgeDays("2023-12-31"), 1);
    // The clock now reads 00:01 on 2 January. The age is a difference of calendar dates and not of
    // 24-hour spans, so two minutes are enough to raise it from 1 to 2.
    clock_->Advance(minutes(2));
    EXPECT_EQ(D::DriverAgeDays("2023-12-31"), 2);
}

// The shown text is the address without its scheme, and the page is the full address. Intel's http
// address is still shown but yields no page, and a name of no known vendor gets a generic phrase
// and no page.
TEST_F(FindingsTest, VendorPagesComeFromTheSettings) {
    struct Case {
        const char* name;
        const char* shown;
        std::optional<std::string> page;
    };
    for (const Case& c : {Case{"NVIDIA GeForce GTX 1660", "drivers.example/nvidia", "https://drivers.example/nvidia"},
                          Case{"GeForce RTX 4090", "drivers.example/nvidia", "https://drivers.example/nvidia"},
                          Case{"Some RTX card", "drivers.example/nvidia", "https://drivers.example/nvidia"},
                          Case{"Radeon RX 7800 XT", "drivers.example/amd", "https://drivers.example/amd"},
                          Case{"Intel(R) Arc(TM) A770", "drivers.example/intel", std::nullopt},
                          Case{"Microsoft Basic Display Adapter", "la web del fabricante", std::nullopt},
                          Case{"", "la web del fabricante", std::nullopt}}) {
        EXPECT_EQ(D::DriverVendorUrl(c.name), c.shown) << c.name;
        EXPECT_EQ(D::DriverVendorPage(c.name), c.page) << c.name;
    }
    // NVIDIA is tried first: a name with both makers' words goes there.
    EXPECT_EQ(D::DriverVendorUrl("AMD Ryzen with NVIDIA"), "drivers.example/nvidia");
    EXPECT_EQ(D::DriverVendorUrl("AMD Radeon(TM) Graphics"), "drivers.example/amd");
}

// This runs without the fixture, so the addresses come from the settings in force and not from the
// example ones. A vendor address that is not https makes DriverVendorPage return nothing and fails
// here.
TEST(FindingsSettings, ProductPagesAreHttpsAddresses) {
    for (const char* name : {"NVIDIA GeForce RTX 3070", "AMD Radeon RX 6600", "Intel(R) UHD Graphics"}) {
        const std::optional<std::string> page = D::DriverVendorPage(name);
        ASSERT_TRUE(page) << name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(page->rfind("https://", 0), 0u) << *page;
        EXPECT_EQ("https://" + D::DriverVendorUrl(name), *page);
    }
}

}  // namespace
}  // namespace kz
