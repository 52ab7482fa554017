/*
 * Drives DashboardPage through a fake DashboardHost and checks the texts, findings, charts and
 * clicks that come out. The fixture builds the page lazily: a test first sets the snapshot,
 * figures function or saved state it needs, then calls Shown(), which creates the view and waits
 * until the figures computed off the UI thread are painted. Host callbacks write back into the
 * fixture, recording navigation, actions and overlay toggles, and keeping the page's handlers so
 * that a test can push samples or announce a snapshot itself. Expected values come either from
 * fixed texts or from the same engine calls run again in the test.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QTest>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "core/analysis/diagnostics.h"
#include "core/engine/modes.h"
#include "core/engine/presets.h"
#include "core/platform/culture.h"
#include "core/storage/state.h"
#include "core/tools/startup.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/pages/home/dashboard_page.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

// Baseline machine with one graphics card and no entry in Disks. TiredPc() starts from a copy of
// it, so a change here reaches the tests of both machines.
Snapshot HealthyPc() {
    Snapshot s;
    s.Cpu = "AMD Ryzen 7 5800X 8-Core Processor";
    s.Cores = 8;
    s.Threads = 16;
    s.Gpus = {Gpu{"NVIDIA GeForce RTX 3070", "31.0.15.5222", "", 165, "2560×1440"}};
    s.RamGb = 31.9;
    s.RamModules = 2;
    s.OsName = "Microsoft Windows 11 Pro";
    s.PowerPlan = "Alto rendimiento";
    s.SystemDriveFreeGb = 412.4;
    s.SystemDriveTotalGb = 931.5;
    s.SystemDriveMedia = "SSD";
    return s;
}

// A tired machine: several rules fire.
Snapshot TiredPc() {
    // Fields not overwritten below, such as the processor and the OS name, stay as in the
    // baseline. The second card is appended, which is why the expected summary lists the NVIDIA
    // card first.
    Snapshot s = HealthyPc();
    s.Gpus.push_back(Gpu{"Intel(R) UHD Graphics 630", "27.20.100.8681", "2020-01-10", std::nullopt, ""});
    s.RamGb = 5.9;
    s.RamModules = 1;
    s.SystemDriveFreeGb = 9.6;
    s.SystemDriveMedia = "HDD";
    s.Disks = {Disk{"ST1000DM010", "HDD", "SATA", 1000.2, "Advertencia"}};
    s.PowerPlan = "Economizador";
    return s;
}

// The title fills both the first and third fields, and the detail is derived from it: "Uno" gives
// "Detalle de Uno". An empty action means the row must get no button.
Finding Make(const char* severity, const char* title, const char* action) {
    return Finding{title, severity, title, std::string("Detalle de ") + title, action};
}

class DashboardPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // Fixed before any page exists, since pages are built later from the test body; TearDown
        // clears the override so it doesn't carry over into the next test.
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    }
    void TearDown() override {
        // The page goes first, while the culture and theme it was built under are still in place
        // and the fixture members its host callbacks point to are still alive.
        page_.reset();
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }

    // The first call builds the page and later calls return the same one, until page_ is reset.
    // Text(), FindingRows() and Shown() all come through here, so any of them can be the call that
    // builds it.
    DashboardPage& Page() {
        if (!page_) {
            DashboardHost host;
            // Reads the member on every call, so a test can change snapshot_ after the page is
            // built and the page will see the new value.
            host.snapshot = [this] { return snapshot_; };
            host.navigate = [this](const QString& key) { navigated_.push_back(key); };
            host.runAction = [this](const QString& action) { actions_.push_back(action); };
            host.toggleOverlay = [this] { ++overlayToggles_; };
            host.subscribeSampled = [this](std::function<void(const DashboardSample&)> handler) {
                sampled_.push_back(std::move(handler));
            };
            host.subscribeSnapshotReady = [this](std::function<void()> handler) {
                snapshotReady_.push_back(std::move(handler));
            };
            // Copied at build time, unlike the snapshot: assigning figures_ after the first Page()
            // call has no effect on that page. Left empty, the page still paints figures, taken
            // from the real state and engine.
            host.figures = figures_;
            page_ = std::make_unique<DashboardPage>(std::move(host));
        }
        return *page_;
    }
    // Builds the view and waits for the worker's figures to be painted.
    QWidget* Shown(int paints = 1) {
        QWidget* view = Page().View();
        // Painted() counts finished figure paints, so a test that triggers another one has to wait
        // for a higher number. EXPECT is used because ASSERT can't return from a function with a
        // result; a timeout is recorded and the test goes on.
        EXPECT_TRUE(testing::WaitUntil([&] { return page_->Painted() >= paints; }));
        return view;
    }
    QString Text(const char* name) {
        auto* t = Page().View()->findChild<TextBlock*>(QString::fromLatin1(name));
        EXPECT_NE(t, nullptr) << name;
        // A missing block has already been recorded as a failure, so the empty string only keeps
        // the test from dereferencing null.
        return t ? t->text() : QString();
    }
    // The findings column: each row's texts, in order.
    std::vector<QStringList> FindingRows() {
        std::vector<QStringList> rows;
        QWidget* column = Page().View()->findChild<QWidget*>(QStringLiteral("findings"));
        EXPECT_NE(column, nullptr);
        if (!column) return rows;
        for (int i = 0; i < column->layout()->count(); ++i) {
            QWidget* row = column->layout()->itemAt(i)->widget();
            QStringList texts;
            for (TextBlock* t : row->findChildren<TextBlock*>()) texts << t->text();
            // findChildren() leaves out the widget it is called on, so a row that is itself a
            // TextBlock, like the "Analizando el equipo…" placeholder, has to be added separately.
            if (auto* self = qobject_cast<TextBlock*>(row)) texts << self->text();
            rows.push_back(texts);
        }
        return rows;
    }
    // Calls the handlers directly, so their effects can be checked on the next line without
    // waiting. Before a page is built there are no handlers and nothing happens.
    void Sample(double cpu, double ram, std::optional<double> gpu) {
        for (auto& handler : sampled_) handler(DashboardSample{cpu, ram, gpu});
    }

    sim::testing::FreshMachine machine_;
    // Empty stands for a machine that hasn't been read yet, which the page shows with its waiting
    // texts.
    std::optional<Snapshot> snapshot_;
    std::function<DashboardFigures(const std::optional<Snapshot>&)> figures_;
    std::unique_ptr<DashboardPage> page_;
    std::vector<QString> navigated_;
    std::vector<QString> actions_;
    int overlayToggles_ = 0;
    std::vector<std::function<void(const DashboardSample&)>> sampled_;
    std::vector<std::function<void()>> snapshotReady_;
};

TEST_F(DashboardPageTest, WithoutASnapshotItReadsTheMachineAndScoresWithNoSnapshot) {
    // Saved before the page is built, so that the page's figures and the score worked out below
    // read the same state.
    ASSERT_TRUE(State::Update([](JsonValue& d) { d["sys_gamebar_off"] = true; }));
    Shown();
    EXPECT_EQ(Text("summary"), QStringLiteral("Leyendo tu equipo…"));
    EXPECT_EQ(FindingRows(), std::vector<QStringList>{{QStringLiteral("Analizando el equipo…")}});

    const std::vector<std::string> ids = State::AppliedIds();
    // Recomputed rather than written as numbers, so the test keeps holding when the presets
    // change. The null pointer is the "no snapshot" case, matching the empty snapshot_.
    const Presets::Score score = Presets::OptimizationScore(Presets::IdSet(ids.begin(), ids.end()), nullptr);
    EXPECT_EQ(Page().View()->findChild<Ring*>(QStringLiteral("score"))->Target(), score.Percent);
    EXPECT_EQ(Text("level"), QStringLiteral("Nivel de optimización: ") + QString::fromStdString(score.Level).toLower());
    EXPECT_EQ(Text("applied"), QString::number(score.Applied) + QStringLiteral(" de ") + QString::number(score.Total) +
                                   QStringLiteral(" ajustes recomendados para tu equipo están activos. Todo es "
                                                  "reversible desde Historial."));
    // No mode chosen.
    EXPECT_EQ(Text("modeName"), QStringLiteral("Normal"));
    EXPECT_EQ(Text("modeDescription"),
              QStringLiteral("Windows como lo dejaste. Elige un modo para jugar, trabajar o ahorrar batería."));
}

TEST_F(DashboardPageTest, TheFirstPaintNeverWaitsForTheFigures) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> started = false;
    // Blocks until the gate opens. If View() ran this function itself, the test would hang instead
    // of reaching its checks. The gate is captured by value, so the worker keeps its own hold on
    // the shared state.
    figures_ = [gate, &started](const std::optional<Snapshot>& s) {
        started = true;
        gate.wait();
        return DashboardFigures{Presets::Score{50, 1, 2, "Bueno"}, "",
                                s ? std::optional(std::vector<Finding>{}) : std::nullopt};
    };
    snapshot_ = HealthyPc();
    // Opens the gate on every way out of the test, including an ASSERT that returns early;
    // otherwise the worker would stay blocked.
    struct Release {
        std::promise<void>& p;
        ~Release() { p.set_value(); }
    } releaseOnExit{release};
    QWidget* view = Page().View();
    ASSERT_NE(view, nullptr);
    // With the gate closed no figures can arrive, so the count is still 0 and the level is empty,
    // while the summary is already filled from the snapshot alone.
    EXPECT_EQ(Page().Painted(), 0);
    EXPECT_TRUE(Text("summary").startsWith(QStringLiteral("AMD Ryzen 7")));
    EXPECT_EQ(Text("level"), QString());
    // Proves that the worker really ran, and makes its write to the local flag happen before that
    // flag goes out of scope.
    ASSERT_TRUE(testing::WaitUntil([&] { return started.load(); }));
}

TEST_F(DashboardPageTest, ACachedSnapshotShowsTheMachineAndItsFindings) {
    snapshot_ = TiredPc();
    Shown();
    // Sizes are shown as whole gigabytes: 5.9 becomes 6 and 9.6 becomes 10.
    EXPECT_EQ(Text("summary"),
              QStringLiteral("AMD Ryzen 7 5800X 8-Core Processor · 6 GB RAM · NVIDIA GeForce RTX 3070, Intel(R) UHD "
                             "Graphics 630 · Microsoft Windows 11 Pro · HDD con 10 GB libres"));
    // The number of enabled startup items is an input to the findings, so it is counted from the
    // same simulated machine before comparing.
    int enabled = 0;
    for (const StartupItem& item : Startup::List()) enabled += item.Enabled ? 1 : 0;
    const std::vector<Finding> expected = Diagnostics::Findings(*snapshot_, enabled);
    // More than four findings are needed to show that the column stops at four; it also keeps
    // expected[i] in range below.
    ASSERT_GT(expected.size(), 4u);
    const std::vector<QStringList> rows = FindingRows();
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(rows[i].contains(QString::fromStdString(expected[i].Title))) << i;
        EXPECT_TRUE(rows[i].contains(QString::fromStdString(expected[i].Detail))) << i;
    }
}

TEST_F(DashboardPageTest, FindingsShowTheFirstFourWithResolveOnlyWhereThereIsAnAction) {
    figures_ = [](const std::optional<Snapshot>&) {
        // Six findings go in. "Cinco" and "Seis" have actions too, so a button leaking from beyond
        // the fourth row would show up in both the button count and the recorded actions. "raro"
        // is a severity that Sev() has no word for, and its row must still appear.
        return DashboardFigures{{},
                                "",
                                std::vector<Finding>{Make("importante", "Uno", "cleaner"), Make("aviso", "Dos", ""),
                                                     Make("info", "Tres", "startup"), Make("raro", "Cuatro", "drivers"),
                                                     Make("aviso", "Cinco", "x"), Make("aviso", "Seis", "y")}};
    };
    snapshot_ = HealthyPc();
    QWidget* view = Shown();
    const std::vector<QStringList> rows = FindingRows();
    ASSERT_EQ(rows.size(), 4u);
    const char* titles[] = {"Uno", "Dos", "Tres", "Cuatro"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(rows[i].contains(QString::fromLatin1(titles[i]))) << i;

    QWidget* column = view->findChild<QWidget*>(QStringLiteral("findings"));
    const QList<Btn*> resolve = column->findChildren<Btn*>();
    ASSERT_EQ(resolve.size(), 3);  // "Dos" has no action
    for (Btn* b : resolve) {
        EXPECT_EQ(b->LabelText(), QStringLiteral("Resolver"));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    EXPECT_EQ(actions_, (std::vector<QString>{"cleaner", "startup", "drivers"}));
}

TEST_F(DashboardPageTest, NoFindingsShowsAllInOrderAndAModeShowsItsTexts) {
    // An empty list is not the same as no list: it means the analysis ran and found nothing, so
    // the all-in-order row replaces the waiting text.
    figures_ = [](const std::optional<Snapshot>&) { return DashboardFigures{{}, "gaming", std::vector<Finding>{}}; };
    snapshot_ = HealthyPc();
    Shown();
    const std::vector<QStringList> rows = FindingRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].contains(QStringLiteral("Todo en orden")));
    EXPECT_TRUE(rows[0].contains(QStringLiteral("No se detectaron problemas en el último análisis.")));
    const UsageMode* gaming = Modes::ById("gaming");
    ASSERT_NE(gaming, nullptr);
    // The length is passed explicitly, so the conversion doesn't depend on a terminating zero.
    EXPECT_EQ(Text("modeName"), QString::fromUtf8(gaming->Name.data(), gaming->Name.size()));
    EXPECT_EQ(Text("modeDescription"), QString::fromUtf8(gaming->Description.data(), gaming->Description.size()));
}

TEST_F(DashboardPageTest, SeverityWords) {
    EXPECT_EQ(DashboardPage::Sev("importante"), QStringLiteral("bad"));
    EXPECT_EQ(DashboardPage::Sev("aviso"), QStringLiteral("warn"));
    EXPECT_EQ(DashboardPage::Sev("info"), QStringLiteral("info"));
    EXPECT_EQ(DashboardPage::Sev(""), QStringLiteral("info"));
    // Matching is exact and case-sensitive; anything unrecognised, including an empty string,
    // falls back to "info".
    EXPECT_EQ(DashboardPage::Sev("Importante"), QStringLiteral("info"));
}

TEST_F(DashboardPageTest, LiveSamplesFillTheTilesAndAMissingGraphicsLoadKeepsItsValue) {
    EXPECT_TRUE(sampled_.empty());
    Shown();
    ASSERT_EQ(sampled_.size(), 1u);  // subscribed when built
    auto* gpuChart = Page().View()->findChild<LiveChart*>(QStringLiteral("gpuChart"));
    auto* cpuChart = Page().View()->findChild<LiveChart*>(QStringLiteral("cpuChart"));
    // 41.6 rounds to 42, and the exact half 62.5 goes up to 63. Without a graphics load the tile
    // keeps its dash and its chart gets no point.
    Sample(41.6, 62.5, std::nullopt);
    EXPECT_EQ(Text("cpuValue"), QStringLiteral("42 %"));
    EXPECT_EQ(Text("ramValue"), QStringLiteral("63 %"));
    EXPECT_EQ(Text("gpuValue"), QStringLiteral("—"));
    EXPECT_EQ(gpuChart->Count(), 0u);
    Sample(12.2, 60, 87.4);
    EXPECT_EQ(Text("gpuValue"), QStringLiteral("87 %"));
    // The missing load neither clears the 87 nor adds a point, so after three samples the graphics
    // chart holds 1 and the processor chart 3.
    Sample(13, 61, std::nullopt);
    EXPECT_EQ(Text("gpuValue"), QStringLiteral("87 %"));
    EXPECT_EQ(gpuChart->Count(), 1u);
    EXPECT_EQ(cpuChart->Count(), 3u);
    // These bring the processor chart to 3 + 70 = 73 samples, past its limit of 60, so the count
    // must stop there.
    for (int i = 0; i < 70; ++i) Sample(i, i, i);
    EXPECT_EQ(cpuChart->Count(), 60u);
}

TEST_F(DashboardPageTest, ANewSnapshotRepaintsAndShortcutsNavigate) {
    Shown();
    ASSERT_EQ(snapshotReady_.size(), 1u);
    snapshot_ = HealthyPc();
    // The summary changes within this call, but the findings depend on the worker, hence the wait
    // for a second paint before they are read.
    for (auto& handler : snapshotReady_) handler();
    EXPECT_TRUE(Text("summary").startsWith(QStringLiteral("AMD Ryzen 7 5800X 8-Core Processor · 32 GB RAM")));
    ASSERT_TRUE(testing::WaitUntil([&] { return page_->Painted() >= 2; }));
    EXPECT_NE(FindingRows().front().join(' '), QStringLiteral("Analizando el equipo…"));

    const QList<QWidget*> tiles = Page().View()->findChildren<QWidget*>(QStringLiteral("quick"));
    ASSERT_EQ(tiles.size(), 8);
    // Eight tiles share one object name. One toggles the overlay and the other seven navigate, and
    // the recorded keys also check the order of the tiles.
    for (QWidget* tile : tiles) QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(overlayToggles_, 1);
    EXPECT_EQ(navigated_, (std::vector<QString>{"game_analysis", "pc_analysis", "latency", "network", "cleaner",
                                                "games", "backup"}));
}

// ---- Pictures for the look review (build folder, ui-gallery/pages).

TEST_F(DashboardPageTest, Pictures) {
    // Set before the first page is built, so it applies to all the pictures.
    Th::ReduceMotion = true;
    {
        Shown();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("overview-no-snapshot")));
        // Page() would otherwise hand back this same page, and the next picture needs one built
        // from the new snapshot.
        page_.reset();
    }
    {
        snapshot_ = HealthyPc();
        Shown();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("overview-cached")));
        page_.reset();
    }
    {
        snapshot_ = TiredPc();
        // figures_ is empty here, so the chosen mode has to come from the saved state and must be
        // stored before the page is built.
        ASSERT_TRUE(State::Update([](JsonValue& d) { d[Modes::kStateKey] = JsonValue{{"id", "competitive"}}; }));
        Shown();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("overview-findings")));
        // Sixty samples fill the charts to their limit. The waves stay within 5 to 55, 51 to 59
        // and 50 to 90, so each curve is visible and inside the percentage range.
        for (int i = 0; i < 60; ++i)
            Sample(30 + 25 * std::sin(i / 5.0), 55 + 4 * std::sin(i / 9.0), 70 + 20 * std::cos(i / 4.0));
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("overview-live")));
    }
}

}  // namespace
}  // namespace kz::ui
