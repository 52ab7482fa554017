// The quick-fixes page: offscreen with a fake checker (headings, buttons,
// progress, an overtaken run), then inside the program's own window on a
// fresh simulated machine (a whole "slow" run, and the DNS and network-reset
// buttons through the administrator gate).
#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/culture.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/live_rules.h"
#include "ui/main_window_rules.h"
#include "ui/page_registry.h"
#include "ui/pages/optimization/fixes_page.h"
#include "ui/progress.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

using testing::WaitUntil;

// The status comes first here, while QuickFinding starts with the title. The detail is derived
// from the title, so F("info", "Juego abierto") has the detail "Detalle de Juego abierto".
QuickFinding F(const char* status, const char* title, const char* action = "", const char* label = "") {
    return QuickFinding{title, std::string("Detalle de ") + title, status, action, label};
}

// The id has to be one that ProblemOf knows, because its result is dereferenced without a check.
const Problem& ProblemNamed(const char* id) {
    return *QuickFixes::ProblemOf(id);
}

// One row of the findings list: its texts and its button, if any.
struct Row {
    QStringList texts;
    Btn* button = nullptr;
};

class FixesPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The culture is pinned so that the Spanish texts compared below do not depend on the
        // settings of the computer running the tests.
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    }
    void TearDown() override {
        // A worker still held by a gate is let go before the page goes.
        for (auto& [id, gate] : gates_) gate->set_value();
        // The page goes while the theme and the culture are still set up, and before the fixture
        // members its callbacks point to.
        page_.reset();
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }

    // The page is built on first use and then kept, so all calls in a test reach the same one. Its
    // checker plays a run in fixed steps: note the snapshot, report "ram", wait at the gate if the
    // problem is held, report the end, and return the prepared answers.
    FixesPage& Page() {
        if (!page_) {
            WindowServices s;
            s.CachedSnapshot = [this] {
                // The calling thread is noted so that a test can prove the snapshot is fetched on
                // the interface thread and not by the worker.
                snapshotThread_ = QThread::currentThread();
                return snapshot_;
            };
            s.RunAction = [this](const QString& action) { actions_.push_back(action); };
            page_ = std::make_unique<FixesPage>(std::move(s),
                                                [this](const std::string& id, const std::optional<Snapshot>& snapshot,
                                                       const QuickFixes::Progress& progress) {
                                                    {
                                                        // The checker runs on a worker, and two runs can
                                                        // overlap, so the list is filled under the mutex.
                                                        std::lock_guard lock(mutex_);
                                                        seenSnapshots_.push_back(snapshot);
                                                    }
                                                    // This is reported before the gate, so a held run is
                                                    // left showing "Comprobando ram…" for as long as the
                                                    // test needs to look at it.
                                                    progress(0, "ram");
                                                    std::shared_future<void> gate;
                                                    {
                                                        // The future is copied under the lock but waited on
                                                        // after the lock is released. Waiting with the mutex
                                                        // held would block a second run at its first step,
                                                        // and the test of an overtaken run would never get
                                                        // its findings.
                                                        std::lock_guard lock(mutex_);
                                                        if (auto found = waits_.find(id); found != waits_.end())
                                                            gate = found->second;
                                                    }
                                                    if (gate.valid()) gate.wait();
                                                    progress(1, "");
                                                    // The worker reads this without the mutex, so a test
                                                    // has to fill answers_ before it starts the run. An
                                                    // id with no entry gives an empty list.
                                                    return answers_[id];
                                                });
            page_->View()->resize(1000, 800);
        }
        return *page_;
    }
    // Holds the checks of `id` until Release(id).
    void Hold(const std::string& id) {
        auto promise = std::make_unique<std::promise<void>>();
        std::lock_guard lock(mutex_);
        waits_[id] = promise->get_future().share();
        gates_[id] = std::move(promise);
    }
    void Release(const std::string& id) {
        gates_.at(id)->set_value();
        // The promise is removed because TearDown sets every one that is left, and setting a
        // promise twice throws. The entry in waits_ stays, already ready, so a later run of the
        // same problem passes straight through.
        gates_.erase(id);
    }
    // Runs a problem and waits until its findings are shown.
    void RunShown(const char* id) {
        // The count is taken before the run so that findings shown by an earlier run cannot end
        // the wait. A failed assertion here leaves only this helper, and the test that called it
        // goes on.
        const int before = Page().RunsShown();
        Page().Run(ProblemNamed(id));
        ASSERT_TRUE(WaitUntil([&] { return page_->RunsShown() > before; }));
    }
    QString Heading() { return Page().Heading()->text(); }
    // Reads the findings as shown, one row for each widget in the list's layout and in layout
    // order, so a row's index matches the index of its finding in answers_.
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        QLayout* layout = Page().List()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            Row row;
            for (TextBlock* t : w->findChildren<TextBlock*>()) row.texts << t->text();
            const QList<Btn*> buttons = w->findChildren<Btn*>();
            EXPECT_LE(buttons.size(), 1);
            if (!buttons.isEmpty()) row.button = buttons.front();
            rows.push_back(row);
        }
        return rows;
    }

    std::map<std::string, std::vector<QuickFinding>> answers_;
    std::optional<Snapshot> snapshot_;
    QThread* snapshotThread_ = nullptr;
    std::vector<QString> actions_;
    std::mutex mutex_;
    std::vector<std::optional<Snapshot>> seenSnapshots_;
    std::map<std::string, std::shared_future<void>> waits_;
    std::map<std::string, std::unique_ptr<std::promise<void>>> gates_;
    // Declared last, so that even without TearDown it is destroyed before the mutex, maps and
    // answers that its callbacks use.
    std::unique_ptr<FixesPage> page_;
};

