// The cleaner page over fake disk work: which targets start ticked, the
// measured sizes and the total, the administrator gate, the clean with its
// progress and toast, one run at a time, the recycle bin and DNS buttons,
// the finders, and the page's state pictures.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLayout>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/culture.h"
#include "core/tools/cleaner.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/pages/tools/cleaner_page.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

// 64 bits wide so that products such as 6 * 1024 * kMiB, about 6.4 billion, do not overflow an
// int.
constexpr std::int64_t kMiB = 1024 * 1024;

// Where a fake's worker waits until the test lets one call through (or opens
// it for good, as the fixture does before it ends).
class Turnstile {
public:
    // Permits add up: a pass given before a worker arrives is kept for it, so the test need not
    // wait for the worker first.
    void Pass(int calls = 1) {
        std::lock_guard lock(mutex_);
        allowed_ += calls;
        changed_.notify_all();
    }
    // Not a real open state, just about a million permits, far more than a test uses up.
    void Open() { Pass(1 << 20); }
    // Blocks until there are more permits than calls let through, then uses one up. When a permit
    // is already there, the lock is held from start to end, so the raised waiting count is not
    // seen from outside.
    void Wait() {
        std::unique_lock lock(mutex_);
        waiting_ += 1;
        changed_.wait(lock, [this] { return allowed_ > passed_; });
        passed_ += 1;
        waiting_ -= 1;
    }
    // Counts blocked workers. After a pass the number can stay up until the woken worker gets the
    // lock back, so a test that waits for the next call needs a second sign as well.
    int Waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Running totals that do not go down; the difference between allowed and passed is the number
    // of unused permits.
    int allowed_ = 0;
    int passed_ = 0;
    int waiting_ = 0;
};

// What the fakes were asked, from any thread.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> measured;
    std::vector<std::string> cleaned;
    std::vector<std::string> revealed;
    // The list must be one of this object's own, since the lock taken here is the one that guards
    // them.
    void Note(std::vector<std::string>& list, const std::string& id) {
        std::lock_guard lock(mutex);
        list.push_back(id);
    }
    // Returns a copy made under the lock, so the test can compare it while workers go on adding.
    std::vector<std::string> Cleaned() {
        std::lock_guard lock(mutex);
        return cleaned;
    }
    std::size_t Measured() {
        std::lock_guard lock(mutex);
        return measured.size();
    }
};

// The size each target measures: 1 MiB times its place in the table, one
// file per MiB.
FolderSize SizeOf(const std::string& id) {
    const auto& targets = Cleaner::Targets();
    const auto it = std::find_if(targets.begin(), targets.end(), [&](const CleanTarget& t) { return t.Id == id; });
    // The first target gives 1 MiB in 1 file, the third 3 MiB in 3 files. Different sizes per
    // target reveal a size shown on the wrong row. An id that is not in the table would count as
    // one place past the end.
    const auto place = static_cast<std::int32_t>(it - targets.begin()) + 1;
    return FolderSize{place * kMiB, place};
}

// Worked out from the table itself, so the expected total follows when the recommended targets
// change.
std::int64_t RecommendedBytes() {
    std::int64_t sum = 0;
    for (const CleanTarget& t : Cleaner::Targets())
        if (t.Recommended) sum += SizeOf(t.Id).Bytes;
    return sum;
}

