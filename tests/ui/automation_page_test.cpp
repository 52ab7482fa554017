// The automation page over a fake scheduler and maintenance run: the status
// row, the newest runs, the three actions with their toasts, one action at a
// time off the interface thread, and the page's state pictures.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/culture.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/pages/tools/automation_page.h"
#include "ui/text_block.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

// Builds a run record with the three fields the page reads: when it ran, the bytes freed and the
// number of items skipped.
JsonValue Entry(const std::string& when, double freed, int skipped) {
    JsonValue entry = JsonValue::object();
    entry["when"] = when;
    entry["freed_bytes"] = freed;
    entry["skipped"] = skipped;
    return entry;
}

// Holds a fake's worker until the test lets it go (the fixture does at the end).
class Latch {
public:
    // Opening is for good: there is no way to close the latch again, so a later Wait returns at
    // once.
    void Release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        // Set under the mutex before blocking and not cleared afterwards, so Waiting means that a
        // worker has arrived here, not that it is still held.
        waiting_ = true;
        changed_.wait(lock, [this] { return open_; });
    }
    bool Waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool waiting_ = false;
};

// What the fakes saw and answer, shared with their workers.
struct Fakes {
    std::mutex mutex;
    std::vector<std::string> created;  // "frequency time weekday"
    int statusQueries = 0;
    int removes = 0;
    TaskStatus status;
    // Makes the status query throw instead of answering.
    bool statusFails = false;
    // Empty means success; a text is the tool's refusal. removeError works the same way.
    std::optional<std::string> createError;
    std::optional<std::string> removeError;
    std::vector<JsonValue> history;
    Latch createLatch;
    bool holdCreate = false;
    Latch statusLatch;
    bool holdStatus = false;
};

class AutomationPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The expected texts use Spanish number formatting, such as "12,0 MB" with a comma, so the
        // culture is fixed here and TearDown takes the override away again.
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    }
    void TearDown() override {
        // Both latches open before the page goes, so that a worker held in a fake can finish.
        fakes_->createLatch.Release();
        fakes_->statusLatch.Release();
        page_.reset();
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }

    // Built on first use, so a test can set the fakes first; after page_.reset() the next call
    // makes a new page over the same fakes.
    AutomationPage& Page() {
        if (page_) return *page_;
        AutomationHost host;
        host.toast = [this](const QString& message, const QString& kind) {
            toasts_.push_back(kind + QStringLiteral(": ") + message);
        };
        // The work callbacks hold the shared pointer and not the fixture, so the state they touch
        // lives as long as they do.
        auto f = fakes_;
        host.work.create = [f](const std::string& frequency, const std::string& time, const std::string& weekday) {
            // Waits before taking the mutex, so the other fakes can still answer while this one
            // hangs.
            if (f->holdCreate) f->createLatch.Wait();
            std::lock_guard lock(f->mutex);
            // Recorded whatever the answer is, so refused requests appear in the list as well.
            f->created.push_back(frequency + " " + time + " " + weekday);
            return f->createError;
        };
        host.work.remove = [f] {
            std::lock_guard lock(f->mutex);
            ++f->removes;
            return f->removeError;
        };
        host.work.status = [f] {
            if (f->holdStatus) f->statusLatch.Wait();
            std::lock_guard lock(f->mutex);
            ++f->statusQueries;
            if (f->statusFails) throw std::runtime_error("schtasks no responde");
            return f->status;
        };
        host.work.run = [f] {
            // 2 * 1024 * 1024 bytes, which the page writes as "2,0 MB". The record goes to the end
            // of the history, as the list runs from oldest to newest.
            JsonValue entry = Entry("2026-12-27T10:00:00", 2 * 1024 * 1024, 1);
            std::lock_guard lock(f->mutex);
            f->history.push_back(entry);
            return entry;
        };
        host.work.history = [f] {
            std::lock_guard lock(f->mutex);
            return f->history;
        };
        page_ = std::make_unique<AutomationPage>(std::move(host));
        return *page_;
    }
    QWidget* Shown() {
        QWidget* view = Page().View();
        EXPECT_TRUE(WaitUntil([&] { return page_->StatusPainted() >= 1; }));
        return view;
    }
    QStringList StatusTexts() {
        QStringList out;
        for (TextBlock* t : Page().StatusPanel()->findChildren<TextBlock*>()) out << t->text();
        return out;
    }
    std::vector<AutomationPage::RunRow> ShownRuns() {
        std::vector<AutomationPage::RunRow> rows;
        const auto when = Page().HistoryList()->findChildren<TextBlock*>(QStringLiteral("runWhen"));
        const auto figures = Page().HistoryList()->findChildren<TextBlock*>(QStringLiteral("runFigures"));
        EXPECT_EQ(when.size(), figures.size());
        // Pairs the two lists by position. The loop stops at the shorter one because a failed
        // EXPECT above doesn't end the function.
        for (qsizetype i = 0; i < when.size() && i < figures.size(); ++i)
            rows.push_back({when[i]->text(), figures[i]->text()});
        return rows;
    }
    void SetFrequency(const QString& key) {
        QComboBox* box = Page().FrequencyBox();
        for (const auto& [k, label] : Scheduler::Frequencies())
            if (QString::fromStdString(k) == key) box->setCurrentText(QString::fromStdString(label));
        // Catches a key that isn't in the list, where the loop would leave the box unchanged. A
        // failure here ends only this helper, not the calling test.
        ASSERT_EQ(U::ComboKey(box), key);
    }

    std::shared_ptr<Fakes> fakes_ = std::make_shared<Fakes>();
    std::unique_ptr<AutomationPage> page_;
    QStringList toasts_;
};

