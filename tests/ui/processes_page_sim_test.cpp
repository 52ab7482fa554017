// The processes page: its rows (share colour, the system badge and locked
// controls, a real-time process with no selected priority), its actions on a
// worker and never from painting, one sample at a time, the first listing's
// real shares, and on Linux a child of the test re-prioritised and ended
// through the page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/games/process_sampler.h"
#include "core/games/processes.h"
#include "core/platform/culture.h"
#include "core/platform/process_control.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/main_window_rules.h"
#include "ui/pages/games/processes_page.h"
#include "ui/text_block.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using testing::Click;
using testing::WaitUntil;

// Hands back a future that is already finished, so the page gets its answer without a dialog or a
// wait. The order matters: the result goes in before finish(), and a promise destroyed unfinished
// would cancel its future instead of answering.
QFuture<bool> Answer(bool yes) {
    QPromise<bool> promise;
    promise.start();
    promise.addResult(yes);
    promise.finish();
    return promise.future();
}

// Searches the window's own page table, so the page under test is built from the entry the program
// uses. A key that isn't there gives a default-made entry, not a failure.
MainWindowRules::PageEntry Entry() {
    for (const auto& entry : MainWindowRules::PageTable())
        if (entry.key == QLatin1String("processes")) return entry;
    return {};
}

// The defaults describe an ordinary process, normal priority and not critical, so a test spells
// out only what it is about. The last field is left empty.
ProcInfo Proc(int pid, const char* name, double cpu, double mb, const char* priority = "Normal",
              bool critical = false) {
    return ProcInfo{pid, name, cpu, mb, priority, critical, ""};
}

// The defaulted comparison lets one EXPECT_EQ check text and kind together.
struct ToastSeen {
    QString message;
    QString kind;
    bool operator==(const ToastSeen&) const = default;
};

