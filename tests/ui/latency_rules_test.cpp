// The latency page's texts and choice lists, without the interface.
#include <gtest/gtest.h>

#include <QString>

#include <vector>

#include "core/platform/culture.h"
#include "ui/pages/optimization/latency_rules.h"

namespace kz::ui {
namespace {

namespace LR = LatencyRules;

// Needs no window or simulated machine, because the functions under test turn values into texts
// and lists. The culture is shared by the whole process, so it is set for each test and cleared
// after it.
class LatencyRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Culture::SetCurrentForTests(Culture::FromName("es-ES")); }
    void TearDown() override { Culture::SetCurrentForTests(std::nullopt); }
};

LR::TimerReading Reading(double current, double finest, double plainAvg, double plainP99, double heldAvg,
                         double heldP99) {
    LR::TimerReading r;
    // The order here differs from the parameters: the finest resolution comes before the current
    // one. The leading 15.625 is fixed, as no expected text depends on it.
    r.Resolution = {15.625, finest, current};
    r.Plain.AvgMs = plainAvg;
    r.Plain.P99Ms = plainP99;
    r.Held.AvgMs = heldAvg;
    r.Held.P99Ms = heldP99;
    return r;
}

// The gain is the plain average divided by the held one: 15.6243 / 1.0849 gives 14,4×. In the
// second case 0.05 is raised to 0.1, so 1.2 / 0.1 gives 12,0× where the raw division would give
// 24.
TEST_F(LatencyRulesTest, TimerTilesInTheUsersCulture) {
    struct Case {
        LR::TimerReading reading;
        // Resolutions drop trailing zeros and may show three decimals, as in "0,5 ms" and "0,496
        // ms", while averages and p99 have exactly two.
        std::vector<QString> values;
        std::vector<QString> subs;
    } cases[] = {
        {Reading(15.625, 0.5, 15.6243, 16.1, 1.0849, 1.9),
         {"15,625 ms", "15,62 ms", "1,08 ms", "14,4×"},
         {"más fina posible 0,5 ms", "p99 16,10 ms", "p99 1,90 ms", "más preciso con KORVANE"}},
        // A second average below 0.1 divides by 0.1.
        {Reading(0.5, 0.5, 1.2, 1.5, 0.05, 0.06),
         {"0,5 ms", "1,20 ms", "0,05 ms", "12,0×"},
         {"más fina posible 0,5 ms", "p99 1,50 ms", "p99 0,06 ms", "más preciso con KORVANE"}},
        // Nothing measured: no gain to show.
        {Reading(1, 0.496, 0, 0, 0, 0),
         {"1 ms", "0,00 ms", "0,00 ms", "—"},
         {"más fina posible 0,496 ms", "p99 0,00 ms", "p99 0,00 ms", "más preciso con KORVANE"}},
    };
    for (const Case& c : cases) {
        const std::vector<LR::Tile> tiles = LR::TimerTiles(c.reading);
        ASSERT_EQ(tiles.size(), 4u);
        EXPECT_EQ(tiles[0].Caption, "Resolución actual");
        EXPECT_EQ(tiles[1].Caption, "Sleep(1) sin pedir");
        EXPECT_EQ(tiles[2].Caption, "Sleep(1) con 0,5 ms");
        EXPECT_EQ(tiles[3].Caption, "Mejora");
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(tiles[i].Value, c.values[i]) << i;
            EXPECT_EQ(tiles[i].Sub, c.subs[i]) << i;
        }
    }
}

// The rows come in a fixed order whatever the map holds, and an element that is missing shows as
// the default. The last field tells whether the value is the good one for that row, which differs
// by row: yes for the dynamic tick, no for HPET.
TEST_F(LatencyRulesTest, BootRowsShowDefaultsAndGoodValuesIgnoringCase) {
    Bcd::Elements elements;
    elements["disabledynamictick"] = "Yes";
    elements["UsePlatformClock"] = "Yes";  // names ignore case; "Yes" is not the good "no"
    elements["useplatformtick"] = "Yes";   // no good value for this one
    elements["tscsyncpolicy"] = "ENHANCED";
    const std::vector<LR::BootRow> rows = LR::BootRows(elements);
    const std::vector<LR::BootRow> expected{
        {"Tick dinámico desactivado", "Yes", true}, {"Forzar HPET", "Yes", false},
        {"Tick por hardware", "Yes", false},        {"Sincronización TSC", "ENHANCED", true},
        {"Hipervisor", "predeterminado", false},
    };
    EXPECT_EQ(rows, expected);
    // Even an empty map gives rows, and a default does not count as good.
    EXPECT_EQ(LR::BootRows({}).front(), (LR::BootRow{"Tick dinámico desactivado", "predeterminado", false}));
    // bcdedit in Spanish: "Sí" is the yes, "No" the no.
    elements["disabledynamictick"] = "Sí";
    // The same key changes from a yes to a no, which turns this row good. The text shown stays as
    // bcdedit wrote it.
    elements["UsePlatformClock"] = "No";
    const std::vector<LR::BootRow> spanish = LR::BootRows(elements);
    EXPECT_EQ(spanish[0], (LR::BootRow{"Tick dinámico desactivado", "Sí", true}));
    EXPECT_EQ(spanish[1], (LR::BootRow{"Forzar HPET", "No", true}));
}