TEST_F(AutomationPageTest, TheRulesGiveTheStatusRowTheRunRowsAndTheRunToast) {
    EXPECT_EQ(AutomationPage::StatusOf(TaskStatus{}),
              (AutomationPage::StatusLine{QStringLiteral("info"), QStringLiteral("Sin mantenimiento programado"),
                                          QStringLiteral("Elige la frecuencia y pulsa «Programar».")}));
    EXPECT_EQ(
        AutomationPage::StatusOf(TaskStatus{true, "Semanal", "03/01/2027 18:30:00", "N/D", "267011"}),
        (AutomationPage::StatusLine{QStringLiteral("ok"), QStringLiteral("Programado · Semanal"),
                                    QStringLiteral("Próxima: 03/01/2027 18:30:00 · Última: N/D · Resultado: 267011")}));

    // Twelve runs dated the 11th to the 22nd. Ten rows are kept, newest first, so they go from the
    // 22nd back to the 13th and the two oldest drop out.
    std::vector<JsonValue> history;
    for (int i = 1; i <= 12; ++i)
        history.push_back(Entry("2026-12-" + std::to_string(10 + i) + "T08:00:00", i * 1024.0 * 1024.0, i));
    const auto rows = AutomationPage::RunRows(history);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(),
              (AutomationPage::RunRow{QStringLiteral("2026-12-22 08:00:00"), QStringLiteral("12,0 MB · 12 en uso")}));
    EXPECT_EQ(rows.back().when, QStringLiteral("2026-12-13 08:00:00"));

    // Missing values read as 0 and "".
    EXPECT_EQ(AutomationPage::RunRows({JsonValue::object()}),
              (std::vector<AutomationPage::RunRow>{{QString(), QStringLiteral("0 B · 0 en uso")}}));
    // 1536 * 1024 bytes is 1.5 times 1024 * 1024, hence "1,5 MB".
    EXPECT_EQ(AutomationPage::RunToast(Entry("x", 1536 * 1024, 0)), QStringLiteral("Mantenimiento: 1,5 MB liberados."));
    EXPECT_EQ(AutomationPage::TimeOf(QString()), "12:00");
    EXPECT_EQ(AutomationPage::TimeOf(QStringLiteral("07:15")), "07:15");
}

