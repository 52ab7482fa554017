// The PC analysis page's verdict and rows, without the interface.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/platform/culture.h"
#include "ui/pages/analysis/pc_analysis_rules.h"

namespace kz::ui {
namespace {

namespace PR = PcAnalysisRules;

// The expected texts hold Spanish number formats, so the culture is fixed for each test and
// released afterwards for the tests that follow.
class PcAnalysisRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Culture::SetCurrentForTests(Culture::FromName("es-ES")); }
    void TearDown() override { Culture::SetCurrentForTests(std::nullopt); }
};

// Severity and count are the parameters because the deduction depends on them. The detail is the
// last message of the log and is empty unless a test is about it.
HealthEvent Event(const char* severity, int count, std::string detail = {}) {
    return HealthEvent{"bsod",
                       severity,
                       "Pantallazos azules",
                       std::move(detail),
                       count,
                       "2026-12-20 21:14",
                       "Actualiza el controlador gráfico."};
}

StutterResult Stutter(const char* level) {
    StutterResult r;
    r.Level = level;
    return r;
}

// One driver whose worst time sets the level: in these tests 100 and 120 are good, 700 is
// moderate, 1500 and 2400 are bad. The 1200 and 34 calls add up to the 1.234 shown beside its bar,
// and the event count is large enough to need digit separators.
DpcReport Dpc(double worstUs) {
    DpcReport r;
    r.Seconds = 15;
    r.Events = 1234567;
    DriverLatency d;
    d.Driver = "nvlddmkm.sys";
    d.DpcCount = 1200;
    d.IsrCount = 34;
    d.DpcMaxUs = worstUs;
    r.Drivers.push_back(d);
    return r;
}

// The scores sit around the limits of the levels: 80 is still good and 76 is not, 55 is still
// "warn" and 50 is bad. A higher count costs more, as the blue screen shows with 16 points for 3
// times and 30 for 20.
TEST_F(PcAnalysisRulesTest, TheVerdictOverTheEdgeCases) {
    const std::vector<HealthEvent> none;
    const std::vector<HealthEvent> oneBsod{Event("bad", 3)};  // 100 - 16 = 84
    std::vector<HealthEvent> warns;
    for (int i = 0; i < 4; ++i) warns.push_back(Event("warn", 2));  // 4 × 5 = 20 → 80
    const std::vector<HealthEvent> toFiftyFive{Event("bad", 20), Event("warn", 12), Event("info", 1), Event("info", 1),
                                               Event("info", 1)};  // 100 - 30 - 12 - 3
    // An empty optional stands for a part that gave no result. It reads "sin datos" and deducts
    // nothing, and so does a stutter result of level "unknown". The events are pointers because
    // several cases share a list.
    struct Case {
        const std::vector<HealthEvent>* events;
        std::optional<StutterResult> stutter;
        std::optional<DpcReport> dpc;
        int score;
        const char* level;
        const char* headline;
        const char* subLine;
    } cases[] = {
        {&none, Stutter("good"), Dpc(100), 100, "good", "Tu PC está sano",
         "0 fallos graves en los registros · microtirones bajos · DPC bajos."},
        {&oneBsod, Stutter("warn"), Dpc(100), 76, "warn", "Hay cosas que revisar",
         "1 fallos graves en los registros · microtirones moderados · DPC bajos."},
        {&oneBsod, Stutter("bad"), Dpc(1500), 49, "bad", "Tu PC tiene problemas",
         "1 fallos graves en los registros · microtirones altos · DPC altos."},
        {&warns, Stutter("good"), std::nullopt, 80, "good", "Tu PC está sano",
         "0 fallos graves en los registros · microtirones bajos · DPC sin datos."},
        {&toFiftyFive, Stutter("unknown"), Dpc(700), 50, "bad", "Tu PC tiene problemas",
         "1 fallos graves en los registros · microtirones sin datos · DPC moderados."},
        {&toFiftyFive, std::nullopt, std::nullopt, 55, "warn", "Hay cosas que revisar",
         "1 fallos graves en los registros · microtirones sin datos · DPC sin datos."},
    };
    for (const Case& c : cases) {
        // Third case: 84 less 35 for a bad stutter and a bad DPC together gives 49. Fifth case: 55
        // less 5 for a moderate DPC gives 50, which moves the same events from "warn" to "bad".
        const PR::Verdict v = PR::Judge(*c.events, c.stutter, c.dpc);
        EXPECT_EQ(v.Score, c.score) << c.subLine;
        EXPECT_EQ(v.Level, c.level) << c.score;
        EXPECT_EQ(v.Headline, QString::fromUtf8(c.headline)) << c.score;
        EXPECT_EQ(v.SubLine, QString::fromUtf8(c.subLine)) << c.score;
    }
    // A DPC report with an error has no level to deduct.
    DpcReport failed;
    failed.Error = "No se pudo abrir el rastreo en tiempo real.";
    // The events and the stutter are clean here, so any deduction for the failed trace would show
    // as a score below 100.
    EXPECT_EQ(PR::Judge(none, Stutter("good"), failed).Score, 100);
}