// A forked copy of the test that only spins or sleeps; killed and reaped at the end.
class Child {
public:
    // The forked copy never leaves this constructor: both branches end in an endless loop, so it
    // can't run on into the test body. A failed fork leaves -1, which the tests rule out by
    // asserting that Pid() is above zero.
    explicit Child(bool busy) {
        pid_ = fork();
        if (pid_ == 0) {
            if (busy)
                for (;;) asm volatile("");
            // pause() returns once a signal handler has run, hence the loop around it.
            for (;;) pause();
        }
    }
    // SIGKILL can't be caught or ignored, so the wait that follows ends, and it reaps the child so
    // no zombie stays. The check on pid_ matters: kill() with -1 would signal every process this
    // user may signal.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // Whether it has ended (reaped here).
    bool Ended() {
        if (pid_ <= 0) return true;
        int status = 0;
        // With WNOHANG the call gives 0 while the child still runs and its pid once it has ended.
        // After that the number may go to another process, so it is dropped here and the
        // destructor leaves it alone.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

// The page is made by the first call to Page(), so sampler_ and fakeActions_ have to be set before
// it. confirmYes_ is read at each question and may change at any time. After page_.reset() the
// next Page() builds a new one from the current members.
class ProcessesPageTest : public testing::ThemeTest {
protected:
    // The page's callbacks capture this fixture, so the page goes first, while the members they
    // write to and the base fixture are still there.
    void TearDown() override {
        page_.reset();
        ThemeTest::TearDown();
    }
    ProcessesPage& Page() {
        if (!page_) {
            ProcessesHost h;
            h.toast = [this](const QString& m, const QString& k) {
                std::lock_guard guard(lock_);
                toasts_.push_back({m, k});
            };
            // Notes the whole question as one string, with a mark when it is a dangerous one, so a
            // test can compare title, body and both buttons at once.
            h.confirm = [this](const QString& title, const QString& body, const QString& ok, bool danger,
                               const QString& cancel) {
                asked_ << title + " | " + body + " | " + ok + (danger ? " (peligro)" : "") + " | " + cancel;
                return Answer(confirmYes_);
            };
            // Stays null unless the test made a sampler; the test of the first listing relies on
            // that to get the machine's own processes.
            h.sampler = sampler_;
            // Without the fakes these three hooks stay unset and the page acts on processes
            // itself, which is what the tests on a gone process and on a real child need.
            if (fakeActions_) {
                h.setPriority = [this](std::uint32_t pid, const std::string& label) -> std::optional<std::string> {
                    ++actions_;
                    calls_.push_back("prioridad " + std::to_string(pid) + " " + label);
                    return std::nullopt;
                };
                // Answers false, a refused change, so the page's message for a refusal can be
                // checked. The other two fakes answer with no error.
                h.setEfficiency = [this](std::uint32_t pid, bool on) {
                    ++actions_;
                    calls_.push_back("eficiencia " + std::to_string(pid) + (on ? " sí" : " no"));
                    return false;
                };
                h.end = [this](std::uint32_t pid) -> std::optional<std::string> {
                    ++actions_;
                    calls_.push_back("cerrar " + std::to_string(pid));
                    return std::nullopt;
                };
            }
            page_ = std::make_unique<ProcessesPage>(Entry(), std::move(h));
        }
        return *page_;
    }
    // Rows are found by object name, "process:10" for pid 10; a pid that isn't listed gives null.
    QWidget* RowOf(int pid) {
        return Page().ListPanel()->findChild<QWidget*>(QStringLiteral("process:") + QString::number(pid));
    }
    Btn* ButtonWithIcon(QWidget* row, const char* icon) {
        for (Btn* b : row->findChildren<Btn*>())
            if (b->IconName() == QLatin1String(icon)) return b;
        return nullptr;
    }
    // Counts the toasts since the test began, not since the last action: a test's second toast is
    // awaited with 2.
    bool ToastArrived(std::size_t count) {
        return WaitUntil([this, count] { return toasts_.size() >= count; });
    }

    sim::testing::FreshMachine machine_;
    std::shared_ptr<ProcessSampler> sampler_;
    bool fakeActions_ = true;
    bool confirmYes_ = true;
    // Atomic because the fakes raise it from the page's worker while the test reads it.
    std::atomic<int> actions_ = 0;
    std::vector<std::string> calls_;
    std::mutex lock_;
    std::vector<ToastSeen> toasts_;
    QStringList asked_;
    std::unique_ptr<ProcessesPage> page_;
};

TEST_F(ProcessesPageTest, RowsShowShareMemoryAndNameAndLockSystemProcesses) {
    // The expected texts use a decimal comma, so the culture is fixed rather than taken from the
    // machine.
    ScopedCulture culture("es-ES");
    Page().View();
    // 20.1 and 20.0 sit on either side of the warning colour's limit: 20.0 keeps the plain colour
    // and 20.1 gets the warning one. The 2048.4 MB are shown without their decimals.
    Page().Paint({Proc(10, "juego.exe", 20.1, 2048.4), Proc(11, "chrome.exe", 20.0, 512),
                  Proc(4, "System", 1.5, 0.2, "Normal", true)});
    QWidget* busy = RowOf(10);
    QWidget* calm = RowOf(11);
    QWidget* system = RowOf(4);
    ASSERT_TRUE(busy && calm && system);
    auto share = [](QWidget* row) { return row->findChild<TextBlock*>(QStringLiteral("processShare")); };
    // The leading spaces belong to the text: the share fills five characters and the memory eight,
    // so the figures line up from row to row.
    EXPECT_EQ(share(busy)->text(), " 20,1 %");
    EXPECT_EQ(share(busy)->Color(), Th::Warn);
    EXPECT_EQ(share(calm)->text(), " 20,0 %");
    EXPECT_EQ(share(calm)->Color(), Th::Text);
    EXPECT_EQ(busy->findChild<TextBlock*>(QStringLiteral("processMemory"))->text(), "    2048 MB");
    EXPECT_EQ(busy->findChild<TextBlock*>(QStringLiteral("processName"))->text(), "juego.exe");

    EXPECT_EQ(busy->findChild<QWidget*>(QStringLiteral("processSystem")), nullptr);
    QWidget* badge = system->findChild<QWidget*>(QStringLiteral("processSystem"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->findChild<TextBlock*>()->text(), "Sistema");
    // Each control is checked on both rows, so the test can't pass by every row being locked.
    for (const char* name : {"processPriority", "processEco", "processEnd"}) {
        EXPECT_FALSE(system->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled()) << name;
        EXPECT_TRUE(busy->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled()) << name;
    }
    // A click on a locked control does nothing.
    Click(ButtonWithIcon(system, "x"));
    EXPECT_TRUE(asked_.isEmpty());
    EXPECT_EQ(actions_, 0);
}

TEST_F(ProcessesPageTest, ARealTimeProcessShowsNoPriorityAndPaintingCallsNoAction) {
    Page().View();
    Page().Paint({Proc(20, "audio.exe", 0.5, 40, "Tiempo real"), Proc(21, "a.exe", 0, 10, "Alta"),
                  Proc(22, "b.exe", 0, 10, "Baja"), Proc(23, "c.exe", 0, 10)});
    // And again, as every refresh does.
    Page().Paint({Proc(20, "audio.exe", 0.5, 40, "Tiempo real"), Proc(21, "a.exe", 0, 10, "Alta"),
                  Proc(22, "b.exe", 0, 10, "Baja"), Proc(23, "c.exe", 0, 10)});
    auto* realtime = RowOf(20)->findChild<QComboBox*>(QStringLiteral("processPriority"));
    // No choice may be selected here. Had the box fallen back to index 0, picking the first label
    // would change no index, and a combo box signals only changes.
    EXPECT_EQ(realtime->currentIndex(), -1);
    EXPECT_EQ(realtime->placeholderText(), "Tiempo real");
    EXPECT_EQ(RowOf(21)->findChild<QComboBox*>(QStringLiteral("processPriority"))->currentText(), "Alta");
    EXPECT_EQ(RowOf(22)->findChild<QComboBox*>(QStringLiteral("processPriority"))->currentText(), "Baja");
    // Gives anything the two paints may have queued the chance to run before the counts are read.
    QApplication::processEvents();
    EXPECT_EQ(actions_, 0);
    EXPECT_TRUE(toasts_.empty());

    // The first label, picked, is a change.
    realtime->setCurrentIndex(0);
    ASSERT_TRUE(ToastArrived(1));
    // Exactly one call in the list: the pick made it, and neither paint added one.
    EXPECT_EQ(calls_, std::vector<std::string>{"prioridad 20 Baja"});
    EXPECT_EQ(toasts_[0], (ToastSeen{"audio.exe: prioridad baja.", "ok"}));
}

TEST_F(ProcessesPageTest, TheActionsRunWithTheirToastsAndEndAsksFirst) {
    Page().View();
    Page().Paint({Proc(30, "notas.exe", 2, 80)});
    // The fake refuses this change, so the toast is the informative one and not a success.
    Click(ButtonWithIcon(RowOf(30), "leaf"));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(toasts_[0], (ToastSeen{"Windows no permitió el cambio.", "info"}));

    confirmYes_ = false;
    Click(ButtonWithIcon(RowOf(30), "x"));
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_EQ(asked_[0],
              "Cerrar notas.exe | Los cambios sin guardar de ese programa se perderán. | Cerrar (peligro) | Cancelar");
    // A close started in spite of the refusal would get its chance to show here; the only call
    // noted is still the earlier efficiency one.
    QApplication::processEvents();
    EXPECT_EQ(calls_, std::vector<std::string>{"eficiencia 30 sí"});

    confirmYes_ = true;
    Click(ButtonWithIcon(RowOf(30), "x"));
    // The second toast and not the third: declining the question showed none.
    ASSERT_TRUE(ToastArrived(2));
    EXPECT_EQ(calls_, (std::vector<std::string>{"eficiencia 30 sí", "cerrar 30"}));
    EXPECT_EQ(toasts_[1], (ToastSeen{"notas.exe cerrado.", "ok"}));
}

TEST_F(ProcessesPageTest, EndingAProcessThatAlreadyEndedIsNoError) {
    fakeActions_ = false;
    Page().View();
    // A simulated process listed a moment ago and gone since.
    Page().Paint({Proc(4199999, "ido.exe", 0, 12)});
    // Linux gives no pid above 4194304, so 4199999 can't belong to a real process although the
    // page's real action runs here. Finding nothing to end counts as closed.
    Click(ButtonWithIcon(RowOf(4199999), "x"));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(toasts_[0], (ToastSeen{"ido.exe cerrado.", "ok"}));
}

TEST_F(ProcessesPageTest, ASlowSamplerIsAskedOneSampleAtATime) {
    // The sampler below blocks on this gate, which holds a sample open for as long as the test
    // likes. A shared future can be waited on by each call, and once released it lets later calls
    // straight through.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // Counts the calls now inside the sampler, next to the highest such number and the total. They
    // are shared pointers because the fixture keeps the sampler after this test's locals are gone.
    auto inside = std::make_shared<std::atomic<int>>(0);
    auto most = std::make_shared<std::atomic<int>>(0);
    auto calls = std::make_shared<std::atomic<int>>(0);
    sampler_ = std::make_shared<ProcessSampler>(
        [gate, inside, most, calls] {
            const int now = ++*inside;
            *most = std::max(most->load(), now);
            ++*calls;
            gate.wait();
            --*inside;
            return std::vector<ProcessControl::ProcessFacts>{{1234, "lento", 0, 1048576, 0x20, ""}};
        },
        2);
    // Released once, at the latest when the test ends.
    struct Release {
        std::promise<void>& p;
        bool done = false;
        void operator()() {
            // Setting a promise twice throws, and both the test and the destructor come through
            // here, so only the first call sets it. The destructor covers a check that returns
            // early.
            if (!std::exchange(done, true)) p.set_value();
        }
        ~Release() { (*this)(); }
    } releaseOnce{release};
    Page().View();
    Page().OnShow();
    // The worker has to be inside the sampler before the ticks are sent, or they wouldn't meet a
    // running sample.
    ASSERT_TRUE(WaitUntil([calls] { return calls->load() == 1; }));
    // Ticks while the sample runs are skipped.
    for (int i = 0; i < 3; ++i) Page().Refresh();  // what the timer's tick calls
    QApplication::processEvents();
    EXPECT_EQ(calls->load(), 1);
    releaseOnce();
    // One paint and no sample running: the three ticks were dropped, not saved up for later.
    ASSERT_TRUE(WaitUntil([this] { return page_->Paints() == 1 && !page_->Sampling(); }));
    EXPECT_EQ(calls->load(), 2);  // the priming sample, then the first listing
    EXPECT_EQ(most->load(), 1);
    ASSERT_EQ(Page().Shown().size(), 1u);
    EXPECT_EQ(Page().Shown()[0].Name, "lento.exe");
    // With the sampler idle again a refresh is taken, so skipping is not a lasting state.
    Page().Refresh();
    ASSERT_TRUE(WaitUntil([this] { return page_->Paints() == 2; }));
    EXPECT_EQ(most->load(), 1);
}

TEST_F(ProcessesPageTest, TheTimerRunsOnlyWhileThePageIsShown) {
    sampler_ = std::make_shared<ProcessSampler>([] { return std::vector<ProcessControl::ProcessFacts>{}; }, 1);
    Page().View();
    // The timer is made by the first OnShow() and is null until then. OnHide() stops it but keeps
    // it, so it can be read afterwards.
    EXPECT_EQ(Page().Timer(), nullptr);
    Page().OnShow();
    ASSERT_NE(Page().Timer(), nullptr);
    EXPECT_TRUE(Page().Timer()->isActive());
    EXPECT_EQ(Page().Timer()->interval(), 3000);
    Page().OnHide();
    EXPECT_FALSE(Page().Timer()->isActive());
    Page().OnShow();
    EXPECT_TRUE(Page().Timer()->isActive());
}

TEST_F(ProcessesPageTest, TheFirstListingAfterOpeningHasRealShares) {
    // The spinning child makes sure something uses the processor; on an idle machine every share
    // could rightly be zero.
    Child busy(true);
    ASSERT_GT(busy.Pid(), 0);
    // The machine's own sampler: real and simulated processes.
    Page().View();
    Page().OnShow();
    ASSERT_TRUE(WaitUntil([this] { return page_->Paints() >= 1; }));
    // A copy, so a later refresh can't change the list between the checks.
    const std::vector<ProcInfo> first = Page().Shown();
    ASSERT_FALSE(first.empty());
    EXPECT_LE(first.size(), 40u);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const ProcInfo& p) { return p.Cpu > 0; }));
}