TEST_F(AutomationPageTest, TheStatusRowFollowsTheQueryAndAFailingQueryReadsAsNoTask) {
    // The exception must not get out of the page: the row shows the same texts as for a default
    // TaskStatus.
    fakes_->statusFails = true;
    Shown();
    EXPECT_EQ(StatusTexts(), (QStringList{QStringLiteral("Sin mantenimiento programado"),
                                          QStringLiteral("Elige la frecuencia y pulsa «Programar».")}));

    fakes_->statusFails = false;
    // The box still says weekly while the fake answers "Diaria", so the new row can only come from
    // asking the scheduler again after the action.
    fakes_->status = TaskStatus{true, "Diaria", "28/12/2026 12:00:00", "27/12/2026 12:00:00", "0"};
    Click(ButtonIn(Page().View(), QStringLiteral("Programar")));
    ASSERT_TRUE(WaitUntil([&] { return page_->StatusPainted() >= 2; }));
    EXPECT_EQ(StatusTexts().front(), QStringLiteral("Programado · Diaria"));
}

TEST_F(AutomationPageTest, ProgramarSendsTheChoiceAndTheTimeAndToastsTheOutcome) {
    Shown();
    EXPECT_EQ(U::ComboKey(Page().FrequencyBox()), QStringLiteral("WEEKLY"));
    EXPECT_EQ(Page().TimeBox()->text(), QStringLiteral("12:00"));
    Page().TimeBox()->setText(QStringLiteral("18:30"));
    Click(ButtonIn(Page().View(), QStringLiteral("Programar")));
    // Waits for the repaint as well as the toast, so the first action's follow-up query is done
    // before the next click.
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 1 && page_->StatusPainted() >= 2; }));
    EXPECT_EQ(toasts_.back(), QStringLiteral("ok: Mantenimiento programado."));

    // An empty box schedules at 12:00; the tool's refusal is a "bad" toast.
    SetFrequency(QStringLiteral("DAILY"));
    Page().TimeBox()->clear();
    fakes_->createError = "Hora no válida (HH:MM)";
    Click(ButtonIn(Page().View(), QStringLiteral("Programar")));
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 2; }));
    EXPECT_EQ(toasts_.back(), QStringLiteral("bad: Hora no válida (HH:MM)"));
    // The weekday is passed along for the daily choice too, and the refused second request is
    // listed because the fake records before it answers.
    EXPECT_EQ(fakes_->created, (std::vector<std::string>{"WEEKLY 18:30 SUN", "DAILY 12:00 SUN"}));
}

TEST_F(AutomationPageTest, QuitarToastsTheToolsErrorLineOrTheRemoval) {
    Shown();
    fakes_->removeError = "ERROR: El sistema no puede encontrar el archivo especificado.";
    Click(ButtonIn(Page().View(), QStringLiteral("Quitar")));
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 1; }));
    EXPECT_EQ(toasts_.back(), QStringLiteral("bad: ERROR: El sistema no puede encontrar el archivo especificado."));
    // With no error text the same button now reports success.
    fakes_->removeError.reset();
    Click(ButtonIn(Page().View(), QStringLiteral("Quitar")));
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 2; }));
    EXPECT_EQ(toasts_.back(), QStringLiteral("ok: Tarea eliminada."));
}