// Builds the page over fakes on first use and records toasts, gates and disk calls. The hold, fail
// and result fields are copied into the fakes when the page is built, so a test must set them
// before the first call that reaches the page. The elevation, recycle bin and DNS answers are read
// at call time and may change later.
class CleanerPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
        // The handler holds its own share of the list rather than the fixture, so the list lives
        // as long as the handler does.
        U::SetMainWindowToast(
            [errors = errors_](const QString& message, const QString&) { errors->push_back(message); });
    }
    void TearDown() override {
        // The gates open before anything is taken down: a worker still blocked in one would
        // otherwise have nobody left to release it.
        measureGate_->Open();
        cleanGate_->Open();
        findGate_->Open();
        // Workers still running reach only shared state; their results find the page gone.
        page_.reset();
        U::SetMainWindowToast({});
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }

    // The page with fakes; measuring waits at `measureGate_` only when `holdMeasure_`.
    CleanerPage& Page() {
        // Later calls return the same page. To get new fakes, a test changes the fields and resets
        // the page first.
        if (page_) return *page_;
        CleanerHost host;
        // Kind and message go into one string, so a single comparison covers both, along with the
        // order of the toasts.
        host.toast = [this](const QString& message, const QString& kind) {
            toasts_.push_back(kind + QStringLiteral(": ") + message);
        };
        // Keeps the reason and drops the action it was given, as if the user had declined; what
        // stands behind the gate therefore does not run.
        host.requireAdmin = [this](const QString& reason, std::function<void()>) { gates_.push_back(reason); };
        // Asked afresh on each call, which lets a test gain elevation halfway through.
        host.isElevated = [this] { return elevated_; };
        // The measuring, cleaning and finding fakes capture copies and shared pointers instead of
        // the fixture, because a worker may still be running them while the page is being
        // destroyed.
        auto calls = calls_;
        auto measureGate = measureGate_;
        const bool hold = holdMeasure_;
        const bool failMeasure = failMeasure_;
        const bool nothing = nothingToFree_;
        host.work.measure = [calls, measureGate, hold, failMeasure, nothing](const CleanTarget& t) {
            // Holding just the first target is enough to stall a measurement, and a single pass
            // then releases it.
            if (hold && t.Id == Cleaner::Targets().front().Id) measureGate->Wait();
            // Throws before the call is noted, so a failed measurement leaves no trace in the
            // measured list.
            if (failMeasure) throw std::runtime_error("disco no disponible");
            calls->Note(calls->measured, t.Id);
            return nothing ? FolderSize{} : SizeOf(t.Id);
        };
        auto cleanGate = cleanGate_;
        const bool holdClean = holdClean_;
        const std::int32_t inUse = inUse_;
        host.work.clean = [calls, cleanGate, holdClean, inUse](const CleanTarget& t) {
            // Stops before noting the target, for each target in turn. While the worker waits on
            // one, the cleaned list holds exactly those finished before it.
            if (holdClean) cleanGate->Wait();
            calls->Note(calls->cleaned, t.Id);
            // The in-use count is reported per target, so a clean of several targets has to add
            // them up.
            return CleanResult{SizeOf(t.Id).Bytes, inUse};
        };
        // Reads the field when called, so one page can be shown both success and failure.
        host.work.emptyRecycleBin = [this] { return recycleEmptied_; };
        host.work.flushDns = [this] { return dnsFlushed_; };
        auto findGate = findGate_;
        const bool holdFind = holdFind_;
        auto large = large_;
        // The results were copied above, when the page was built; filling the field afterwards
        // changes nothing on this page.
        host.work.largeFiles = [findGate, holdFind, large](int minMb, int top) {
            if (holdFind) findGate->Wait();
            // The same 500 appears in the button's text and in the line shown for no results, so
            // the three must change together.
            EXPECT_EQ(minMb, 500);
            EXPECT_EQ(top, 30);
            return large;
        };
        auto dupes = dupes_;
        // Has no gate, so holding searches affects the large-file finder alone.
        host.work.duplicates = [dupes](int minKb, int top) {
            EXPECT_EQ(minKb, 512);
            EXPECT_EQ(top, 40);
            return dupes;
        };
        host.work.reveal = [calls](const std::string& path) { calls->Note(calls->revealed, path); };
        page_ = std::make_unique<CleanerPage>(std::move(host));
        return *page_;
    }
    // Creates the view, which starts the first measurement, and waits for it to end. When
    // measuring is held or set to fail it returns at once, because those tests watch that phase
    // themselves.
    QWidget* Shown() {
        QWidget* view = Page().View();
        if (!holdMeasure_ && !failMeasure_) {
            EXPECT_TRUE(WaitUntil([&] { return !page_->Busy(); }));
        }
        return view;
    }
    // Sets the boxes both ways: ids in the list are ticked even if they were not before, the rest
    // are cleared.
    void UntickAllBut(const std::vector<std::string>& keep) {
        for (const CleanTarget& t : Cleaner::Targets())
            Page().Tick(t.Id)->setChecked(std::find(keep.begin(), keep.end(), t.Id) != keep.end());
    }
    QString Total() { return Page().TotalLabel()->text(); }
    // Collects the texts in the order the panel holds them, so comparing the list also checks the
    // order of the rows.
    QStringList FindTexts() {
        QStringList out;
        for (TextBlock* t : Page().FindPanel()->findChildren<TextBlock*>()) out << t->text();
        return out;
    }

    // Declared first, so it would be destroyed last, after the toast and gate lists its callbacks
    // write to. That is why TearDown resets it explicitly.
    std::unique_ptr<CleanerPage> page_;
    std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
    std::shared_ptr<Turnstile> measureGate_ = std::make_shared<Turnstile>();
    std::shared_ptr<Turnstile> cleanGate_ = std::make_shared<Turnstile>();
    std::shared_ptr<Turnstile> findGate_ = std::make_shared<Turnstile>();
    std::shared_ptr<QStringList> errors_ = std::make_shared<QStringList>();
    bool holdMeasure_ = false;
    bool failMeasure_ = false;
    bool nothingToFree_ = false;
    bool holdClean_ = false;
    bool holdFind_ = false;
    bool elevated_ = false;
    bool recycleEmptied_ = true;
    bool dnsFlushed_ = true;
    // Elements each cleaned target reports as left behind; copied when the page is built.
    std::int32_t inUse_ = 0;
    std::vector<LargeFile> large_;
    std::vector<DuplicateGroup> dupes_;
    QStringList toasts_;
    QStringList gates_;
};

