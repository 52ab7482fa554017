// The findings page: its equipment rows as plain rules, then the page
// offscreen over a fake host (buttons, findings, a slow and a stale start-up
// count), and "Volver a analizar" in the program's own window.
#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/analysis/diagnostics.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/pages/analysis/diagnostics_page.h"
#include "ui/text_block.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::WaitUntil;
using Rows = std::vector<std::pair<QString, QString>>;

// The manual clock's day: 2024-01-01.
Snapshot Pc() {
    // A healthy machine: with a start-up count of 0 it gives no findings, which NoFindingsSaysSo
    // asserts before it looks at the page. The other tests copy it and spoil single fields, so a
    // problem added here would show up in their expected rows too.
    Snapshot s;
    s.Cpu = "AMD Ryzen 5 5600X";
    s.Cores = 6;
    s.Threads = 12;
    s.MaxClockMhz = 4650;
    // The first adapter has every optional part. Its driver date is 20 days before the clock's
    // day, less than a month, and reads "hace 0 meses". The second has no real date, refresh rate
    // or resolution, so its row must leave out the age and the screen part.
    s.Gpus = {Gpu{"NVIDIA GeForce RTX 3070", "31.0.15.5222", "2023-12-12", 165, "2560×1440"},
              Gpu{"Adaptador Contoso", "1.0", "sin fecha", std::nullopt, ""}};
    // Not a whole number on purpose: it shows the decimal comma of the culture ("15,9 GB"), while
    // 16 prints without decimals in a later test.
    s.RamGb = 15.9;
    s.RamModules = 2;
    s.RamSpeedMhz = 3200;
    // The size is rounded to whole gigabytes in the row: 931.5 becomes "932 GB".
    s.Disks = {Disk{"Samsung 980", "SSD", "NVMe", 931.5, "Correcto"}};
    s.OsName = "Microsoft Windows 11 Pro";
    s.OsBuild = "22631";
    s.Board = "B550 Tomahawk";
    s.Bios = "1.A0";
    s.PowerPlan = "Equilibrado";
    s.SystemDriveFreeGb = 400;
    s.SystemDriveTotalGb = 931.5;
    s.SystemDriveMedia = "SSD";
    return s;
}

// The rules depend on the culture (decimal comma) and on today's date (driver age). Both are
// pinned here; without them the expected texts would change with the machine and the day.
class DiagnosticsRulesTest : public ::testing::Test {
protected:
    ScopedCulture culture_{"es-ES"};
    ScopedManualClock clock_;
};

// The whole list is compared at once, so a row that moves, goes missing or appears twice fails as
// well as a wrong text. "Escritorio" comes from IsLaptop, which Pc() leaves at its default.
TEST_F(DiagnosticsRulesTest, TheEquipmentRowsInTheirOrder) {
    EXPECT_EQ(DiagnosticsRules::EquipmentRows(Pc()),
              (Rows{{"Procesador", "AMD Ryzen 5 5600X · 6 núcleos / 12 hilos · 4650 MHz"},
                    {"Gráficos",
                     "NVIDIA GeForce RTX 3070 · driver 31.0.15.5222 (2023-12-12, hace 0 meses) · 2560×1440 a 165 Hz"},
                    {"Gráficos", "Adaptador Contoso · driver 1.0 (sin fecha)"},
                    {"Memoria", "15,9 GB en 2 módulo(s) a 3200 MHz"},
                    {"Disco", "Samsung 980 · SSD NVMe · 932 GB · Correcto"},
                    {"Windows", "Microsoft Windows 11 Pro (compilación 22631)"},
                    {"Placa base", "B550 Tomahawk"},
                    {"BIOS", "1.A0"},
                    {"Plan de energía", "Equilibrado"},
                    {"Tipo", "Escritorio"}}));
}