TEST_F(FixesPageTest, FourCardsAndTheOpeningHeading) {
    QWidget* view = Page().View();
    EXPECT_EQ(Heading(), QStringLiteral("Elige un problema para empezar."));
    for (const Problem& p : QuickFixes::Problems()) {
        // Cards are found by their object name, for example "fixesProblem:slow" for the problem
        // with the id "slow".
        QWidget* card = view->findChild<QWidget*>(QStringLiteral("fixesProblem:") + QString::fromStdString(p.Id));
        ASSERT_NE(card, nullptr) << p.Id;
        QStringList texts;
        for (TextBlock* t : card->findChildren<TextBlock*>()) texts << t->text();
        // The whole list is compared, so an extra text or a changed order on a card fails too.
        EXPECT_EQ(texts, (QStringList{QString::fromStdString(p.Title), QString::fromStdString(p.Subtitle)}));
    }
    EXPECT_FALSE(Page().Strip()->isVisible());
    EXPECT_TRUE(Rows().empty());
}

TEST_F(FixesPageTest, AllOkOrInfoIsInOrder) {
    // The "info" finding must not spoil the verdict, and the last one has a label but no action,
    // so it must get no button.
    answers_["slow"] = {F("info", "Juego abierto"), F("ok", "RAM con margen"), F("ok", "Espacio", "", "Probar")};
    RunShown("slow");
    EXPECT_EQ(Heading(), QStringLiteral("Mi PC va lento: todo en orden"));
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].texts.contains(QStringLiteral("Juego abierto")));
    EXPECT_TRUE(rows[0].texts.contains(QStringLiteral("Detalle de Juego abierto")));
    for (const Row& row : rows) EXPECT_EQ(row.button, nullptr);
}

TEST_F(FixesPageTest, BadAndWarnAreCountedAndOnlyActionsWithLabelsGetButtons) {
    answers_["lag"] = {
        F("bad", "Uno", "internet", "Diagnosticar Internet"),
        F("warn", "Dos", "turbo", "Pausar al jugar (Turbo)"),
        F("warn", "Tres", "network", ""),  // an action without a label
        F("info", "Cuatro", "dns:cloudflare", "Usar Cloudflare"),
        F("ok", "Cinco", "", "Probar la red"),  // a label without an action
    };
    RunShown("lag");
    // "Uno", "Dos" and "Tres" are counted, as one "bad" and two "warn". Having no button does not
    // exclude "Tres", and having one does not include "Cuatro", which is only "info".
    EXPECT_EQ(Heading(), QStringLiteral("Tengo lag: 3 cosa(s) para revisar"));
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_NE(rows[0].button, nullptr);
    ASSERT_NE(rows[1].button, nullptr);
    EXPECT_EQ(rows[2].button, nullptr);
    ASSERT_NE(rows[3].button, nullptr);
    EXPECT_EQ(rows[4].button, nullptr);
    EXPECT_EQ(rows[0].button->LabelText(), QStringLiteral("Diagnosticar Internet"));
    EXPECT_EQ(rows[3].button->IconName(), QStringLiteral("chevron-right"));
    // Only rows 0, 1 and 3 have buttons. Each click must pass on its action text whole, so
    // "dns:cloudflare" keeps the part after the colon.
    for (int i : {0, 1, 3}) QTest::mouseClick(rows[static_cast<std::size_t>(i)].button, Qt::LeftButton);
    EXPECT_EQ(actions_, (std::vector<QString>{"internet", "turbo", "dns:cloudflare"}));
}