TEST_F(CleanerPageTest, RecommendedTargetsStartTickedAndOnlyTheTickedCountInTheTotal) {
    Shown();
    // Guards the test itself: if the table recommended everything, a total over the ticked targets
    // could not be told from a total over the whole table.
    bool sawUnrecommended = false;
    for (const CleanTarget& t : Cleaner::Targets()) {
        EXPECT_EQ(Page().Tick(t.Id)->isChecked(), t.Recommended) << t.Id;
        // Every target is measured and shows its size, ticked or not.
        EXPECT_EQ(Page().SizeLabel(t.Id)->text(), CleanerPage::SizeText(SizeOf(t.Id))) << t.Id;
        sawUnrecommended = sawUnrecommended || !t.Recommended;
    }
    ASSERT_TRUE(sawUnrecommended);
    EXPECT_EQ(Total(), CleanerPage::TotalText(RecommendedBytes()));
    EXPECT_EQ(calls_->Measured(), Cleaner::Targets().size());

    // A click on a target's title ticks its box, as on a tick box's own text.
    TextBlock* title = nullptr;
    for (TextBlock* t : Page().View()->findChildren<TextBlock*>())
        if (t->text() == CleanerPage::RowTitle(*Cleaner::Find("update_cache"))) title = t;
    ASSERT_NE(title, nullptr);
    // The click needs a visible widget with a real size, so the view is shown for this step and
    // hidden again afterwards.
    Page().View()->resize(900, 700);
    Page().View()->show();
    ASSERT_TRUE(WaitUntil([&] { return title->isVisible(); }));
    Click(title);
    EXPECT_TRUE(Page().Tick("update_cache")->isChecked());
    Page().View()->hide();

    // Ticking afterwards leaves the total until the next measurement.
    UntickAllBut({"update_cache"});
    // Changing ticks does not recalculate anything by itself; the old sum stays until the button
    // below measures again.
    EXPECT_EQ(Total(), CleanerPage::TotalText(RecommendedBytes()));
    Click(ButtonIn(Page().View(), QStringLiteral("Medir")));
    // The doubled count proves that a second measurement took place; an idle page alone could also
    // mean that it had not started.
    ASSERT_TRUE(WaitUntil([&] { return !page_->Busy() && calls_->Measured() == 2 * Cleaner::Targets().size(); }));
    EXPECT_EQ(Total(), CleanerPage::TotalText(SizeOf("update_cache").Bytes));
}