TEST_F(DiagnosticsRulesTest, DriverAgeMemoryAndKind) {
    // From 2022-11-27 to 2024-01-01 there are 400 days: more than 13 months and less than 14, and
    // the part month is dropped.
    EXPECT_EQ(DiagnosticsRules::GpuValue(Gpu{"GPU", "1", "2022-11-27", std::nullopt, ""}),
              QStringLiteral("GPU · driver 1 (2022-11-27, hace 13 meses)"));
    // An empty date keeps its parentheses and gets no age, since there is nothing to count from.
    EXPECT_EQ(DiagnosticsRules::GpuValue(Gpu{"GPU", "1", "", std::nullopt, ""}), QStringLiteral("GPU · driver 1 ()"));
    Snapshot s = Pc();
    s.RamGb = 16;
    // Without a speed the " a … MHz" tail goes away instead of showing a zero.
    s.RamSpeedMhz.reset();
    s.IsLaptop = true;
    const Rows rows = DiagnosticsRules::EquipmentRows(s);
    // Index 3 holds because Pc() has two adapters: processor, two graphics rows, then memory.
    // Another adapter in Pc() would shift it.
    EXPECT_EQ(rows[3], (std::pair<QString, QString>{"Memoria", "16 GB en 2 módulo(s)"}));
    EXPECT_EQ(rows.back(), (std::pair<QString, QString>{"Tipo", "Portátil"}));
}

TEST_F(DiagnosticsRulesTest, SeverityWords) {
    EXPECT_EQ(DiagnosticsRules::Level("importante"), QStringLiteral("bad"));
    EXPECT_EQ(DiagnosticsRules::Level("aviso"), QStringLiteral("warn"));
    EXPECT_EQ(DiagnosticsRules::Level("info"), QStringLiteral("info"));
    // The match is case-sensitive, and a word that is not recognised falls back to "info" instead
    // of failing.
    EXPECT_EQ(DiagnosticsRules::Level("Importante"), QStringLiteral("info"));
}