TEST_F(FixesPageTest, ACardReleasedRunsItsProblemWithProgressAndTheSnapshotCopiedHere) {
    Snapshot s;
    s.Cpu = "CPU de prueba";
    snapshot_ = s;
    answers_["internet"] = {F("warn", "Router", "netreset", "Restablecer la red")};
    // Held before the click, so that the state in the middle of the run can be checked without
    // racing the worker.
    Hold("internet");
    QWidget* card = Page().View()->findChild<QWidget*>(QStringLiteral("fixesProblem:internet"));
    ASSERT_NE(card, nullptr);
    // Qt reports a widget as visible only when its parents are shown too, so without this the
    // strip would count as hidden even during the run.
    Page().View()->show();
    testing::Click(card);
    // While the run lasts the heading is the bare title. The verdict is added after it when the
    // findings arrive.
    EXPECT_EQ(Heading(), QStringLiteral("No tengo Internet"));
    // Checked before any waiting, so the snapshot was already fetched during the click itself, on
    // this thread.
    EXPECT_EQ(snapshotThread_, QThread::currentThread());
    ASSERT_TRUE(WaitUntil([&] { return page_->Strip()->Label->text() == QStringLiteral("Comprobando ram…"); }));
    EXPECT_TRUE(page_->Strip()->isVisible());
    EXPECT_TRUE(Rows().empty());
    Release("internet");
    ASSERT_TRUE(WaitUntil([&] { return page_->RunsShown() == 1; }));
    EXPECT_FALSE(page_->Strip()->isVisible());
    EXPECT_EQ(Heading(), QStringLiteral("No tengo Internet: 1 cosa(s) para revisar"));
    // The worker wrote this list under the same mutex. Exactly one entry means the checker was
    // called once for the one click.
    std::lock_guard lock(mutex_);
    ASSERT_EQ(seenSnapshots_.size(), 1u);
    ASSERT_TRUE(seenSnapshots_[0].has_value());
    EXPECT_EQ(seenSnapshots_[0]->Cpu, "CPU de prueba");
}

TEST_F(FixesPageTest, ASecondCardMidRunShowsOnlyItsOwnFindings) {
    answers_["slow"] = {F("bad", "Del primero")};
    answers_["lag"] = {F("ok", "Del segundo")};
    // Only the first run is held, so the second one, started later, finishes first.
    Hold("slow");
    Page().Run(ProblemNamed("slow"));
    RunShown("lag");
    EXPECT_EQ(Heading(), QStringLiteral("Tengo lag: todo en orden"));
    // The first run ends now: its progress and findings are dropped.
    Release("slow");
    // Waiting for the dropped count proves that the late run has really ended. Without it, the
    // checks below could pass simply because its findings had not arrived yet.
    ASSERT_TRUE(WaitUntil([&] { return page_->RunsDropped() == 1; }));
    EXPECT_EQ(page_->RunsShown(), 1);
    EXPECT_EQ(Heading(), QStringLiteral("Tengo lag: todo en orden"));
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].texts.contains(QStringLiteral("Del segundo")));
    EXPECT_FALSE(page_->Strip()->isVisible());
}

TEST_F(FixesPageTest, Verdicts) {
    // No findings at all also counts as in order.
    EXPECT_EQ(FixesPage::Verdict("T", {}), QStringLiteral("T: todo en orden"));
    // Only "warn" and "bad" are counted: the unknown status "raro" is left out, which gives 2 of
    // the 3.
    EXPECT_EQ(FixesPage::Verdict("T", {F("warn", "a"), F("raro", "b"), F("bad", "c")}),
              QStringLiteral("T: 2 cosa(s) para revisar"));
}