TEST_F(ProcessesPageTest, AChildOfTheTestIsReprioritisedAndEndedThroughThePage) {
    fakeActions_ = false;
    Child child(false);
    ASSERT_GT(child.Pid(), 0);
    const auto pid = static_cast<std::uint32_t>(child.Pid());
    // The machine's processes, this child alone.
    sampler_ = std::make_shared<ProcessSampler>(
        [pid] {
            std::vector<ProcessControl::ProcessFacts> mine;
            // Takes the real snapshot and drops everything but the child, so no other process of
            // the machine can get a row and be changed by this test.
            for (auto& facts : ProcessControl::Snapshot())
                if (facts.Pid == pid) mine.push_back(facts);
            return mine;
        },
        1);
    Page().View();
    Page().OnShow();
    // Waits for the child's row and not just for a paint, since the lines below use the row
    // without checking it.
    ASSERT_TRUE(WaitUntil([this, pid] {
        return page_->Paints() >= 1 &&
               page_->ListPanel()->findChild<QWidget*>(QStringLiteral("process:") + QString::number(pid)) != nullptr;
    }));
    QWidget* row = RowOf(static_cast<int>(pid));
    // The name is read from the row because the child carries the test program's own name, which
    // is not fixed here.
    const QString name = row->findChild<TextBlock*>(QStringLiteral("processName"))->text();
    auto* priority = row->findChild<QComboBox*>(QStringLiteral("processPriority"));
    EXPECT_EQ(priority->currentText(), "Normal");
    priority->setCurrentIndex(1);  // "Por debajo de lo normal"
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(toasts_[0], (ToastSeen{name + ": prioridad por debajo de lo normal.", "ok"}));
    errno = 0;
    // Asked of the kernel, so the change is seen to reach the process and not just the toast.
    // Going from 0 to 10 lowers the priority, which needs no special rights.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), 10);

    Click(ButtonWithIcon(row, "x"));
    ASSERT_TRUE(ToastArrived(2));
    EXPECT_EQ(toasts_[1], (ToastSeen{name + " cerrado.", "ok"}));
    // An ended child stays a zombie until its parent reaps it, so the check does the reaping and
    // repeats until the signal has taken effect.
    EXPECT_TRUE(WaitUntil([&child] { return child.Ended(); }));
}