// Builds the page over a host of lambdas that read and write this fixture's fields. A test sets
// snapshot_, startup_ and its gates first and calls Page() afterwards, because building the page
// already paints it and asks for the first count.
class DiagnosticsPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    }
    void TearDown() override {
        // A count still held is let go first, while the page and the fields its callback uses
        // still exist.
        for (auto& gate : gates_) gate->set_value();
        page_.reset();
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }

    DiagnosticsPage& Page() {
        if (!page_) {
            DiagnosticsHost h;
            // An empty optional stands for a machine not read yet, which the page shows as its
            // reading text.
            h.snapshot = [this] { return snapshot_; };
            h.reload = [this] { ++reloads_; };
            // The handlers are kept and not called, so a test decides when a snapshot "arrives" by
            // running them itself.
            h.subscribeSnapshotReady = [this](std::function<void()> handler) { ready_.push_back(std::move(handler)); };
            h.runAction = [this](const QString& action) { actions_.push_back(action); };
            h.openUrl = [this](const std::string& url) {
                opened_.push_back(url);
                return true;
            };
            // Kind and message are joined into one string, as in "info:Descárgalo…", so one
            // comparison checks both.
            h.toast = [this](const QString& message, const QString& kind) { toasts_.push_back(kind + ":" + message); };
            // Runs away from the test's thread: Page() returns while a held count is still waiting
            // in here.
            h.enabledStartup = [this] {
                std::shared_future<void> gate;
                int count = 0;
                {
                    std::lock_guard lock(mutex_);
                    if (!held_.empty()) {
                        gate = held_.front();
                        // A gate serves one count. Taking it out lets the next count through at
                        // once, unless another gate was queued.
                        held_.erase(held_.begin());
                    }
                    count = startup_;
                }
                // The wait comes after the lock is dropped. Waiting inside it would also block the
                // next count, and the stale-count test needs a second one to finish while the
                // first is held. With no gate taken the future is not valid and the count returns
                // directly.
                if (gate.valid()) gate.wait();
                return count;
            };
            page_ = std::make_unique<DiagnosticsPage>(std::move(h));
            page_->View()->resize(1000, 800);
        }
        return *page_;
    }
    // The next count waits until the returned index is released.
    std::size_t HoldNextCount() {
        // The future goes to held_ for the count to take, the promise to gates_ for the test to
        // open. The returned index is into gates_, which does not shrink, so it stays good after
        // the count has taken its gate.
        auto promise = std::make_unique<std::promise<void>>();
        std::lock_guard lock(mutex_);
        held_.push_back(promise->get_future().share());
        gates_.push_back(std::move(promise));
        return gates_.size() - 1;
    }
    void ReleaseCount(std::size_t i) {
        // Setting the same promise twice throws std::future_error, and TearDown sets every promise
        // in gates_. The spent one is therefore replaced in its place, which also keeps the other
        // indexes unchanged.
        gates_[i]->set_value();
        gates_[i] = std::make_unique<std::promise<void>>();  // TearDown releases a fresh one
    }
    QStringList Texts(QWidget* panel, const char* name = nullptr) {
        QStringList out;
        for (TextBlock* t : panel->findChildren<TextBlock*>())
            if (!name || t->objectName() == QLatin1String(name)) out << t->text();
        return out;
    }
    // The findings rows: each row's title and its button's label ("" for none).
    std::vector<std::pair<QString, QString>> FindingRows() {
        // Walks the layout, so the rows come in screen order. It takes the first text block of a
        // row as its title and expects widgets alone in the layout: a spacer item has no widget.
        std::vector<std::pair<QString, QString>> rows;
        QLayout* layout = Page().Findings()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* row = layout->itemAt(i)->widget();
            const QList<TextBlock*> texts = row->findChildren<TextBlock*>();
            const QList<Btn*> buttons = row->findChildren<Btn*>();
            rows.emplace_back(texts.isEmpty() ? QString() : texts.front()->text(),
                              buttons.isEmpty() ? QString() : buttons.front()->LabelText());
        }
        return rows;
    }

    ScopedManualClock clock_;
    std::optional<Snapshot> snapshot_;
    int startup_ = 3;
    int reloads_ = 0;
    std::vector<std::function<void()>> ready_;
    std::vector<QString> actions_;
    std::vector<std::string> opened_;
    std::vector<QString> toasts_;
    std::mutex mutex_;
    std::vector<std::shared_future<void>> held_;
    std::vector<std::unique_ptr<std::promise<void>>> gates_;
    // Declared last so that it is destroyed first: the host's lambdas inside it capture this
    // fixture.
    std::unique_ptr<DiagnosticsPage> page_;
};

TEST_F(DiagnosticsPageTest, WithoutASnapshotItSaysItIsReading) {
    Page();
    EXPECT_EQ(Texts(Page().Equipment()), QStringList{QStringLiteral("Leyendo el equipo…")});
    EXPECT_TRUE(Texts(Page().Findings()).isEmpty());
    // The page must subscribe even with nothing to show, or it would stay on its reading text when
    // the snapshot comes.
    EXPECT_EQ(ready_.size(), 1u);
}

