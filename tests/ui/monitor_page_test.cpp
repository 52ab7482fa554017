// The live monitor over fake samples and a fake security check: the charts
// from the window's history, each sample's labels, bars, temperatures and
// status cards, the security card with its repairs on a worker.
#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/platform/culture.h"
#include "tests/support/door.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "ui/btn.h"
#include "ui/pages/analysis/monitor_page.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::WaitUntil;

using ::kz::testing::Door;

// Page() captures this struct by shared_ptr in the calls that run on worker threads, so it lives
// as long as one of them might still use it. The counters are atomic because workers raise them
// while the test thread reads them. items and failCheck are plain, so a test may change them only
// while no check is running.
struct Fakes {
    std::vector<ProtectionItem> items;
    bool failCheck = false;
    std::atomic<int> checks{0}, uacRepairs{0}, eventRepairs{0};
    // A closed door holds a worker inside its call until the test opens it, which lets a test look
    // at the page halfway through a check or repair.
    Door checkDoor, repairDoor;
};

// Searches the whole widget tree under root. A later contains() on the list matches a complete
// text, not a fragment of one.
QStringList Texts(QWidget* root) {
    QStringList out;
    for (TextBlock* t : root->findChildren<TextBlock*>()) out << t->text();
    return out;
}

// Disk and network rates are the same in each sample, so the charts have known sums: 2 + 1 = 3 for
// disk and 30 + 10 = 40 for network. Leaving gpu out means a sample without a graphics load.
LiveSample Sample(double cpu, double ram, std::optional<double> gpu = std::nullopt) {
    LiveSample s;
    s.Cpu = cpu;
    s.Ram = ram;
    s.Gpu = gpu;
    s.DiskReadMbs = 2;
    s.DiskWriteMbs = 1;
    s.RecvKbs = 30;
    s.SentKbs = 10;
    return s;
}

class MonitorPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The expected texts depend on this culture, such as the decimal comma in "4,50 GHz".
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
        // One item per level. The fourth value is the target handed to host.open, the fifth
        // selects the repair: "uac" ends in restoreUac, "events" in ensureProviders. The two items
        // that aren't ok give the "2 avisos" of the summary.
        fakes_->items = {
            {"Antivirus", "ok", "Microsoft Defender activo y actualizado.", "windowsdefender://threat", std::nullopt},
            {"Control de cuentas (UAC)", "bad", "Está desactivado.", std::nullopt, "uac"},
            {"Registro de eventos de gráficos", "warn", "Faltan 2 proveedores.", std::nullopt, "events"},
        };
    }
    void TearDown() override {
        // A test that stops early at a failed ASSERT may leave a door closed. Both are opened
        // first, or the held worker would keep the pool busy and the wait below would fail.
        fakes_->checkDoor.Open();
        fakes_->repairDoor.Open();
        EXPECT_TRUE(WaitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        // The page goes only after the pool is idle, and before the culture and theme it was built
        // with are reset.
        page_.reset();
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }

    // Built on the first call, so a test sets history_, snapshot_, doors and failCheck beforehand.
    // Building the view subscribes to samples and starts the first protection check; later calls
    // return the same page.
    MonitorPage& Page() {
        if (!page_) {
            MonitorHost host;
            std::shared_ptr<Fakes> f = fakes_;
            host.samples = [this] { return history_; };
            host.subscribeSampled = [this](std::function<void(const LiveSample&)> handler) {
                handlers_.push_back(std::move(handler));
            };
            host.snapshot = [this] { return snapshot_; };
            host.checkProtection = [f] {
                // Counted before the door, so the number tells how many checks have begun.
                // Finished ones are read from the page's ChecksDone().
                ++f->checks;
                f->checkDoor.Pass();
                if (f->failCheck) throw std::runtime_error("PowerShell no respondió");
                return f->items;
            };
            host.restoreUac = [f] {
                ++f->uacRepairs;
                f->repairDoor.Pass();
                return true;
            };
            host.ensureProviders = [f] {
                ++f->eventRepairs;
                return 2;
            };
            // Records the reason and runs the action at once, as if the rights had been granted.
            host.requireAdmin = [this](const QString& reason, std::function<void()> action) {
                asked_ << reason;
                if (action) action();
            };
            host.toast = [this](const QString& message, const QString& kind) { toasts_ << kind + ": " + message; };
            host.open = [this](const std::string& target) { opened_.push_back(target); };
            page_ = std::make_unique<MonitorPage>(std::move(host));
            page_->View();
        }
        return *page_;
    }
    // Calls the handlers directly on the test thread, so labels and cards can be checked right
    // after it. Before Page() has run there is no handler and nothing happens.
    void Feed(const LiveSample& s) {
        for (auto& handler : handlers_) handler(s);
    }
    QStringList Cards() {
        QStringList out;
        for (QWidget* card : Page().StatusPanel()->findChildren<QWidget*>(QStringLiteral("statusCard")))
            out << card->property("title").toString() + "=" + card->property("level").toString();
        return out;
    }
    // Looks inside the row of one item, because "Restaurar" appears on more than one row. Gives
    // nullptr if the row or the button isn't there, which Press reports as a failure.
    Btn* ButtonOf(const char* item, const char* label) {
        for (QWidget* row : Page().ProtectionPanel()->findChildren<QWidget*>(QStringLiteral("finding")))
            if (row->property("item").toString() == QString::fromUtf8(item))
                for (Btn* b : row->findChildren<Btn*>())
                    if (b->LabelText() == QString::fromUtf8(label)) return b;
        return nullptr;
    }
    static void Press(Btn* b) {
        // This ASSERT leaves only Press, so the calling test goes on after the failure.
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }

    std::shared_ptr<Fakes> fakes_ = std::make_shared<Fakes>();
    std::unique_ptr<MonitorPage> page_;
    std::vector<LiveSample> history_;
    std::vector<std::function<void(const LiveSample&)>> handlers_;
    std::optional<Snapshot> snapshot_;
    QStringList asked_, toasts_;
    std::vector<std::string> opened_;
};

