// The PC analysis page over fake measurements: the parts alone and chained,
// one run at a time, the stored verdict, the admin row, a trace error and a
// failed part.
#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"
#include "tests/support/door.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/pages/analysis/pc_analysis_page.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::WaitUntil;

using ::kz::testing::Door;

// What the fakes answer and count, shared with the workers.
struct Fakes {
    // The plain values are set by the test before it starts a run, since the workers read them
    // without a lock.
    std::vector<HealthEvent> events;
    StutterResult stutter;
    DpcReport dpc;
    bool failLogs = false;
    // These are atomic because the workers count while the test thread polls. Each fake counts on
    // entry, so a count of 1 means that the part has started, not that it has finished.
    std::atomic<int> logs{0}, stutters{0}, traces{0};
    // While it is closed, a part stays inside its fake, which lets a test look at the page in the
    // middle of a run.
    Door door;
};

// Hidden texts are included, because the search goes through the widget tree at any depth and does
// not ask for visibility.
QStringList Texts(QWidget* root) {
    QStringList out;
    for (TextBlock* t : root->findChildren<TextBlock*>()) out << t->text();
    return out;
}

class PcAnalysisPageTest : public testing::ThemeTest {
protected:
    // The default answers lead to a score of 76: a blue screen entry seen 3 times, a "warn"
    // stutter and a driver with a worst delay of 320 µs. The stored verdict is erased so that one
    // found later was written by the test itself.
    void SetUp() override {
        ThemeTest::SetUp();
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
        fakes_->events = {HealthEvent{"bsod", "bad", "Pantallazos azules", "", 3, "2026-12-20 21:14", "Revisa."}};
        fakes_->stutter.Level = "warn";
        fakes_->stutter.Summary = "Moderado: hay picos que pueden notarse en juegos competitivos.";
        fakes_->stutter.Tips = {
            "Ejecuta «DPC por controlador» (como administrador) para ver exactamente qué driver "
            "causa los picos."};
        fakes_->dpc.Seconds = 15;
        fakes_->dpc.Events = 4200;
        DriverLatency d;
        d.Driver = "ndis.sys";
        d.DpcCount = 900;
        d.DpcMaxUs = 320;
        fakes_->dpc.Drivers = {d};
        State::Update([](JsonValue& doc) { doc.erase(StateKeys::kLastHealth); });
    }
    // The order matters. The door opens first, or a worker held at it would never end and the wait
    // for the pool would fail. The page goes after the workers are done, and the stored verdict is
    // erased last so that nothing written by a run stays for the next test.
    void TearDown() override {
        fakes_->door.Open();
        EXPECT_TRUE(WaitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        page_.reset();
        State::Update([](JsonValue& doc) { doc.erase(StateKeys::kLastHealth); });
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }

    // The page is built on the first call, so a test can change the fakes and the rights before it
    // exists.
    PcAnalysisPage& Page() {
        if (!page_) {
            PcAnalysisHost host;
            // The fakes are captured by shared pointer, so a worker that still runs keeps them
            // alive by itself.
            std::shared_ptr<Fakes> f = fakes_;
            host.scanLogs = [f] {
                // Counted before the door, so the test can wait for the count and know that the
                // worker is inside. The failure is thrown after the door, on the worker's side.
                ++f->logs;
                f->door.Pass();
                if (f->failLogs) throw std::runtime_error("el registro no responde");
                return f->events;
            };
            host.measureStutter = [f](const std::function<void(double)>& progress) {
                ++f->stutters;
                // Progress is reported before the door, so a held part has already told the page
                // something.
                progress(0.5);
                f->door.Pass();
                return f->stutter;
            };
            host.traceDpc = [f](const std::function<void(double)>& progress) {
                ++f->traces;
                progress(0.5);
                f->door.Pass();
                return f->dpc;
            };
            // These two capture the fixture itself, which works because TearDown destroys the page
            // while the fixture is still whole. The admin request records its reason and drops the
            // continuation, so nothing is restarted in a test.
            host.isElevated = [this] { return elevated_; };
            host.requireAdmin = [this](const QString& reason, std::function<void()>) { asked_ << reason; };
            page_ = std::make_unique<PcAnalysisPage>(std::move(host));
            page_->View();
        }
        return *page_;
    }
    // True means that each button is enabled. False means that at least one is disabled, not that
    // they all are.
    bool ButtonsEnabled() {
        for (Btn* b : Page().Buttons())
            if (!b->isEnabled()) return false;
        return true;
    }
    bool Idle() {
        return WaitUntil([this] { return !Page().Running(); });
    }
    // Reads the stored document and not the page, so it shows what was really written. The value
    // is copied out because the document is local. A missing key gives an empty optional.
    std::optional<JsonValue> LastHealth() {
        const JsonValue doc = State::Load();
        const auto it = doc.find(StateKeys::kLastHealth);
        return it == doc.end() ? std::nullopt : std::optional<JsonValue>(*it);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    sim::testing::FreshMachine machine_;
    std::shared_ptr<Fakes> fakes_ = std::make_shared<Fakes>();
    std::unique_ptr<PcAnalysisPage> page_;
    bool elevated_ = true;
    QStringList asked_;
};

TEST_F(PcAnalysisPageTest, AtStartNothingRuns) {
    PcAnalysisPage& page = Page();
    EXPECT_EQ(page.Headline()->text(), "Pulsa «Análisis completo».");
    EXPECT_EQ(page.SubLine()->text(), "Tarda alrededor de un minuto.");
    EXPECT_EQ(page.Gauge()->Label, "SALUD");
    // isVisibleTo asks whether the widget would show if the view were shown, so the check works
    // while the view itself is hidden.
    EXPECT_FALSE(page.Gauge()->isVisibleTo(page.View())) << "no gauge before the first verdict";
    EXPECT_FALSE(page.Strip()->isVisibleTo(page.View()));
    EXPECT_EQ(fakes_->logs + fakes_->stutters + fakes_->traces, 0);
    testing::SavePagePicture(page.View(), QStringLiteral("pc_analysis-start"));
}

TEST_F(PcAnalysisPageTest, AFullAnalysisRunsThePartsInOrderAndStoresTheVerdictOnce) {
    PcAnalysisPage& page = Page();
    fakes_->door.Close();
    const double before = Clock::UnixSeconds();
    page.RunFull();
    EXPECT_FALSE(ButtonsEnabled());
    EXPECT_EQ(page.Strip()->Label->text(), "Revisando los registros de Windows…");
    // Waits until the log worker is at the door, so the presses below fall within the run.
    ASSERT_TRUE(WaitUntil([&] { return fakes_->logs == 1; }));
    // A press during the run starts nothing.
    page.RunFull();
    page.RunLogs();
    page.RunStutter();
    page.RunDpc();
    testing::SavePagePicture(page.View(), QStringLiteral("pc_analysis-running"));
    fakes_->door.Open();
    ASSERT_TRUE(WaitUntil([&] { return page.Verdicts() == 1; }));
    ASSERT_TRUE(Idle());
    // One call each, although the full run and all three parts were asked for again during the
    // run.
    EXPECT_EQ(fakes_->logs, 1);
    EXPECT_EQ(fakes_->stutters, 1);
    EXPECT_EQ(fakes_->traces, 1);
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_FALSE(page.Strip()->isVisibleTo(page.View()));

    // 100 - 16 (one blue screen, 3 times) - 8 (stutter "warn"), DPC "good".
    EXPECT_TRUE(page.Gauge()->isVisibleTo(page.View()));
    EXPECT_EQ(page.Gauge()->Target(), 76);
    EXPECT_EQ(page.Gauge()->Color, Th::Warn);
    EXPECT_EQ(page.Headline()->text(), "Hay cosas que revisar");
    // The line counts entries, not occurrences: the one blue screen entry gives 1 here, while its
    // row shows the 3 times.
    EXPECT_EQ(page.SubLine()->text(), "1 fallos graves en los registros · microtirones moderados · DPC bajos.");
    EXPECT_TRUE(Texts(page.LogPanel()).contains("Pantallazos azules · 3 vez/veces (último 2026-12-20 21:14)"));
    EXPECT_TRUE(Texts(page.StutterPanel()).contains(QString::fromStdString(fakes_->stutter.Tips[0])));
    EXPECT_TRUE(Texts(page.DpcPanel()).contains("Ningún controlador causa retrasos importantes"));
    auto* bars = page.DpcPanel()->findChild<BarList*>("dpcBars");
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->Rows().size(), 1u);
    // The worst driver takes 320 µs, so the scale stays at 1000 and the bar fills about a third of
    // it.
    EXPECT_EQ(bars->Max, 1000);
    EXPECT_EQ(bars->RowHeight, 24);
    // The target is set before the needle gets there, so the picture waits for the animation to
    // end.
    ASSERT_TRUE(WaitUntil([&] { return !page.Gauge()->Animating(); }));
    testing::SavePagePicture(page.View(), QStringLiteral("pc_analysis-full"));

    std::optional<JsonValue> stored;
    // Polled instead of read once, so the test does not depend on the write being done by the time
    // the verdict shows.
    ASSERT_TRUE(WaitUntil([&] { return (stored = LastHealth()).has_value(); }));
    ASSERT_TRUE(stored->is_object());
    ASSERT_EQ(stored->size(), 2u);
    // Sorted keys would put "score" first, so this also checks that the object keeps the order in
    // which it was written.
    EXPECT_EQ(stored->begin().key(), "when");
    EXPECT_EQ((*stored)["score"], 76);
    EXPECT_GE((*stored)["when"].get<double>(), before - 1);
}

TEST_F(PcAnalysisPageTest, WithoutAdministratorRightsTheDpcPartShowsTheAdminRowAndDeductsNothing) {
    elevated_ = false;
    // With a good stutter and no events there is nothing else to deduct, so the 100 below shows
    // that a missing DPC result costs nothing.
    fakes_->stutter.Level = "good";
    fakes_->events.clear();
    PcAnalysisPage& page = Page();
    page.RunFull();
    ASSERT_TRUE(WaitUntil([&] { return page.Verdicts() == 1; }));
    EXPECT_EQ(fakes_->traces, 0);
    EXPECT_TRUE(Texts(page.DpcPanel()).contains("Necesita administrador"));
    EXPECT_EQ(page.Gauge()->Target(), 100);
    EXPECT_EQ(page.Gauge()->Color, Th::Good);
    EXPECT_EQ(page.Headline()->text(), "Tu PC está sano");
    EXPECT_EQ(page.SubLine()->text(), "0 fallos graves en los registros · microtirones bajos · DPC sin datos.");
    auto* restart = page.DpcPanel()->findChild<Btn*>("dpcRestart");
    ASSERT_NE(restart, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !page.Gauge()->Animating(); }));
    testing::SavePagePicture(page.View(), QStringLiteral("pc_analysis-admin"));
    // The click asks for rights once, with the name of the part as the reason. The fake does not
    // go on from there, so the buttons must still be usable.
    QTest::mouseClick(restart, Qt::LeftButton, {}, restart->rect().center());
    EXPECT_EQ(asked_, QStringList{"DPC por controlador"});
    EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(PcAnalysisPageTest, ATraceErrorIsShownAndTheAnalysisGoesOn) {
    // The whole report is replaced, so no driver from SetUp is left that could produce bars. The
    // score is again 100 - 16 - 8 = 76.
    fakes_->dpc = DpcReport{};
    fakes_->dpc.Error = "Otra herramienta está usando el registrador del núcleo.";
    PcAnalysisPage& page = Page();
    page.RunFull();
    ASSERT_TRUE(WaitUntil([&] { return page.Verdicts() == 1; }));
    EXPECT_TRUE(Texts(page.DpcPanel()).contains("No se pudo rastrear"));
    EXPECT_EQ(page.DpcPanel()->findChild<BarList*>("dpcBars"), nullptr);
    EXPECT_EQ(page.Gauge()->Target(), 76) << "an error has no level to deduct";
    EXPECT_TRUE(ButtonsEnabled());
    testing::SavePagePicture(page.View(), QStringLiteral("pc_analysis-trace-error"));
}