TEST_F(DiagnosticsPageTest, TwoAdaptersGiveTwoRowsAndTwoDownloadButtonsInOrder) {
    snapshot_ = Pc();
    Page();
    EXPECT_EQ(Texts(Page().Equipment(), "equipmentLabel").count(QStringLiteral("Gráficos")), 2);
    const QList<Btn*> buttons = Page().Equipment()->findChildren<Btn*>(QStringLiteral("driverDownload"));
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->LabelText(), QStringLiteral("Descargar driver de NVIDIA GeForce RTX 3070"));
    EXPECT_EQ(buttons[1]->LabelText(), QStringLiteral("Descargar driver de Adaptador Contoso"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // A known maker opens its page; an unknown one says where to look and opens nothing.
    EXPECT_EQ(opened_, std::vector<std::string>{*Diagnostics::DriverVendorPage("NVIDIA GeForce RTX 3070")});
    EXPECT_EQ(toasts_, std::vector<QString>{QStringLiteral("info:Descárgalo en la web del fabricante.")});
}

TEST_F(DiagnosticsPageTest, FindingsWithResolveOnlyWhereThereIsAnAction) {
    Snapshot s = Pc();
    s.SystemDriveFreeGb = 5;  // "importante", to the cleaner
    s.RamModules = 1;         // a single module
    // 400 days old on the clock's day, for an outdated driver among the findings.
    s.Gpus[0].DriverDate = "2022-11-27";
    snapshot_ = s;
    startup_ = 14;
    Page();
    // The equipment is painted at once, but the findings come after the count, so the rows can't
    // be read before this counter moves.
    ASSERT_TRUE(WaitUntil([&] { return page_->FindingsPainted() == 1; }));
    // The expected rows come from the same rules, with the same snapshot and count. The test thus
    // checks how the page paints findings, not which ones the rules choose.
    const std::vector<Finding> expected = Diagnostics::Findings(s, 14);
    ASSERT_GE(expected.size(), 3u);
    const auto rows = FindingRows();
    ASSERT_EQ(rows.size(), expected.size());
    std::vector<QString> wanted;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, QString::fromStdString(expected[i].Title));
        EXPECT_EQ(rows[i].second, expected[i].Action.empty() ? QString() : QStringLiteral("Resolver"));
        if (!expected[i].Action.empty()) wanted.push_back(QString::fromStdString(expected[i].Action));
    }
    // Without an action among the findings, the clicks below would prove nothing.
    ASSERT_FALSE(wanted.empty());
    for (Btn* b : Page().Findings()->findChildren<Btn*>()) QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(actions_, wanted);
    // The first finding must be an important one, because the colour check below looks at the icon
    // of row 0.
    EXPECT_EQ(expected[0].Severity, "importante");
    // "importante" paints as "bad".
    auto* icon = Page().Findings()->layout()->itemAt(0)->widget()->findChild<Icon*>();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->Stroke().has_value());
    EXPECT_EQ(icon->Stroke()->color(), U::StatusColor(QStringLiteral("bad")));
}

TEST_F(DiagnosticsPageTest, NoFindingsSaysSo) {
    snapshot_ = Pc();
    startup_ = 0;
    // A precondition: if a change in the rules finds fault with Pc(), it fails here and not as a
    // puzzling row below.
    ASSERT_TRUE(Diagnostics::Findings(*snapshot_, 0).empty());
    Page();
    ASSERT_TRUE(WaitUntil([&] { return page_->FindingsPainted() == 1; }));
    EXPECT_EQ(FindingRows(), (std::vector<std::pair<QString, QString>>{{"Sin problemas detectados", ""}}));
}

TEST_F(DiagnosticsPageTest, ASlowCountNeverHoldsThePaintAndAStaleOneIsDropped) {
    snapshot_ = Pc();
    // Queued before the page is built, since building it starts the count that has to take this
    // gate.
    const std::size_t first = HoldNextCount();
    Page();
    // The equipment is there at once; the findings wait for the count.
    EXPECT_EQ(Texts(Page().Equipment(), "equipmentLabel").front(), QStringLiteral("Procesador"));
    EXPECT_EQ(Texts(Page().Findings()), QStringList{QStringLiteral("Buscando hallazgos…")});
    EXPECT_EQ(Page().FindingsPainted(), 0);

    // A new snapshot arrives and is painted with its own count.
    Snapshot newer = Pc();
    // Low disk space gives this snapshot a finding whose title can be recognised on the page.
    newer.SystemDriveFreeGb = 5;
    snapshot_ = newer;
    startup_ = 0;
    for (auto& handler : ready_) handler();
    // This is the second paint but the first whose findings are shown: the first one's count is
    // still behind its gate, so the counter reads 1.
    ASSERT_TRUE(WaitUntil([&] { return page_->FindingsPainted() == 1; }));
    const auto shown = FindingRows();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].first, QString::fromStdString(Diagnostics::Findings(newer, 0).front().Title));

    // The first paint's count ends late: dropped.
    ReleaseCount(first);
    // Nothing marks the moment a count is dropped, so the test waits for another paint's findings,
    // which take the counter from 1 to 2.
    const int paints = Page().Paints();
    Page().Paint();  // a third paint, whose count comes after the late one
    ASSERT_TRUE(WaitUntil([&] { return page_->FindingsPainted() == 2; }));
    EXPECT_EQ(Page().Paints(), paints + 1);
    // Snapshot and count are the same as in the second paint, so the rows must be too.
    EXPECT_EQ(FindingRows(), shown);
}