TEST_F(PcAnalysisRulesTest, LogRowsWithAndWithoutTheLastMessage) {
    EXPECT_EQ(PR::EventRow(Event("bad", 3)),
              (PR::Row{"bad", "Pantallazos azules · 3 vez/veces (último 2026-12-20 21:14)",
                       "Actualiza el controlador gráfico."}));
    // The advice comes first and the last message follows on a line of its own. Without a message,
    // as in the row above, there is no empty second line.
    EXPECT_EQ(PR::EventRow(Event("warn", 1, "El sistema se reinició sin apagarse.")).Detail,
              "Actualiza el controlador gráfico.\nÚltimo mensaje: El sistema se reinició sin apagarse.");
    EXPECT_EQ(PR::NoEvents().Status, "ok");
    EXPECT_EQ(PR::NoEvents().Title, "Sin fallos registrados");
}

TEST_F(PcAnalysisRulesTest, TheStutterRowInTheUsersCulture) {
    StutterResult r = Stutter("warn");
    r.Summary = "Moderado: hay picos que pueden notarse en juegos competitivos.";
    r.DpcAvg = 1.25;
    r.DpcMax = 4.5;
    r.IrqAvg = 0.3;
    r.IrqMax = 2;
    r.DpcRate = 1532;
    r.JitterP99Us = 1742;
    r.JitterMaxUs = 6210;
    r.Hitches = 2;
    // Decimals use the Spanish comma and drop trailing zeros, so 2 stays "2 %". The rates and
    // delays have no digit separators here, unlike the event count on the DPC card.
    const PR::Row row = PR::StutterRow(r);
    EXPECT_EQ(row.Status, "warn");
    EXPECT_EQ(row.Title, QString::fromStdString(r.Summary));
    EXPECT_EQ(row.Detail,
              "DPC 1,25 % (pico 4,5 %) · interrupciones 0,3 % (pico 2 %) · 1532 DPC/s · retraso del hilo p99 "
              "1742 µs, máximo 6210 µs · 2 cortes de más de 4 ms");
    // The row's status is not the level itself: "good" becomes "ok" and "unknown" becomes "info",
    // while "warn" and "bad" stay as they are.
    EXPECT_EQ(PR::StutterRow(Stutter("good")).Status, "ok");
    EXPECT_EQ(PR::StutterRow(Stutter("unknown")).Status, "info");
    EXPECT_EQ(PR::StutterRow(Stutter("bad")).Status, "bad");
}

TEST_F(PcAnalysisRulesTest, TheDpcCardListsTheFirstTenDriversOnTheirScale) {
    DpcReport report = Dpc(2400);
    for (int i = 0; i < 11; ++i) {
        DriverLatency d;
        d.Driver = "drv" + std::to_string(i) + ".sys";
        // Falling values keep the list ordered from worst to best, so the test does not say
        // whether the rows sort it.
        d.DpcMaxUs = 300 - i;
        report.Drivers.push_back(d);
    }
    const PR::DpcView view = PR::DpcRows(report);
    EXPECT_EQ(view.Head.Status, "bad");
    EXPECT_EQ(view.Head.Title, "nvlddmkm.sys tarda hasta 2400 µs");
    EXPECT_TRUE(view.Head.Detail.startsWith("1.234.567 eventos en 15 s. Por encima de 1000 µs (1 ms)"))
        << view.Head.Detail.toStdString();
    // There are 12 drivers and 10 bars. The first bar is the 2400 µs driver, so drv0 is the second
    // and drv8 the tenth. The scale grows to the worst time once that passes 1000.
    ASSERT_EQ(view.Bars.size(), 10u);
    EXPECT_EQ(view.Bars[0].Value, 2400);
    EXPECT_EQ(view.Bars[0].Text, "2400 µs · 1.234");
    EXPECT_EQ(view.Bars[9].Label, "drv8.sys");
    EXPECT_EQ(view.Scale, 2400);

    // Quiet drivers: the "good" title and a scale of 1000.
    const PR::DpcView quiet = PR::DpcRows(Dpc(120));
    EXPECT_EQ(quiet.Head.Status, "ok");
    EXPECT_EQ(quiet.Head.Title, "Ningún controlador causa retrasos importantes");
    EXPECT_EQ(quiet.Scale, 1000);

    // A trace without drivers and without an error is a good result with its own title. It keeps
    // the scale of 1000, so a scale of zero never reaches the bars.
    DpcReport empty;
    empty.Seconds = 15;
    const PR::DpcView none = PR::DpcRows(empty);
    EXPECT_EQ(none.Head, (PR::Row{"ok", "Sin actividad", ""}));
    EXPECT_TRUE(none.Bars.empty());
    EXPECT_EQ(none.Scale, 1000);

    // The error takes precedence over the empty driver list, which alone would read "Sin
    // actividad". Its text becomes the detail of the row.
    DpcReport failed;
    failed.Error = "Ya hay un rastreo del núcleo en curso.";
    EXPECT_EQ(PR::DpcRows(failed).Head,
              (PR::Row{"warn", "No se pudo rastrear", "Ya hay un rastreo del núcleo en curso."}));
}

}  // namespace
}  // namespace kz::ui