TEST_F(PcAnalysisPageTest, AFailedPartStoresNothingHidesTheStripAndBringsTheButtonsBack) {
    fakes_->failLogs = true;
    std::vector<QString> reported;
    // The exception is thrown on a worker, and the toast is how the test learns that it reached
    // the page. The handler refers to a local vector and is therefore taken away again below.
    U::SetMainWindowToast([&](const QString& message, const QString&) { reported.push_back(message); });
    PcAnalysisPage& page = Page();
    page.RunFull();
    ASSERT_TRUE(WaitUntil([&] { return !reported.empty(); }));
    ASSERT_TRUE(Idle());
    U::SetMainWindowToast({});
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_FALSE(page.Strip()->isVisibleTo(page.View()));
    EXPECT_EQ(fakes_->stutters, 0) << "the analysis stops at the failed part";
    EXPECT_EQ(page.Verdicts(), 0);
    EXPECT_TRUE(Texts(page.LogPanel()).contains("Leyendo registros…")) << "the card keeps its waiting text";
    // SetUp erased the key, so an empty answer means that the failed run wrote nothing.
    EXPECT_FALSE(LastHealth());
    EXPECT_EQ(page.Headline()->text(), "Pulsa «Análisis completo».");
}

TEST_F(PcAnalysisPageTest, APartAloneShowsItsProgressAndHidesTheStripAtTheEnd) {
    PcAnalysisPage& page = Page();
    fakes_->door.Close();
    page.RunStutter();
    ASSERT_TRUE(WaitUntil([&] { return page.Strip()->isVisibleTo(page.View()); }));
    EXPECT_EQ(page.Strip()->Label->text(), "Midiendo microtirones…");
    fakes_->door.Open();
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(page.Strip()->isVisibleTo(page.View()));
    // A part run alone fills its own card but does not start the others and gives no verdict.
    EXPECT_EQ(fakes_->logs, 0);
    EXPECT_EQ(page.Verdicts(), 0);
    EXPECT_TRUE(Texts(page.StutterPanel()).contains(QString::fromStdString(fakes_->stutter.Summary)));
}

}  // namespace
}  // namespace kz::ui
