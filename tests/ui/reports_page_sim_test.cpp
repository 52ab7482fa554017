// The reports page inside the program's own window on a fresh simulated
// machine: the window's services, less the file manager (recorded), a fixed
// clock and the test's own Documents folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/diagnostics.h"
#include "core/analysis/findings.h"
#include "core/engine/catalog.h"
#include "core/performance/benchmark.h"
#include "core/platform/clock.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/test_env.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/page_registry.h"
#include "ui/pages/optimization/reports_page.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

namespace fs = std::filesystem;
using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

// The manual clock's start, 2024-01-01 00:00 UTC, is 01:00 local.
const std::string kStamp = "KORVANE-reporte-20240101-0100";

// Tests the reports page by exporting for real and reading the files back. The manual clock fixes
// the names and times, and Reveal fills revealed_ instead of opening a file manager. A test puts
// its input files in place, calls OpenPage, saves, and waits with Toasts before it reads, since
// the toast marks the end of a save.
class ReportsPageSim : public testing::RealWindow {
protected:
    void SetUp() override {
        RealWindow::SetUp();
        clock_.emplace();
        Forget();
    }
    // The page goes first because its W points at the window that the base class destroys. The
    // clock goes last, so the window never outlives it.
    void TearDown() override {
        page_.reset();
        Forget();
        RealWindow::TearDown();
        clock_.reset();
    }
    // Runs on both sides of each test, so leftovers of an aborted run do no harm. remove_all also
    // takes away a plain file standing at the Documents path, which one test puts there.
    static void Forget() {
        std::error_code ec;
        fs::remove_all(Paths::DocumentsDir(), ec);
        fs::remove(Diagnostics::SnapshotPath(), ec);
        fs::remove(Benchmark::HistoryPath(), ec);
        fs::remove(RunsPath(), ec);
    }
    static fs::path RunsPath() { return Paths::DataDir() / "fps_runs.json"; }

    // The page with the window's own services; the file manager is noted.
    // Without `collect` the window takes no inventory of its own.
    ReportsPage* OpenPage(bool collect = false) {
        BackgroundServices services = Services();
        if (!collect) services.collectSnapshot = {};
        Open(std::move(services));
        // PageServices needs the finished window, so it comes after Open. Only Reveal is replaced;
        // the other services stay as the window gives them.
        WindowServices s = PageServices(window_.get());
        s.Reveal = [this](const std::string& path) { revealed_.push_back(path); };
        page_ = std::make_unique<ReportsPage>(std::move(s));
        page_->W = window_.get();
        QWidget* view = page_->View();
        view->resize(940, 600);
        view->show();
        return page_.get();
    }
    bool Toasts(std::size_t count) const { return ToastArrived(count); }
    // Holds for the clock's first minute only; a test that advances the clock spells out the later
    // name itself.
    static fs::path Saved(const std::string& extension) { return Paths::DocumentsDir() / (kStamp + "." + extension); }
    // An unreadable report comes back as a null value, so the comparisons that follow fail instead
    // of the helper.
    static JsonValue SavedJson() {
        auto parsed = JsonFile::Parse(test::ReadBytes(Saved("json")));
        return parsed ? *parsed : JsonValue();
    }
    // Sorted because directory order is unspecified. A folder that does not exist gives an empty
    // list.
    static std::vector<std::string> Files() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Paths::DocumentsDir(), ec))
            names.push_back(Paths::ToUtf8(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Optional so that its life runs from SetUp to TearDown rather than with the fixture object.
    std::optional<ScopedManualClock> clock_;
    std::unique_ptr<ReportsPage> page_;
    std::vector<std::string> revealed_;
};

TEST_F(ReportsPageSim, EachCardSavesItsFormatTellsTheFileNameAndRevealsThePath) {
    ReportsPage* page = OpenPage();
    QWidget* view = page->View();
    const char* formats[] = {"html", "csv", "json"};
    for (std::size_t i = 0; i < 3; ++i) {
        QWidget* card = view->findChild<QWidget*>(QStringLiteral("report:") + formats[i]);
        ASSERT_NE(card, nullptr) << formats[i];
        Click(ButtonIn(card, QStringLiteral("Exportar")));
        // Waiting for each toast before the next click keeps the saves in order, so Seen()[i] and
        // revealed_[i] belong to formats[i].
        ASSERT_TRUE(Toasts(i + 1)) << formats[i];
    }
    ASSERT_TRUE(NoFailureToast());
    ASSERT_EQ(Seen().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Seen()[i].message.toStdString(), "Reporte guardado: " + kStamp + "." + formats[i]);
        EXPECT_EQ(Seen()[i].kind, "ok");
    }
    EXPECT_EQ(revealed_, (std::vector<std::string>{Paths::ToUtf8(Saved("html")), Paths::ToUtf8(Saved("csv")),
                                                   Paths::ToUtf8(Saved("json"))}));
    // Alphabetical, unlike the click order above, and complete: a leftover temporary file would
    // show up here.
    EXPECT_EQ(Files(), (std::vector<std::string>{kStamp + ".csv", kStamp + ".html", kStamp + ".json"}));

    const std::string html = test::ReadBytes(Saved("html"));
    const std::string csv = test::ReadBytes(Saved("csv"));
    const std::string json = test::ReadBytes(Saved("json"));
    EXPECT_TRUE(html.starts_with("<!doctype html>")) << html.substr(0, 20);
    EXPECT_TRUE(html.ends_with("</body></html>"));
    // The three bytes are the UTF-8 byte order mark, expected before the header row. The CSV
    // header ends in a bare line feed, whereas the JSON below uses CR LF.
    EXPECT_TRUE(
        csv.starts_with("\xEF\xBB\xBF"
                        "seccion,clave,valor\n"))
        << csv.substr(0, 20);
    EXPECT_TRUE(json.starts_with("{\r\n  \"app\": \"KORVANE Zorariviv 18.4.1\",\r\n")) << json.substr(0, 40);
    // Local time again: the clock's 00:00 UTC is written as 01:00, matching the 0100 in the file
    // name.
    EXPECT_EQ(SavedJson()["created"], "2024-01-01T01:00:00");
}