TEST_F(CleanerPageTest, TheRulesWriteSizesTitlesAndTheCleanToast) {
    const CleanTarget* windowsTemp = Cleaner::Find("windows_temp");
    const CleanTarget* userTemp = Cleaner::Find("user_temp");
    ASSERT_TRUE(windowsTemp && userTemp);
    EXPECT_EQ(CleanerPage::RowTitle(*windowsTemp), QStringLiteral("Temporales de Windows · administrador"));
    EXPECT_EQ(CleanerPage::RowTitle(*userTemp), QStringLiteral("Temporales del usuario"));
    // 3 * kMiB / 2 is one and a half MiB, written with the Spanish comma set by the fixture.
    EXPECT_EQ(CleanerPage::SizeText(FolderSize{3 * kMiB / 2, 12}), QStringLiteral("1,5 MB · 12 archivos"));
    EXPECT_EQ(CleanerPage::TotalText(0), QStringLiteral("0 B para liberar"));
    // 10 + 40 = 50: "b" is measured but not ticked, and a ticked id without a measurement adds
    // nothing.
    EXPECT_EQ(CleanerPage::TickedTotal({{"a", {10, 1}}, {"b", {20, 1}}, {"c", {40, 1}}}, {"a", "c", "unknown"}), 50);

    struct Case {
        CleanResult result;
        const char* text;
    };
    // The sentence about elements in use appears when the count is above zero. Bytes and whole KB
    // carry no decimals, MB carry one.
    for (const Case& c : {Case{{0, 0}, "Liberados 0 B."}, Case{{3 * kMiB / 2, 0}, "Liberados 1,5 MB."},
                          Case{{2048, 3}, "Liberados 2 KB. 3 elementos en uso se dejaron."}})
        EXPECT_EQ(CleanerPage::CleanedText(c.result), QString::fromUtf8(c.text));

    // The size named is that of one copy, not of the three together.
    EXPECT_EQ(CleanerPage::DuplicateTitle(DuplicateGroup{kMiB, {"a", "b", "c"}}), QStringLiteral("3 copias de 1,0 MB"));
}

TEST_F(CleanerPageTest, TheGateComesOnlyForAnAdministratorTargetWithoutElevation) {
    // The default ticks include administrator targets: unelevated, the gate and nothing cleaned.
    Shown();
    Click(ButtonIn(Page().View(), QStringLiteral("Limpiar lo marcado")));
    // Checked straight after the click without waiting, so the gate must be asked for in the click
    // itself, before any work starts.
    EXPECT_EQ(gates_, QStringList{QStringLiteral("Limpiar carpetas de Windows")});
    EXPECT_TRUE(calls_->Cleaned().empty());
    EXPECT_FALSE(Page().Strip()->isVisibleTo(Page().View()));

    // Only targets without administrator rights: no gate, even unelevated.
    UntickAllBut({"user_temp", "dx_cache"});
    Click(ButtonIn(Page().View(), QStringLiteral("Limpiar lo marcado")));
    ASSERT_TRUE(WaitUntil([&] { return !toasts_.isEmpty(); }));
    // Still the one request from the first press, so this clean went ahead without the gate.
    EXPECT_EQ(gates_.size(), 1);
    EXPECT_EQ(calls_->Cleaned(), (std::vector<std::string>{"user_temp", "dx_cache"}));
    EXPECT_EQ(toasts_,
              QStringList{QStringLiteral("ok: ") +
                          CleanerPage::CleanedText({SizeOf("user_temp").Bytes + SizeOf("dx_cache").Bytes, 0})});

    // Elevated, an administrator target cleans at once.
    ASSERT_TRUE(WaitUntil([&] { return !page_->Busy(); }));
    // The page is idle again by now; a press during the measurement that follows a clean would be
    // refused. The change takes effect on the existing page because elevation is asked for when
    // needed.
    elevated_ = true;
    UntickAllBut({"windows_temp"});
    Click(ButtonIn(Page().View(), QStringLiteral("Limpiar lo marcado")));
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 2; }));
    EXPECT_EQ(gates_.size(), 1);
    EXPECT_EQ(calls_->Cleaned().back(), "windows_temp");
}

