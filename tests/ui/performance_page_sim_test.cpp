// The performance page: its texts over plain values, and the page through
// the program's own window with stored results and fakes for the long runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/ui/page_pictures.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/pages/performance/performance_page.h"
#include "ui/pages/performance/performance_rules.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using namespace PerformanceRules;
using testing::Click;
using testing::WaitUntil;

BenchResult Result(double cpu, double timerUs, const char* created = "2026-01-02T10:11:12") {
    BenchResult r;
    r.Created = created;
    r.CpuSingleMbs = cpu;
    r.CpuMultiMbs = cpu * 6;
    r.MemoryGbs = 18.46;
    r.DiskWriteMbs = 1520.4;
    r.DiskReadMbs = 2980.6;
    r.TimerLatencyUs = timerUs;
    return r;
}

class PerformanceRulesTest : public testing::ThemeTest {
protected:
    // Handed to each function that formats numbers, so these texts do not depend on the culture
    // the process is running with.
    const Culture es = Culture::FromName("es-ES");
};

TEST_F(PerformanceRulesTest, OneResultGivesSixValuesWithoutChangeLines) {
    const std::vector<BenchTile> tiles = BenchTiles(Result(512.4, 0), {}, es);
    ASSERT_EQ(tiles.size(), 6u);
    // Memory keeps one decimal, 18.46 to "18,5", and the other speeds are rounded to whole
    // numbers. A timer delay of 0 counts as not measured and shows a dash, while 42.6 below
    // becomes 43.
    const char* values[] = {"512 MB/s", "3074 MB/s", "18,5 GB/s", "1520 MB/s", "2981 MB/s", "—"};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].value, values[i]) << i;
        EXPECT_TRUE(tiles[i].change.isEmpty()) << i;
    }
    EXPECT_EQ(tiles.back().caption, "Retraso del temporizador");
    EXPECT_EQ(BenchTiles(Result(1, 42.6), {}, es).back().value, "43 µs");
    // The footer shows the stored time with a blank in place of the "T".
    EXPECT_EQ(BenchFooter(1, Result(1, 0)), "1 pruebas guardadas · última 2026-01-02 10:11:12");
}

TEST_F(PerformanceRulesTest, ChangeLinesAgainstTheFirstResult) {
    const std::vector<BenchTile> tiles =
        BenchTiles(Result(600, 20), Benchmark::Compare(Result(500, 25), Result(600, 20)), es);
    // From 500 to 600 is +20 %. The second check hands over a ready change for memory, the third
    // tile, and shows that -3.25 is rounded away from zero to -3,3.
    EXPECT_EQ(tiles[0].change, " (+20 % vs. la primera)");
    EXPECT_EQ(BenchTiles(Result(1, 1), {{"memory_gb_s", -3.25}}, es)[2].change, " (-3,3 % vs. la primera)");
}

TEST_F(PerformanceRulesTest, MeasurementRowsAndTheMissingPair) {
    EXPECT_EQ(MissingPairText(0), "Sin mediciones. Empieza con «Medir antes».");
    EXPECT_EQ(MissingPairText(1), "Hay 1 mediciones; falta un par «antes» → «después».");
    // Starting from 0 there is no percentage to work out, so the line says +0 % instead of
    // dividing by zero. The colour still marks the rise as bad.
    const MeasureRow zero = RowOf({"Programas de inicio", "", 0, 3, true, false}, es);
    EXPECT_EQ(zero.line, "0  → 3   (+0 %)") << "a unit-less row keeps its blanks";
    EXPECT_EQ(zero.colour, Th::Bad);
    // (5.25 - 6.5) / 6.5 is -19.2 %. The fall is painted as good, and the pair of equal pings
    // below gets the neutral text colour.
    const MeasureRow down = RowOf({"RAM en uso", "GB", 6.5, 5.25, true, true}, es);
    EXPECT_EQ(down.line, "6,5 GB → 5,25 GB  (-19,2 %)");
    EXPECT_EQ(down.colour, Th::Good);
    EXPECT_EQ(RowOf({"Ping", "ms", 12, 12, false, false}, es).colour, Th::Text2);
}

class PerformanceSim : public testing::RealWindow {
protected:
    // Opens the window, puts the fakes in the page's host and only then goes to the page, so that
    // what it loads on arrival comes from the given lists. Returns null if the page is missing or
    // of another type, which each test must check before going on.
    PerformancePage* OpenPage(std::vector<BenchResult> bench, std::vector<JsonValue> measurements) {
        Open();
        auto* page = dynamic_cast<PerformancePage*>(window_->Pages["performance"].get());
        EXPECT_NE(page, nullptr);
        if (!page) return nullptr;
        // The lists are shared pointers because the functions below live on in the page after this
        // method has returned. It also lets a new measurement from collect show up in the next
        // loadMeasurements.
        auto benchStore = std::make_shared<std::vector<BenchResult>>(std::move(bench));
        auto measureStore = std::make_shared<std::vector<JsonValue>>(std::move(measurements));
        page->Host().loadBench = [benchStore] { return *benchStore; };
        page->Host().loadMeasurements = [measureStore] { return *measureStore; };
        page->Host().collect = [measureStore](const std::string& label) {
            measureStore->push_back({{"label", label}, {"processes", 90}, {"notes", {"Sin conexión."}}});
        };
        bench_ = benchStore;
        window_->Navigate("performance");
        return page;
    }
    // Without a name it gives every text under the root, and with one just those whose object name
    // matches. Tests that use front() and back() rely on the order in which findChildren returns
    // them.
    static QStringList Texts(QWidget* root, const char* name = nullptr) {
        QStringList texts;
        for (TextBlock* t : root->findChildren<TextBlock*>())
            if (!name || t->objectName() == name) texts << t->text();
        return texts;
    }
    std::shared_ptr<std::vector<BenchResult>> bench_;
};