TEST_F(MonitorPageTest, TheChartsStartFromTheHistoryAndEachSampleIsShown) {
    // The middle sample has no graphics load, so the GPU chart gets two points, 30 and 50, while
    // the CPU chart gets three.
    history_ = {Sample(10, 40, 30), Sample(20, 41), Sample(30, 42, 50)};
    MonitorPage& page = Page();
    ASSERT_EQ(handlers_.size(), 1u) << "subscribed once, when the view is built";
    EXPECT_EQ(page.CpuChart()->Count(), 3u);
    EXPECT_EQ(page.CpuChart()->At(2), 30);
    ASSERT_EQ(page.GpuChart()->Count(), 2u) << "only samples with a graphics load";
    EXPECT_EQ(page.GpuChart()->At(1), 50);
    EXPECT_EQ(page.DiskChart()->At(0), 3);
    EXPECT_EQ(page.NetChart()->At(0), 40);
    EXPECT_FALSE(page.DiskChart()->FixedMax);
    EXPECT_EQ(page.NetChart()->Color, Th::Network);
    EXPECT_EQ(page.CpuLabel()->text(), "30 %") << "the latest sample is read out at once";
    EXPECT_EQ(page.CpuChart()->Count(), 3u) << "and not counted twice";

    LiveSample s = Sample(37, 60);
    s.CpuMhz = 4500;
    // Sixteen threads numbered from 0, so the last row reads "Hilo 15".
    for (int i = 0; i < 16; ++i) s.PerThread.push_back(i);
    Feed(s);
    EXPECT_EQ(page.CpuLabel()->text(), "37 % · 4,50 GHz");
    EXPECT_EQ(page.GpuLabel()->text(), "—");
    EXPECT_EQ(page.CpuChart()->Count(), 4u);
    EXPECT_EQ(page.GpuChart()->Count(), 2u);
    ASSERT_EQ(page.Threads()->Rows().size(), 16u);
    EXPECT_EQ(page.Threads()->Rows().back().label, "Hilo 15");
    EXPECT_EQ(page.Threads()->RowHeight, 20);
    EXPECT_EQ(page.TemperatureText()->text(), "Sin sensores accesibles");
    EXPECT_TRUE(Cards().contains("Temperatura GPU=info"));
}

TEST_F(MonitorPageTest, StatusCardsFollowSustainedReadingsAndTheSnapshot) {
    snapshot_ = Snapshot{};
    snapshot_->SystemDriveTotalGb = 100;
    // 9 of 100 GB free is 9 %, low enough for the disk card to be bad.
    snapshot_->SystemDriveFreeGb = 9;
    MonitorPage& page = Page();
    ASSERT_TRUE(WaitUntil([&] { return page.ChecksDone() == 1; }));
    for (int i = 0; i < 3; ++i) Feed(Sample(95, 92, 80));
    EXPECT_TRUE(Cards().contains("Procesador=warn"));
    EXPECT_TRUE(Cards().contains("Memoria=bad"));
    EXPECT_TRUE(Cards().contains("Disco=bad"));
    LiveSample hot = Sample(95, 92, 80);
    hot.GpuTemp = 82;
    Feed(hot);
    EXPECT_TRUE(Cards().contains("Temperatura GPU=warn"));
    testing::SavePagePicture(page.View(), QStringLiteral("monitor-full"));
    // One low sample after four high ones is enough to bring both cards back to ok.
    Feed(Sample(20, 30));
    EXPECT_TRUE(Cards().contains("Procesador=ok"));
    EXPECT_TRUE(Cards().contains("Memoria=ok"));
}