TEST_F(CleanerPageTest, ACleanShowsEachTargetBeforeItStartsThenToastsAndMeasuresAgain) {
    // Set before the page exists, since the clean fake copies both this and the in-use count.
    holdClean_ = true;
    inUse_ = 2;
    Shown();
    // The ids stand in the order in which the clean is expected to work through them; labels,
    // progress and the recorded calls are compared against it.
    const std::vector<std::string> chosen{"user_temp", "dx_cache", "chrome"};
    UntickAllBut(chosen);
    Click(ButtonIn(Page().View(), QStringLiteral("Limpiar lo marcado")));
    Progress* strip = Page().Strip();
    EXPECT_TRUE(strip->isVisibleTo(Page().View()));
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const QString title = QString::fromStdString(Cleaner::Find(chosen[i])->Title);
        // Both conditions are needed. Right after a pass the waiting count may still belong to the
        // previous target, while the new title shows that the page has moved on to this one.
        ASSERT_TRUE(WaitUntil([&] { return cleanGate_->Waiting() == 1 && strip->Label->text() == title; })) << i;
        // Progress counts finished targets: 0, then 1/3, then 2/3, and not the one about to start.
        EXPECT_DOUBLE_EQ(strip->Bar->Value(), static_cast<double>(i) / 3.0);
        EXPECT_EQ(calls_->Cleaned().size(), i);

        // A press during the clean starts nothing: both buttons are off, and
        // the handlers themselves refuse.
        EXPECT_FALSE(ButtonIn(Page().View(), QStringLiteral("Medir"))->isEnabled());
        EXPECT_FALSE(ButtonIn(Page().View(), QStringLiteral("Limpiar lo marcado"))->isEnabled());
        // Called directly, because a disabled button would hide whether the handlers guard
        // themselves. A second clean or measurement would show up in the counts checked at the
        // end.
        Page().Clean();
        Page().Measure();
        cleanGate_->Pass();
    }
    ASSERT_TRUE(WaitUntil([&] { return !toasts_.isEmpty(); }));
    EXPECT_EQ(calls_->Cleaned(), chosen);
    std::int64_t freed = 0;
    for (const auto& id : chosen) freed += SizeOf(id).Bytes;
    // Three targets with 2 elements in use each make the 6 in the text.
    EXPECT_EQ(toasts_, QStringList{QStringLiteral("ok: Liberados ") +
                                   QString::fromStdString(Cleaner::HumanSize(static_cast<double>(freed))) +
                                   QStringLiteral(". 6 elementos en uso se dejaron.")});
    EXPECT_FALSE(strip->isVisibleTo(Page().View()));
    // Measured again after the clean, and once only despite the presses.
    ASSERT_TRUE(WaitUntil([&] { return !page_->Busy(); }));
    // Twice the table: the first measurement and the one after the clean.
    EXPECT_EQ(calls_->Measured(), 2 * Cleaner::Targets().size());
    EXPECT_TRUE(ButtonIn(Page().View(), QStringLiteral("Medir"))->isEnabled());
}

TEST_F(CleanerPageTest, TheFirstMeasurementHoldsTheButtonsAndAFailureGivesThemBack) {
    holdMeasure_ = true;
    // Returns without waiting here, since measuring is held, so the checks below see the page in
    // its first measurement.
    Shown();
    EXPECT_EQ(Total(), QStringLiteral("Midiendo…"));
    EXPECT_TRUE(Page().Busy());
    EXPECT_FALSE(ButtonIn(Page().View(), QStringLiteral("Medir"))->isEnabled());
    EXPECT_FALSE(ButtonIn(Page().View(), QStringLiteral("Limpiar lo marcado"))->isEnabled());
    Page().Clean();
    // The default ticks include administrator targets and the page is unelevated, so a clean that
    // got through would have left a reason here. An empty list shows that it was refused earlier.
    EXPECT_TRUE(gates_.isEmpty());
    // One permit is enough, because only the first target waits at the gate.
    measureGate_->Pass();
    ASSERT_TRUE(WaitUntil([&] { return !page_->Busy(); }));
    EXPECT_TRUE(ButtonIn(Page().View(), QStringLiteral("Limpiar lo marcado"))->isEnabled());
}