TEST_F(PerformanceSim, EmptyStoresShowTheirTexts) {
    PerformancePage* page = OpenPage({}, {});
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Texts(page->BenchColumn()).contains("Todavía no hay pruebas."));
    EXPECT_TRUE(Texts(page->MeasureColumn()).contains("Sin mediciones. Empieza con «Medir antes»."));
    EXPECT_EQ(page->BeforeButton()->IconName(), "camera");
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("performance-empty")));
}

TEST_F(PerformanceSim, TheNewestPairIsTheSecondAntesWithTheDespues) {
    PerformancePage* page =
        OpenPage({Result(500, 25, "2026-01-01T09:00:00"), Result(600, 20)},
                 {JsonValue{{"label", "antes"}, {"processes", 140}}, JsonValue{{"label", "antes"}, {"processes", 120}},
                  JsonValue{{"label", "después"}, {"processes", 90}, {"notes", {"Ping sin respuesta."}}}});
    ASSERT_NE(page, nullptr);
    const QStringList lines = Texts(page->MeasureColumn(), "measureLine");
    ASSERT_EQ(lines.size(), 1);
    // The later "antes" with 120 is the one compared: (90 - 120) / 120 = -25 %. Pairing the first
    // one, with 140, would give about -36 %.
    EXPECT_EQ(lines.front(), "120  → 90   (-25 %)");
    EXPECT_TRUE(Texts(page->MeasureColumn()).contains("• Ping sin respuesta."));
    EXPECT_EQ(Texts(page->BenchColumn(), "benchChange").front(), " (+20 % vs. la primera)");
    // The count covers both results, but the date is that of the last one in the list.
    EXPECT_EQ(Texts(page->BenchColumn(), "benchFooter").front(), "2 pruebas guardadas · última 2026-01-02 10:11:12");
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("performance-full")));
}

TEST_F(PerformanceSim, OneDespuesAloneLacksItsPair) {
    PerformancePage* page = OpenPage({Result(500, 0)}, {JsonValue{{"label", "después"}}});
    ASSERT_NE(page, nullptr);
    // A single "después" is counted as a measurement, yet it has nothing before it to be compared
    // with.
    EXPECT_TRUE(Texts(page->MeasureColumn()).contains("Hay 1 mediciones; falta un par «antes» → «después»."));
    EXPECT_EQ(Texts(page->BenchColumn(), "benchValue").size(), 6);
    EXPECT_EQ(Texts(page->BenchColumn(), "benchValue").back(), "—");
    // A measurement is taken, saved and painted, with its toast.
    Click(page->BeforeButton());
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    // Checked before back(), which must not be called on an empty list.
    ASSERT_FALSE(Seen().empty());
    EXPECT_EQ(Seen().back().message, "Foto «antes» guardada.");
    EXPECT_TRUE(page->Strip()->isHidden());
}

TEST_F(PerformanceSim, OneToolAtATimeAndAFailedRunSaysWhy) {
    PerformancePage* page = OpenPage({}, {});
    ASSERT_NE(page, nullptr);
    // Shared and atomic, because the fakes run on a worker while the test thread reads the counts
    // and sets the flag.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto collects = std::make_shared<std::atomic<int>>(0);
    page->Host().runBench = [release, runs](const Benchmark::Progress& progress) {
        ++*runs;
        // Reported before the wait loop, so the strip shows this text for as long as the run is
        // held. The test uses it as the sign that the worker has started.
        progress("Procesador (un hilo)…", 0.1);
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Benchmark::RunOutcome outcome;
        outcome.Error = "No se pudo escribir el archivo de prueba.";
        return outcome;
    };
    // Replaces the fake from OpenPage, since here it matters whether a measurement starts and not
    // what it stores.
    page->Host().collect = [collects](const std::string&) { ++*collects; };
    Click(page->BenchButton());
    ASSERT_TRUE(WaitUntil([&] { return page->Strip()->Label->text() == "Procesador (un hilo)…"; }));
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("performance-running")));
    EXPECT_FALSE(page->BenchButton()->isEnabled());
    EXPECT_FALSE(page->AfterButton()->isEnabled());
    // Called directly because the buttons are disabled by now. This tests the page's own guard and
    // not just the state of the buttons.
    page->RunBench();
    page->Collect("antes");
    *release = true;
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    EXPECT_EQ(runs->load(), 1);
    EXPECT_EQ(collects->load(), 0) << "a press during a run starts nothing";
    EXPECT_EQ(Seen().back().message, "No se pudo escribir el archivo de prueba.");
    EXPECT_EQ(Seen().back().kind, "bad");
    // After a failure the strip stays visible, unlike after the successful measurement in the test
    // above, where it is hidden. The buttons come back all the same, so the user can try again.
    EXPECT_FALSE(page->Strip()->isHidden()) << "the strip keeps its last text";
    EXPECT_TRUE(page->BenchButton()->isEnabled());
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("performance-failed")));
}

}  // namespace
}  // namespace kz::ui