TEST_F(ReportsPageSim, TwoExportsInOneMinuteLeaveOneWholeFile) {
    ReportsPage* page = OpenPage();
    // Enough runs to make the file large, so two writers would overlap.
    JsonValue runs = JsonValue::array();
    for (int i = 0; i < 3000; ++i) runs.push_back({{"app", "juego" + std::to_string(i) + ".exe"}, {"avg_fps", i}});
    ASSERT_TRUE(JsonFile::Save(RunsPath(), runs, JsonFile::Compact));
    // No wait between the two calls, and the clock stands still, so both saves aim at the same
    // name.
    page->Save("json");
    page->Save("json");
    ASSERT_TRUE(Toasts(2));
    EXPECT_TRUE(NoFailureToast());
    EXPECT_EQ(Files(), std::vector<std::string>{kStamp + ".json"});
    const JsonValue saved = SavedJson();
    ASSERT_TRUE(saved.is_object());
    // A file that parses and holds all 3000 runs was not cut short or mixed by the other save.
    EXPECT_EQ(saved["fps_runs"].size(), 3000u);
    EXPECT_EQ(revealed_.size(), 2u);
}

// The state gets one id from the catalog and one that is not in it, and the runs file one real
// entry between two nulls. Each list should come out with a single element.
TEST_F(ReportsPageSim, AppliedIdsUnknownToTheCatalogAreLeftOutAndNullRunsSkipped) {
    const Tweak& known = Catalog::All().front();
    ASSERT_TRUE(State::Update([&](JsonValue& doc) {
        doc["ya_no_existe"] = true;
        doc[known.Id] = true;
    }));
    ASSERT_TRUE(JsonFile::Save(RunsPath(), JsonValue::array({nullptr, JsonValue{{"app", "juego.exe"}}, nullptr}),
                               JsonFile::Indented));
    ReportsPage* page = OpenPage();
    page->Save("json");
    ASSERT_TRUE(Toasts(1));
    const JsonValue saved = SavedJson();
    EXPECT_EQ(saved["applied_changes"],
              JsonValue::array({JsonValue{{"id", known.Id}, {"title", Catalog::DisplayTitle(known)}}}));
    EXPECT_EQ(saved["fps_runs"], JsonValue::array({JsonValue{{"app", "juego.exe"}}}));
}