TEST_F(ProcessesPageTest, StatePictures) {
    ScopedCulture culture("es-ES");
    Th::ApplyResources(testing::App());
    // The style sheet belongs to the whole application, so it is taken off again even when a check
    // returns early, or later tests would run styled.
    struct Unstyle {
        ~Unstyle() { testing::App().setStyleSheet(QString()); }
    } unstyle;
    // Loading: the first sample has not come back.
    std::promise<void> release;
    // If a check returns early, the destroyed promise makes this future ready too, so the worker
    // isn't left waiting.
    std::shared_future<void> gate = release.get_future().share();
    auto entered = std::make_shared<std::atomic<bool>>(false);
    sampler_ = std::make_shared<ProcessSampler>(
        [gate, entered] {
            *entered = true;
            gate.wait();
            return std::vector<ProcessControl::ProcessFacts>{};
        },
        1);
    // View() alone starts the first sample; OnShow() is not called in this test, so no timer
    // repaints while the pictures are taken.
    QWidget* loading = Page().View();
    ASSERT_TRUE(WaitUntil([entered] { return entered->load(); }));
    EXPECT_TRUE(testing::SavePagePicture(loading, "processes-loading"));
    release.set_value();
    // Empty: nothing listed.
    ASSERT_TRUE(WaitUntil([this] { return page_->Paints() >= 1; }));
    EXPECT_TRUE(testing::SavePagePicture(loading, "processes-empty"));
    // Without this Page() would hand back the old page, still bound to the earlier sampler.
    page_.reset();

    // Error: the list could not be read.
    sampler_ = std::make_shared<ProcessSampler>(
        []() -> std::vector<ProcessControl::ProcessFacts> { throw std::runtime_error("sin /proc"); }, 1);
    QWidget* failed = Page().View();
    ASSERT_TRUE(WaitUntil([this] {
        return !page_->Sampling() && page_->ListPanel()->findChild<TextBlock*>("processesFailed") != nullptr;
    }));
    EXPECT_TRUE(testing::SavePagePicture(failed, "processes-error"));
    page_.reset();

    // Full: busy, calm, system and real-time rows.
    sampler_ = std::make_shared<ProcessSampler>([] { return std::vector<ProcessControl::ProcessFacts>{}; }, 1);
    QWidget* full = Page().View();
    // The first, empty listing has to be in before the rows are painted by hand, or it would
    // arrive later and wipe them.
    ASSERT_TRUE(WaitUntil([this] { return page_->Paints() >= 1; }));
    Page().Paint({Proc(4199324, "cs2.exe", 38.4, 6210.5, "Alta"), Proc(4198268, "chrome.exe", 12.2, 1480),
                  Proc(4195892, "dwm.exe", 3.1, 160, "Alta", true),
                  Proc(4196552, "audiodg.exe", 0.4, 22, "Tiempo real"),
                  Proc(4198136, "Discord.exe", 0, 410, "Por debajo de lo normal")});
    EXPECT_TRUE(testing::SavePagePicture(full, "processes-full"));
}