TEST_F(FixesPageTest, Pictures) {
    Th::ReduceMotion = true;
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("fixes-start")));
    answers_["lag"] = {
        F("bad", "DNS sin respuesta", "internet", "Diagnosticar Internet"),
        F("warn", "Servicios de descarga de Windows activos", "turbo", "Pausar al jugar (Turbo)"),
        F("info", "DNS más rápido para ti", "dns:cloudflare", "Usar Cloudflare"),
        F("ok", "Conectado por cable"),
    };
    // The gate keeps the run still while its picture is taken. It is opened again for the picture
    // of the findings.
    Hold("lag");
    Page().Run(ProblemNamed("lag"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Strip()->Label->text() == QStringLiteral("Comprobando ram…"); }));
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("fixes-running")));
    Release("lag");
    ASSERT_TRUE(WaitUntil([&] { return page_->RunsShown() == 1; }));
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("fixes-lag")));
}

// ---- Inside the program's own window, on the simulated machine.

class FixesWindow : public testing::RealWindow {};

TEST_F(FixesWindow, ASlowRunChecksTheMachine) {
    Th::ReduceMotion = true;
    Open();
    auto* page = Show<FixesPage>("fixes");
    ASSERT_NE(page, nullptr);
    // Noted before the run, because the number of findings expected at the end depends on whether
    // the window had a snapshot with disks.
    const bool disks = window_->Snapshot && !window_->Snapshot->Disks.empty();
    page->Run(ProblemNamed("slow"));
    ASSERT_TRUE(WaitUntil([&] { return page->RunsShown() == 1; }));
    QStringList titles;
    for (TextBlock* t : page->List()->findChildren<TextBlock*>()) titles << t->text();
    // Every check answers; the disk health needs the window's snapshot.
    EXPECT_FALSE(titles.join('|').contains(QStringLiteral("Comprobación no disponible")))
        << titles.join('|').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Plan de energía correcto")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Equilibrado")));
    // The machine runs a game; the real processes beside it may be busy.
    EXPECT_TRUE(titles.contains(QStringLiteral("Juego abierto")));
    // Real processes on the computer are seen too, so either answer about the CPU is accepted.
    EXPECT_TRUE(titles.contains(QStringLiteral("Ningún programa acapara la CPU")) ||
                titles.contains(QStringLiteral("Programas usando mucha CPU")));
    // Seven findings come without disk data, and the disk health makes it eight.
    EXPECT_EQ(page->List()->layout()->count(), disks ? 8 : 7) << titles.join(QStringLiteral(" | ")).toStdString();
    // Only the start is compared, since a busy CPU may change the rest of the verdict.
    EXPECT_TRUE(page->Heading()->text().startsWith(QStringLiteral("Mi PC va lento: ")));
    EXPECT_TRUE(NoFailureToast());
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("fixes-slow")));
}

// Every problem through its card, with the machine's checks: each answers
// without a failed check, and each button names an action of the window or a
// page it has; the page buttons lead there.
TEST_F(FixesWindow, EveryProblemRunsAndEveryButtonLeadsWhereItSays) {
    Open();
    auto* page = Show<FixesPage>("fixes");
    ASSERT_NE(page, nullptr);
    QStringList keys;
    for (const auto& entry : MainWindowRules::PageTable()) keys << entry.key;
    int runs = 0;
    for (const Problem& problem : QuickFixes::Problems()) {
        // The buttons clicked for the previous problem have led to other pages, so the window has
        // to come back before the next card is clicked.
        window_->Navigate(QStringLiteral("fixes"));
        QWidget* card =
            page->View()->findChild<QWidget*>(QStringLiteral("fixesProblem:") + QString::fromStdString(problem.Id));
        ASSERT_NE(card, nullptr);
        testing::Click(card);
        // The page is the same through the whole loop and its count of shown runs keeps growing,
        // so the third problem is done when the count is 3.
        ++runs;
        // "lag" waits out the DNS queries nobody answers, "stutter" its 6-second test.
        bool shown = false;
        // One WaitUntil may give up before the slower checks end, so it is tried up to 12 times,
        // stopping as soon as the findings are shown.
        for (int i = 0; i < 12 && !shown; ++i) shown = WaitUntil([&] { return page->RunsShown() == runs; });
        ASSERT_TRUE(shown) << problem.Id;
        QStringList titles;
        for (TextBlock* t : page->List()->findChildren<TextBlock*>()) titles << t->text();
        EXPECT_FALSE(titles.contains(QStringLiteral("Comprobación no disponible"))) << titles.join('|').toStdString();
        EXPECT_GT(page->List()->layout()->count(), 0) << problem.Id;

        QStringList pages;
        for (Btn* b : page->List()->findChildren<Btn*>()) {
            // The action is read back from the button's object name, so "fixesAction:internet"
            // gives "internet".
            const QString action = b->objectName().mid(QStringLiteral("fixesAction:").size());
            const LiveRules::ActionRoute route = LiveRules::RouteAction(action);
            // Actions that do something other than open a page are skipped, and the loop below
            // does not click them either.
            if (route.kind != LiveRules::ActionKind::Navigate) continue;
            EXPECT_TRUE(keys.contains(route.argument)) << action.toStdString();
            pages << route.argument;
        }
        // The page keys are collected first and clicked afterwards, because every click leaves
        // this page. The button is looked up again by its key after each return.
        for (const QString& key : pages) {
            window_->Navigate(QStringLiteral("fixes"));
            Btn* b = nullptr;
            // The 12 is the length of "fixesAction:". If two buttons lead to the same page, the
            // last one found is clicked.
            for (Btn* candidate : page->List()->findChildren<Btn*>())
                if (LiveRules::RouteAction(candidate->objectName().mid(12)).argument == key) b = candidate;
            ASSERT_NE(b, nullptr);
            testing::Click(b);
            EXPECT_EQ(window_->Current->Key(), key);
        }
    }
    EXPECT_TRUE(NoFailureToast());
}