// The first entry means no fixed processor, and processor n has the key 1 << n in decimal. The
// size is therefore the processor count plus one, with the count capped at 64.
TEST_F(LatencyRulesTest, AffinityChoicesNameOneProcessorEachUpToSixtyFour) {
    const LR::Choices eight = LR::AffinityChoices(8);
    ASSERT_EQ(eight.size(), 9u);
    EXPECT_EQ(eight.front(), std::make_pair(QStringLiteral("0"), QStringLiteral("Sin afinidad fija")));
    EXPECT_EQ(eight.back(), std::make_pair(QStringLiteral("128"), QStringLiteral("Núcleo lógico 7")));
    const LR::Choices many = LR::AffinityChoices(70);
    ASSERT_EQ(many.size(), 65u);
    EXPECT_EQ(many.back(), std::make_pair(QStringLiteral("9223372036854775808"), QStringLiteral("Núcleo lógico 63")));
    EXPECT_EQ(LR::MaskOf(many.back().first), std::uint64_t{1} << 63) << "read back as an unsigned 64-bit number";
    EXPECT_EQ(LR::AffinityChoices(1).size(), 2u);
}

TEST_F(LatencyRulesTest, APreselectionOutsideTheChoicesIsTheFirstChoice) {
    // Four processors give the keys 0, 1, 2, 4 and 8. Mask 3 combines two processors and 16 would
    // be a fifth, so both fall back to "0", while 4 and 8 are found.
    const LR::Choices affinities = LR::AffinityChoices(4);
    struct Case {
        std::optional<std::int32_t> priority;
        const char* priorityKey;
        std::optional<std::uint64_t> mask;
        const char* maskKey;
    } cases[] = {
        {std::nullopt, "0", std::nullopt, "0"},
        {2, "0", 3, "0"},
        {3, "3", 4, "4"},
        {1, "1", 8, "8"},
        {0, "0", 16, "0"},  // processor 4 is not on a 4-processor machine
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LR::PriorityKey(c.priority), c.priorityKey);
        EXPECT_EQ(LR::AffinityKey(c.mask, affinities), c.maskKey);
    }
    // Text that is not a number reads as 0, the key that stands for no choice made.
    EXPECT_EQ(LR::KeyNumber("3"), 3);
    EXPECT_EQ(LR::KeyNumber(""), 0);
    EXPECT_EQ(LR::MaskOf("abc"), 0u);
}

TEST_F(LatencyRulesTest, RuleChoicesAndLines) {
    const LR::Choices cpu = LR::CpuChoices();
    ASSERT_EQ(cpu.size(), 5u);
    // The keys do not follow the position: index 1 has the key 5. Code that needs the stored value
    // must use the key and not the index.
    EXPECT_EQ(cpu[1], std::make_pair(QStringLiteral("5"), QStringLiteral("Por debajo de lo normal")));
    EXPECT_EQ(LR::IoChoices(),
              (LR::Choices{{"0", "E/S muy baja"}, {"1", "E/S baja"}, {"2", "E/S normal"}, {"3", "E/S alta"}}));
    EXPECT_EQ(LR::MemoryChoices(),
              (LR::Choices{{"1", "Memoria muy baja"}, {"3", "Memoria baja"}, {"5", "Memoria normal"}}));

    EXPECT_EQ(LR::RuleLine(PriorityRule{"juego.exe", 3, 3, 5}), "CPU Alta · E/S Alta · Memoria Normal");
    // Each part is looked up in its own table, and none of 4, 7 and 2 is in the table it is meant
    // for, so all three become question marks.
    EXPECT_EQ(LR::RuleLine(PriorityRule{"juego.exe", 4, 7, 2}), "CPU ? · E/S ? · Memoria ?");
}

// Outer spaces are trimmed, the extension is compared without regard to case, and the typed
// letters are kept. An empty name becomes ".exe", which is left for the later name check to
// refuse.
TEST_F(LatencyRulesTest, ProgramNamesGetTheirExtensionOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"Juego", "Juego.exe"}, {"JUEGO.EXE", "JUEGO.EXE"}, {"  cs2.exe ", "cs2.exe"}, {"", ".exe"}, {"a.ExE", "a.ExE"},
    };
    for (const auto& [typed, name] : cases) EXPECT_EQ(LR::ProgramName(QString::fromUtf8(typed)), name) << typed;
}

TEST_F(LatencyRulesTest, DeviceToasts) {
    EXPECT_EQ(LR::MsiToast(true, "NVIDIA GeForce RTX 4070"),
              "MSI activado en NVIDIA GeForce RTX 4070. Reinicia para aplicar.");
    EXPECT_EQ(LR::MsiToast(false, "Red"), "MSI desactivado en Red. Reinicia para aplicar.");
    EXPECT_EQ(LR::RestoredAllToast(2), "2 dispositivos restaurados. Reinicia para aplicar.");
}

}  // namespace
}  // namespace kz::ui