// The page in the program's own window: ending a process asks the window's question.
class ProcessesPageWindow : public testing::RealWindow {};

TEST_F(ProcessesPageWindow, EndAsksTheWindowsQuestionAndCancelLeavesTheProcess) {
    Open();
    auto* page = Show<ProcessesPage>("processes");
    ASSERT_NE(page, nullptr);
    // As with the pictures, the page's own first listing comes before the row painted by hand.
    ASSERT_TRUE(WaitUntil([page] { return page->Paints() >= 1; }));
    page->Paint({Proc(4199324, "cs2.exe", 38.4, 6210.5, "Alta")});
    QWidget* row = page->ListPanel()->findChild<QWidget*>(QStringLiteral("process:4199324"));
    ASSERT_NE(row, nullptr);
    Btn* end = nullptr;
    for (Btn* b : row->findChildren<Btn*>())
        if (b->IconName() == QLatin1String("x")) end = b;
    Click(end);
    WaitForConfirmation();
    const testing::Confirmation asked = ShownConfirmation();
    EXPECT_EQ(asked.title, "Cerrar cs2.exe");
    EXPECT_EQ(asked.body, "Los cambios sin guardar de ese programa se perderán.");
    EXPECT_EQ(asked.ok, "Cerrar");
    EXPECT_TRUE(asked.danger);
    CancelWithClick();
    bool running = false;
    // Looks in the machine's process list and not in the page's rows, which were painted by hand
    // and would prove nothing.
    for (const auto& p : ProcessControl::List()) running = running || p.Pid == 4199324u;
    EXPECT_TRUE(running);
}

}  // namespace
}  // namespace kz::ui