TEST_F(FixesWindow, TheDnsAndNetworkResetButtonsPassTheAdministratorGate) {
    Open();
    // This page has fixed findings but the services of the real window, so the buttons are certain
    // to be there while their clicks take the window's own path to the simulated machine.
    FixesPage page(PageServices(window_.get()), [](const std::string&, const std::optional<Snapshot>&,
                                                   const QuickFixes::Progress&) {
        return std::vector<QuickFinding>{F("info", "DNS más rápido para ti", "dns:cloudflare", "Usar Cloudflare"),
                                         F("bad", "Router", "netreset", "Restablecer la red")};
    });
    page.View()->resize(1000, 800);
    page.Run(ProblemNamed("internet"));
    ASSERT_TRUE(WaitUntil([&] { return page.RunsShown() == 1; }));

    QTest::mouseClick(testing::ButtonIn(page.View(), QStringLiteral("Usar Cloudflare")), Qt::LeftButton);
    // The change is not finished when the click returns, so the machine's state is polled. The
    // type and emptiness checks keep the reading of the first server valid in the meantime.
    ASSERT_TRUE(WaitUntil([&] {
        const JsonValue servers = machine_.Get("/adapters/0/dns_servers");
        return servers.is_array() && !servers.empty() && servers[0] == "1.1.1.1";
    })) << machine_.Get("/adapters/0/dns_servers").dump();
    // The toast of the DNS change is awaited before the next button is clicked, so the two actions
    // do not overlap.
    ASSERT_TRUE(ToastArrived(1));

    QTest::mouseClick(testing::ButtonIn(page.View(), QStringLiteral("Restablecer la red")), Qt::LeftButton);
    ASSERT_TRUE(ToastArrived(2));
    std::vector<std::string> lines = machine_.CommandLines();
    bool reset = false;
    // One command starting with "netsh" is enough, and the exact commands and their order are left
    // open.
    for (const std::string& line : lines) reset = reset || line.starts_with("netsh");
    EXPECT_TRUE(reset);
}

TEST_F(FixesWindow, WithoutAdministratorRightsTheGateAsksFirst) {
    // Set before Open, so that the window starts without the rights.
    admin_ = false;
    Open();
    FixesPage page(PageServices(window_.get()),
                   [](const std::string&, const std::optional<Snapshot>&, const QuickFixes::Progress&) {
                       return std::vector<QuickFinding>{F("bad", "Router", "netreset", "Restablecer la red")};
                   });
    page.View()->resize(1000, 800);
    page.Run(ProblemNamed("internet"));
    ASSERT_TRUE(WaitUntil([&] { return page.RunsShown() == 1; }));
    // Commands logged up to this point are cleared, so the empty list expected below speaks only
    // for what the click caused.
    machine_.ClearCommands();
    QTest::mouseClick(testing::ButtonIn(page.View(), QStringLiteral("Restablecer la red")), Qt::LeftButton);
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().title, QStringLiteral("Se necesitan permisos de administrador"));
    // Checked while the question is still open: nothing may run on the machine before the user has
    // answered.
    EXPECT_TRUE(machine_.CommandLines().empty());
    CancelWithClick();
}

}  // namespace
}  // namespace kz::ui