TEST_F(DiagnosticsPageTest, ReanalyzeShowsReadingAndAsksTheWindow) {
    snapshot_ = Pc();
    Page();
    QTest::mouseClick(Page().View()->findChild<Btn*>(QStringLiteral("reanalyze")), Qt::LeftButton);
    // The page does not read the machine itself: it asks the host once and swaps the old rows for
    // a reading text.
    EXPECT_EQ(reloads_, 1);
    EXPECT_EQ(Texts(Page().Equipment()), QStringList{QStringLiteral("Leyendo…")});
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("diagnostics-reading")));
    // The fake reload announces nothing, so the test plays the window's part and tells the page
    // that the snapshot is ready.
    for (auto& handler : ready_) handler();
    EXPECT_EQ(Texts(Page().Equipment(), "equipmentLabel").front(), QStringLiteral("Procesador"));
}

TEST_F(DiagnosticsPageTest, Pictures) {
    Th::ReduceMotion = true;
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("diagnostics-empty")));
    // The next Page() call builds a new page, which starts from the snapshot set below.
    page_.reset();
    Snapshot s = Pc();
    s.SystemDriveFreeGb = 5;
    s.RamModules = 1;
    s.Gpus[0].DriverDate = "2022-11-27";
    snapshot_ = s;
    startup_ = 14;
    Page();
    ASSERT_TRUE(WaitUntil([&] { return page_->FindingsPainted() == 1; }));
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("diagnostics-full")));
}

// ---- In the program's own window.

class DiagnosticsWindow : public testing::RealWindow {};

TEST_F(DiagnosticsWindow, TwoQuickReanalysesCollectOnceAndRepaintOncePerSnapshot) {
    // Shared and atomic because the collector is handed to the window's background services and
    // counts wherever they run it.
    auto collections = std::make_shared<std::atomic<int>>(0);
    BackgroundServices services = Services();
    auto collect = services.collectSnapshot;
    // Calling an empty std::function throws, so the original collector is checked before it is
    // wrapped.
    ASSERT_TRUE(collect);
    services.collectSnapshot = [collect, collections] {
        ++*collections;
        return collect();
    };
    MainWindow& window = Open(services);
    // The start-up collection first.
    ASSERT_TRUE(WaitUntil([&] { return window.Snapshot.has_value() && !window.SnapshotLoading; }));
    auto* page = Show<DiagnosticsPage>("diagnostics");
    ASSERT_NE(page, nullptr);
    // The start-up collection is already counted, so the test compares with this value and not
    // with zero.
    const int before = collections->load();
    int announced = 0;
    window.SnapshotReady.Subscribe([&announced](const kz::Snapshot&) { ++announced; });
    const int paints = page->Paints();
    Btn* again = page->View()->findChild<Btn*>(QStringLiteral("reanalyze"));
    testing::Click(again);
    // The second click comes while the first one's collection is still under way, and must not
    // start another.
    testing::Click(again);
    ASSERT_TRUE(WaitUntil([&] { return announced == 1 && !window.SnapshotLoading; }));
    ASSERT_TRUE(WaitUntil([&] { return page->FindingsPainted() >= 1; }));
    EXPECT_EQ(collections->load(), before + 1);
    // The one new paint is that of the announced snapshot; the reading text put up by the clicks
    // does not count as a paint.
    EXPECT_EQ(page->Paints(), paints + 1);
    EXPECT_FALSE(page->Equipment()->findChildren<TextBlock*>(QStringLiteral("equipmentLabel")).isEmpty());
}

}  // namespace
}  // namespace kz::ui