TEST_F(AutomationPageTest, ASchedulerThatBlocksLeavesTheInterfaceAnsweringWithTheActionsOff) {
    fakes_->holdCreate = true;
    Shown();
    Click(ButtonIn(Page().View(), QStringLiteral("Programar")));
    // The worker is now inside create. Had the page called it on the interface thread, the click
    // would have blocked there and this line would not be reached.
    ASSERT_TRUE(WaitUntil([&] { return fakes_->createLatch.Waiting(); }));
    // The interface thread still runs its timers while schtasks hangs.
    bool fired = false;
    // A zero timer fires only when the event loop runs, so it shows that the interface still
    // handles events while create is held.
    QTimer::singleShot(0, [&fired] { fired = true; });
    EXPECT_TRUE(WaitUntil([&] { return fired; }));
    EXPECT_TRUE(Page().ActionRunning());
    for (const char* label : {"Programar", "Quitar", "Ejecutar ahora"})
        EXPECT_FALSE(ButtonIn(Page().View(), QString::fromUtf8(label))->isEnabled()) << label;
    // A handler called meanwhile starts nothing.
    Page().RunNow();
    Page().Remove();
    fakes_->createLatch.Release();
    ASSERT_TRUE(WaitUntil([&] { return !toasts_.isEmpty() && !page_->ActionRunning(); }));
    EXPECT_EQ(toasts_, QStringList{QStringLiteral("ok: Mantenimiento programado.")});
    // Checked after the held action has ended: the calls made meanwhile were dropped, not queued
    // to run later.
    EXPECT_EQ(fakes_->removes, 0);
    EXPECT_TRUE(fakes_->history.empty());
    EXPECT_TRUE(ButtonIn(Page().View(), QStringLiteral("Ejecutar ahora"))->isEnabled());
}

TEST_F(AutomationPageTest, EjecutarAhoraToastsTheFreedSizeAndListsTheRunFirst) {
    // Twelve runs dated 11 to 22 November, all older than the one the fake adds on 27 December.
    for (int i = 1; i <= 12; ++i)
        fakes_->history.push_back(Entry("2026-11-" + std::to_string(10 + i) + "T08:00:00", 0, 0));
    Shown();
    EXPECT_EQ(ShownRuns().size(), 10u);
    EXPECT_EQ(ShownRuns().front().when, QStringLiteral("2026-11-22 08:00:00"));
    Click(ButtonIn(Page().View(), QStringLiteral("Ejecutar ahora")));
    ASSERT_TRUE(WaitUntil([&] { return !toasts_.isEmpty(); }));
    EXPECT_EQ(toasts_.back(), QStringLiteral("ok: Mantenimiento: 2,0 MB liberados."));
    // Read right after the toast is seen, so the page must have refilled the list by then.
    const auto rows = ShownRuns();
    // Thirteen runs are stored now, and the list still stops at ten.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(),
              (AutomationPage::RunRow{QStringLiteral("2026-12-27 10:00:00"), QStringLiteral("2,0 MB · 1 en uso")}));
}

TEST_F(AutomationPageTest, StatePictures) {
    // Set before the page is built, so that its first status query is the one held for the loading
    // picture.
    fakes_->holdStatus = true;
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("automation-loading")));
    fakes_->statusLatch.Release();
    ASSERT_TRUE(WaitUntil([&] { return page_->StatusPainted() >= 1; }));
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("automation-empty")));
    // A new page starts without a painted status, so Shown waits for the state set below and not
    // for the one already pictured.
    page_.reset();

    fakes_->holdStatus = false;
    fakes_->statusFails = true;
    Shown();
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("automation-error")));
    page_.reset();

    fakes_->statusFails = false;
    fakes_->status = TaskStatus{true, "Semanal", "03/01/2027 18:30:00", "27/12/2026 18:30:00", "0"};
    // Varied figures fill the rows: the last run, for instance, has 12 * 3.3e6 = 39,600,000 bytes
    // freed and 12 % 3 = 0 skipped.
    for (int i = 1; i <= 12; ++i)
        fakes_->history.push_back(Entry("2026-12-" + std::to_string(10 + i) + "T18:30:02", i * 3.3e6, i % 3));
    Shown();
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("automation-full")));
}

}  // namespace
}  // namespace kz::ui