TEST_F(ReportsPageSim, WithoutASnapshotAnywhereTheReportStillSaves) {
    ReportsPage* page = OpenPage();
    // Makes sure the premise holds: Forget removed the snapshot on disk, and OpenPage without
    // `collect` leaves the window without one.
    ASSERT_FALSE(window_->Snapshot.has_value());
    page->Save("json");
    ASSERT_TRUE(Toasts(1));
    EXPECT_EQ(Seen()[0].kind, "ok");
    const JsonValue saved = SavedJson();
    // Absent data is written as an empty object or array, not as null or a missing key, so the
    // report keeps its shape.
    EXPECT_EQ(saved["system"], JsonValue::object());
    EXPECT_EQ(saved["findings"], JsonValue::array());
    EXPECT_EQ(saved["benchmarks"], JsonValue::array());
}

// Both snapshots differ only in the Cpu text, which therefore tells which one a report was built
// from.
TEST_F(ReportsPageSim, TheWindowsSnapshotComesFirstThenTheOneOnDisk) {
    Snapshot onDisk;
    onDisk.Cpu = "Del disco";
    onDisk.SystemDriveFreeGb = 2;  // little space: a finding
    onDisk.SystemDriveTotalGb = 500;
    ASSERT_TRUE(JsonFile::Save(Diagnostics::SnapshotPath(), onDisk.ToJson(), JsonFile::Compact));
    BenchResult bench;
    bench.Created = "2024-01-01T00:10:00";
    bench.Label = "antes";
    ASSERT_TRUE(Benchmark::Save(bench));
    ReportsPage* page = OpenPage();
    window_->Snapshot.reset();  // none in memory: the disk's
    page->Save("json");
    ASSERT_TRUE(Toasts(1));
    JsonValue saved = SavedJson();
    EXPECT_EQ(saved["system"]["cpu"], "Del disco");
    // Compared with what Diagnostics finds for the same snapshot, so the test does not depend on
    // the number of rules. The next check rules out a match of zero with zero.
    EXPECT_EQ(saved["findings"].size(), Diagnostics::Findings(onDisk).size());
    EXPECT_FALSE(saved["findings"].empty());
    EXPECT_EQ(saved["benchmarks"], JsonValue::array({bench.ToJson()}));

    Snapshot inMemory = onDisk;
    inMemory.Cpu = "De la ventana";
    window_->Snapshot = inMemory;
    // One minute on, the stamp goes from 0100 to 0101 and the second report gets its own file. The
    // snapshot on disk is still there, so the window's has to win over it.
    clock_.value()->Advance(std::chrono::minutes(1));
    page->Save("json");
    ASSERT_TRUE(Toasts(2));
    const auto parsed = JsonFile::Parse(test::ReadBytes(Paths::DocumentsDir() / "KORVANE-reporte-20240101-0101.json"));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)["system"]["cpu"], "De la ventana");
}

// Covers the failing path: one toast of kind bad that names the file without its folder, nothing
// revealed, and the blocking file left as it was.
TEST_F(ReportsPageSim, AFolderThatCannotBeWrittenGivesTheRunnersErrorAndNoFileManager) {
    ReportsPage* page = OpenPage();
    // A file where the Documents folder should be: nothing can go in it.
    test::WriteBytes(Paths::DocumentsDir(), "no soy una carpeta");
    page->Save("html");
    ASSERT_TRUE(Toasts(1));
    EXPECT_EQ(Seen()[0].message.toStdString(), "No se pudo completar: no se pudo escribir " + kStamp + ".html");
    EXPECT_EQ(Seen()[0].kind, "bad");
    EXPECT_TRUE(revealed_.empty());
    EXPECT_EQ(test::ReadBytes(Paths::DocumentsDir()), "no soy una carpeta");
}

// Pictures the page at the 940 by 600 that OpenPage gives it, with no snapshot collected.
TEST_F(ReportsPageSim, Picture) {
    ReportsPage* page = OpenPage();
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("reports")));
}

}  // namespace
}  // namespace kz::ui