TEST_F(CleanerPageTest, AFailedMeasurementKeepsItsTextsAndReportsTheError) {
    failMeasure_ = true;
    Page().View();
    ASSERT_TRUE(WaitUntil([&] { return !page_->Busy(); }));
    // The texts from before the measurement stay: the total keeps its waiting text and the row its
    // dash, rather than a misleading zero.
    EXPECT_EQ(Total(), QStringLiteral("Midiendo…"));
    EXPECT_EQ(Page().SizeLabel("user_temp")->text(), QStringLiteral("—"));
    // The error arrives through the main window's toast, not the page's own toast callback, and
    // ends with the text of the exception thrown by the fake.
    EXPECT_EQ(*errors_, QStringList{QStringLiteral("No se pudo completar: disco no disponible")});
    EXPECT_TRUE(ButtonIn(Page().View(), QStringLiteral("Medir"))->isEnabled());
}

TEST_F(CleanerPageTest, RecycleBinAndDnsCacheToastTheirOutcome) {
    Shown();
    Click(ButtonIn(Page().View(), QStringLiteral("Vaciar papelera")));
    Click(ButtonIn(Page().View(), QStringLiteral("Vaciar caché DNS")));
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 2; }));
    // Changed after the first two toasts have arrived, because the fakes read these fields when
    // they run.
    recycleEmptied_ = false;
    dnsFlushed_ = false;
    Click(ButtonIn(Page().View(), QStringLiteral("Vaciar papelera")));
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 3; }));
    Click(ButtonIn(Page().View(), QStringLiteral("Vaciar caché DNS")));
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 4; }));
    // The first two presses came without a wait between them, so their toasts may arrive in either
    // order. Sorting makes the comparison independent of that.
    toasts_.sort();
    EXPECT_EQ(toasts_,
              (QStringList{QStringLiteral("bad: No se pudo vaciar."),
                           QStringLiteral("info: No se pudo vaciar (quizá ya estaba vacía)."),
                           QStringLiteral("ok: Caché DNS vaciada."), QStringLiteral("ok: Papelera vaciada.")}));
}

TEST_F(CleanerPageTest, TheFindersShowTheirResultsOrTheirEmptyLineOneSearchAtATime) {
    holdFind_ = true;
    Shown();
    Click(ButtonIn(Page().View(), QStringLiteral("Grandes (+500 MB)")));
    EXPECT_EQ(FindTexts(), QStringList{QStringLiteral("Buscando…")});
    // One search at a time: the other finder is off until this one ends.
    EXPECT_FALSE(ButtonIn(Page().View(), QStringLiteral("Duplicados"))->isEnabled());
    // Goes past the disabled button to check that the handler refuses as well; the panel must
    // still show the running search.
    Page().Dupes();
    EXPECT_EQ(FindTexts(), QStringList{QStringLiteral("Buscando…")});
    findGate_->Pass();
    ASSERT_TRUE(WaitUntil([&] { return !page_->Searching(); }));
    EXPECT_EQ(FindTexts(), QStringList{QStringLiteral("No hay archivos de más de 500 MB en tus carpetas.")});

    // The duplicates fake does not wait at the gate, so this search needs no pass.
    Click(ButtonIn(Page().View(), QStringLiteral("Duplicados")));
    ASSERT_TRUE(WaitUntil([&] { return !page_->Searching(); }));
    EXPECT_EQ(FindTexts(), QStringList{QStringLiteral("No hay duplicados en Descargas ni Escritorio.")});
}