TEST_F(MonitorPageTest, WithoutSamplesTheLabelsWait) {
    MonitorPage& page = Page();
    EXPECT_EQ(page.CpuLabel()->text(), "—");
    // Before any sample this is a dash; "Sin sensores accesibles" appears only once a sample has
    // arrived without temperatures.
    EXPECT_EQ(page.TemperatureText()->text(), "—");
    EXPECT_EQ(page.CpuChart()->Count(), 0u);
    EXPECT_TRUE(Cards().isEmpty());
}

TEST_F(MonitorPageTest, TheSecurityCardWithItsButtonsAndRepairs) {
    // Closed before Page(), since building the view starts the check and its waiting text could
    // otherwise be gone already.
    fakes_->checkDoor.Close();
    MonitorPage& page = Page();
    EXPECT_TRUE(Texts(page.ProtectionPanel()).contains("Comprobando antivirus, firewall y control de cuentas…"));
    testing::SavePagePicture(page.View(), QStringLiteral("monitor-checking"));
    fakes_->checkDoor.Open();
    ASSERT_TRUE(WaitUntil([&] { return page.ChecksDone() == 1; }));
    EXPECT_TRUE(Texts(page.ProtectionPanel())
                    .contains("2 avisos. KORVANE nunca desactiva estas protecciones; aquí ves cómo volver a "
                              "activarlas."));
    testing::SavePagePicture(page.View(), QStringLiteral("monitor-no-samples"));

    Press(ButtonOf("Antivirus", "Abrir"));
    EXPECT_EQ(opened_, std::vector<std::string>{"windowsdefender://threat"});

    Press(ButtonOf("Registro de eventos de gráficos", "Restaurar"));
    // A finished repair starts another check, so the count going from 1 to 2 also shows that the
    // repair is over.
    ASSERT_TRUE(WaitUntil([&] { return page.ChecksDone() == 2; }));
    EXPECT_EQ(fakes_->eventRepairs, 1);
    EXPECT_EQ(asked_.back(), "Restaurar el registro de eventos");
    EXPECT_EQ(toasts_.back(), "ok: Restaurados 2 registros de eventos. Ya se pueden medir los FPS.");

    // A repair that takes its time leaves the interface thread answering.
    fakes_->repairDoor.Close();
    Press(ButtonOf("Control de cuentas (UAC)", "Restaurar"));
    EXPECT_EQ(asked_.back(), "Reactivar el control de cuentas");
    // Waits until the worker is inside the repair and held at the door; the steps below then run
    // during it.
    ASSERT_TRUE(WaitUntil([&] { return fakes_->uacRepairs == 1; }));
    bool timerRan = false;
    // A zero timer fires only when the event loop turns, which a repair on the interface thread
    // would prevent.
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(WaitUntil([&] { return timerRan; }));
    Feed(Sample(12, 30));
    EXPECT_EQ(page.CpuLabel()->text(), "12 %");
    EXPECT_EQ(page.RepairsRunning(), 1);
    fakes_->repairDoor.Open();
    ASSERT_TRUE(WaitUntil([&] { return page.ChecksDone() == 3; }));
    EXPECT_EQ(toasts_.back(), "ok: Control de cuentas restaurado. Reinicia el PC para que se aplique.");
}

TEST_F(MonitorPageTest, AFailedCheckSaysWhyAndCheckingAgainWorks) {
    fakes_->failCheck = true;
    MonitorPage& page = Page();
    ASSERT_TRUE(WaitUntil([&] { return page.ChecksDone() == 1; }));
    EXPECT_TRUE(Texts(page.ProtectionPanel()).contains("No se pudo comprobar: PowerShell no respondió"));
    testing::SavePagePicture(page.View(), QStringLiteral("monitor-check-failed"));
    // Changed between the end of the first check and the PaintProtection() that starts the second,
    // so no worker is reading these fields.
    fakes_->failCheck = false;
    fakes_->items = {{"Antivirus", "ok", "Activo.", std::nullopt, std::nullopt}};
    page.PaintProtection();
    ASSERT_TRUE(WaitUntil([&] { return page.ChecksDone() == 2; }));
    EXPECT_TRUE(Texts(page.ProtectionPanel()).contains("Todo en orden. KORVANE nunca desactiva estas protecciones."));
    Btn* again = nullptr;
    for (Btn* b : page.ProtectionPanel()->findChildren<Btn*>())
        if (b->LabelText() == "Volver a comprobar") again = b;
    Press(again);
    ASSERT_TRUE(WaitUntil([&] { return page.ChecksDone() == 3; }));
    // The failed check counts too: one from building the view, one from PaintProtection() and one
    // from the button.
    EXPECT_EQ(fakes_->checks, 3);
}

}  // namespace
}  // namespace kz::ui