TEST_F(CleanerPageTest, LargeFilesRevealTheirPathAndDuplicatesListTheirCopies) {
    // The name contains "<b>" to check that paths are shown as plain text and not read as markup.
    // 6 * 1024 MiB is the "6,0 GB" looked for below.
    large_ = {{"C:\\Users\\Ana\\Downloads\\juego <b>.iso", 6 * 1024 * kMiB},
              {"C:\\Users\\Ana\\Videos\\clip.mp4", 700 * kMiB}};
    dupes_ = {{2 * kMiB, {"C:\\Users\\Ana\\Desktop\\a.zip", "C:\\Users\\Ana\\Downloads\\a.zip"}}};
    Shown();
    Click(ButtonIn(Page().View(), QStringLiteral("Grandes (+500 MB)")));
    ASSERT_TRUE(WaitUntil([&] { return !page_->Searching(); }));
    QStringList paths;
    // The object name picks out the path texts and leaves the sizes in the same rows aside.
    for (TextBlock* t : Page().FindPanel()->findChildren<TextBlock*>(QStringLiteral("largePath"))) paths << t->text();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("C:\\Users\\Ana\\Downloads\\juego <b>.iso"),
                                  QStringLiteral("C:\\Users\\Ana\\Videos\\clip.mp4")}));
    EXPECT_TRUE(FindTexts().contains(QStringLiteral("6,0 GB")));
    // Gathers the buttons by their text in row order, so index 1 belongs to the second file and
    // must reveal that file's path, not the first one's.
    QList<Btn*> show;
    for (Btn* b : Page().FindPanel()->findChildren<Btn*>())
        if (b->LabelText() == QStringLiteral("Mostrar")) show << b;
    ASSERT_EQ(show.size(), 2);
    Click(show[1]);
    EXPECT_EQ(calls_->revealed, std::vector<std::string>{"C:\\Users\\Ana\\Videos\\clip.mp4"});

    Click(ButtonIn(Page().View(), QStringLiteral("Duplicados")));
    ASSERT_TRUE(WaitUntil([&] { return !page_->Searching(); }));
    EXPECT_EQ(FindTexts(),
              (QStringList{QStringLiteral("2 copias de 2,0 MB"), QStringLiteral("C:\\Users\\Ana\\Desktop\\a.zip"),
                           QStringLiteral("C:\\Users\\Ana\\Downloads\\a.zip")}));
    // Copies are listed without buttons, and those of the earlier large-file results are gone too.
    EXPECT_TRUE(Page().FindPanel()->findChildren<Btn*>().isEmpty());
}

// Takes one picture per state of the page. Since the fakes are fixed when a page is built, each
// state sets its fields first and resets the page at its end so that the next one is built anew.
TEST_F(CleanerPageTest, StatePictures) {
    {
        holdMeasure_ = true;
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("cleaner-loading")));
        // Opened for good rather than passed once, so this gate no longer holds anything for the
        // rest of the test.
        measureGate_->Open();
        ASSERT_TRUE(WaitUntil([&] { return !page_->Busy(); }));
        page_.reset();
    }
    {
        holdMeasure_ = false;
        failMeasure_ = true;
        Page().View();
        ASSERT_TRUE(WaitUntil([&] { return !page_->Busy(); }));
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("cleaner-error")));
        page_.reset();
    }
    {
        failMeasure_ = false;
        // Measurements now return empty sizes, which gives the total of 0 B although targets are
        // ticked.
        nothingToFree_ = true;
        Shown();
        EXPECT_EQ(Total(), QStringLiteral("0 B para liberar"));
        Click(ButtonIn(Page().View(), QStringLiteral("Duplicados")));
        ASSERT_TRUE(WaitUntil([&] { return !page_->Searching(); }));
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("cleaner-empty")));
        page_.reset();
        nothingToFree_ = false;
    }
    large_ = {
        {"C:\\Users\\Ana\\Downloads\\instalador-del-juego-muy-largo-con-nombre-extenso-2026.iso", 6 * 1024 * kMiB},
        {"C:\\Users\\Ana\\Videos\\clip.mp4", 700 * kMiB}};
    // Keeps the clean waiting at its first target, so the picture catches the progress strip.
    // TearDown opens the gate and lets the worker finish.
    holdClean_ = true;
    // Without elevation the default ticks would lead to the administrator gate and no clean would
    // be running.
    elevated_ = true;
    Shown();
    // The search finishes before the clean starts, so the picture holds both the file list and the
    // running clean.
    Click(ButtonIn(Page().View(), QStringLiteral("Grandes (+500 MB)")));
    ASSERT_TRUE(WaitUntil([&] { return !page_->Searching(); }));
    Click(ButtonIn(Page().View(), QStringLiteral("Limpiar lo marcado")));
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("cleaner-full")));
}

}  // namespace
}  // namespace kz::ui
