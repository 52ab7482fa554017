/*
 * Drives the uninstall page through its view against a fake uninstaller held in memory, and checks
 * its static filtering, formatting and wording rules directly. The fixture builds the page on
 * first use and hands it services that share the fake with the test, so a test fills in the fake
 * before its first call to Page() or Shown(). A service can be held on a gate, which lets a test
 * look at the page halfway through a load and then let it go on. Toasts, questions and opened
 * targets land in fixture vectors instead of reaching the user. The last fixture checks the page
 * as the window itself builds it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPromise>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/platform/culture.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/pages/tools/uninstall_page.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;

// The defaults describe a program with nothing known but its name: no publisher, size 0, no date.
// The id carries the source, so App("Steam") gets "HKLM:Steam" and a Store app of the same name
// "appx:Steam".
InstalledApp App(std::string name, std::string publisher = "", double mb = 0,
                 std::optional<LocalDateTime> installed = std::nullopt, bool store = false) {
    InstalledApp a;
    // Built before the name is moved away on the next line; in the other order the id would be
    // made from a moved-from string.
    a.Id = (store ? "appx:" : "HKLM:") + name;
    a.Name = std::move(name);
    a.Publisher = std::move(publisher);
    a.SizeMb = mb;
    a.Installed = installed;
    a.Store = store;
    return a;
}

LocalDateTime On(int year, int month, int day) {
    return LocalDateTime{year, month, day};
}

// Keeps the order of the list, so a comparison checks the sorting as well as the selection.
std::vector<std::string> Names(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> names;
    for (const InstalledApp& a : apps) names.push_back(a.Name);
    return names;
}

// What the fake uninstaller lists and what it was asked.
struct FakeUninstaller {
    // The services take this lock around the plain fields. The two counters are atomic instead, so
    // a wait condition can poll them while a service is held.
    std::mutex lock;
    // The _any kind is needed because only it can wait on a stop token.
    std::condition_variable_any changed;
    std::vector<InstalledApp> programs;
    bool programsThrow = false;
    // A default-constructed future is not valid, which the services take as no gate.
    std::shared_future<void> programGate;
    std::vector<InstalledApp> store;
    // The answer and the gate of each Store reading, by its number; the
    // default list and no gate after them.
    std::map<int, std::vector<InstalledApp>> storeAnswers;
    // Numbers start at 0: storeGates[0] holds the first Store reading.
    std::map<int, std::shared_future<void>> storeGates;
    // Both counters go up when a call starts, before its gate, so storeReads is already 1 while
    // the first reading is still held.
    std::atomic<int> programReads{0};
    std::atomic<int> storeReads{0};
    // The removal: (true, message) by default; "wait" holds it until
    // cancelled, "throw" fails it.
    std::string removal = "ok";
    // Filled before the outcome is chosen, so removals that fail or are cancelled are listed too.
    std::vector<std::string> removed;

    // Each service captures the shared pointer, so the fake stays alive for a call that outlasts
    // the page or the test. The fake does not store the services, so no ownership cycle forms.
    UninstallServices Services(const std::shared_ptr<FakeUninstaller>& self) {
        UninstallServices s;
        s.listPrograms = [self] {
            ++self->programReads;
            std::shared_future<void> gate;
            {
                // The gate is copied under the lock and waited on after the lock is released;
                // waiting with it held would stall the other services as well.
                std::lock_guard g(self->lock);
                gate = self->programGate;
            }
            if (gate.valid()) gate.wait();
            std::lock_guard g(self->lock);
            // Thrown after the gate, so a failure can be held back like an answer.
            if (self->programsThrow) throw std::runtime_error("Acceso denegado al registro.");
            return self->programs;
        };
        s.listStore = [self] {
            // The old value of the counter is the number of this call. It is fixed before the
            // gate, so a reading released late still looks up its own answer and not that of a
            // newer one.
            const int call = self->storeReads++;
            std::shared_future<void> gate;
            {
                std::lock_guard g(self->lock);
                if (auto found = self->storeGates.find(call); found != self->storeGates.end()) gate = found->second;
            }
            if (gate.valid()) gate.wait();
            std::lock_guard g(self->lock);
            auto answer = self->storeAnswers.find(call);
            return answer != self->storeAnswers.end() ? answer->second : self->store;
        };
        // The pair is success and the message for the user. An exception stands for an unexpected
        // error, which the page reports differently from a false result.
        s.remove = [self](const InstalledApp& app, std::stop_token cancel) -> std::pair<bool, std::string> {
            std::unique_lock g(self->lock);
            self->removed.push_back(app.Name);
            if (self->removal == "throw") throw std::runtime_error("El proceso no respondió.");
            if (self->removal == "wait") {
                // The predicate never holds, so only a stop request ends the wait; a spurious wake
                // goes back to sleep. The lock is released while waiting, so the listings can
                // still run.
                self->changed.wait(g, cancel, [] { return false; });
                return {false, "Se dejó de esperar. Si el desinstalador sigue abierto, termina allí."};
            }
            return {true, app.Name + " se desinstaló."};
        };
        return s;
    }
};

// One recorded question. The fields are not in the order of the confirm callback, which passes
// danger before cancel.
struct Asked {
    QString title, body, ok, cancel;
    bool danger = false;
};

// Gives a future that is already finished, so no dialog has to be answered. The result lives in
// the state shared with the future and outlasts the local promise.
QFuture<bool> Answer(bool yes) {
    QPromise<bool> promise;
    promise.start();
    promise.addResult(yes);
    promise.finish();
    return promise.future();
}

class UninstallPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // With motion reduced, Anim::Tick marks no control for repaint.
        Th::ReduceMotion = true;
        // Fixes the decimal comma, the date format and the sort order that the expected texts rely
        // on, whatever the language of the machine.
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    }
    // The order matters: gates open first so that no reading is still held when the page goes, and
    // the culture is put back only after the page and its deferred deletions are done.
    void TearDown() override {
        for (auto& p : releases_) {
            // Setting a promise twice throws. That happens when a test stops between its own
            // set_value() and the clear() that follows it.
            try {
                p.set_value();
            } catch (const std::future_error&) {  // released by the test
            }
        }
        releases_.clear();
        page_.reset();
        // Objects given to deleteLater() normally wait for an event loop; this deletes them now
        // instead of leaving them to the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }
    // The promise for the gate is the newest entry of releases_, so indexes follow the order of
    // the calls since the last clear(). Growth of the vector moves the promises but not their
    // shared state, so earlier gates stay valid.
    std::shared_future<void> Gate() {
        releases_.emplace_back();
        return releases_.back().get_future().share();
    }

    // Built on first use; after page_.reset() the next call makes a fresh page over the same fake.
    // The callbacks capture the fixture, which outlives the page.
    UninstallPage& Page() {
        if (!page_) {
            UninstallHost host;
            host.toast = [this](const QString& message, const QString& kind) { toasts_.emplace_back(message, kind); };
            host.confirm = [this](const QString& title, const QString& body, const QString& ok, bool danger,
                                  const QString& cancel) {
                asked_.push_back(Asked{title, body, ok, cancel, danger});
                // Read when the question is asked, so a test can change answer_ between two
                // clicks.
                return Answer(answer_);
            };
            host.open = [this](const std::string& target) { opened_.push_back(target); };
            host.services = fake_->Services(fake_);
            page_ = std::make_unique<UninstallPage>(std::move(host));
        }
        return *page_;
    }
    // The view once both lists are in.
    QWidget* Shown() {
        QWidget* view = Page().View();
        view->resize(940, 900);
        // StoreReadingsBack() also counts readings whose result is dropped. A failed program
        // listing starts no Store reading, so tests of that case call View() and wait on the
        // status instead. EXPECT is used because ASSERT cannot appear in a function that returns a
        // value.
        EXPECT_TRUE(testing::WaitUntil([&] { return Page().StoreReadingsBack() >= 1; }));
        return view;
    }
    // This and the helpers below use page_ directly, so Page() must have been called before.
    QString Status() const { return page_->StatusText()->text(); }
    // The visible rows' names, in order.
    QStringList Rows() const {
        QStringList names;
        // isVisibleTo() asks whether the row would show if the list did, so it works without the
        // page being on screen and still leaves out hidden rows.
        for (QWidget* row : page_->List()->findChildren<QWidget*>(QStringLiteral("appRow")))
            if (row->isVisibleTo(page_->List())) names << row->findChild<TextBlock*>(QStringLiteral("appName"))->text();
        return names;
    }
    // Null once every match is shown. The label is part of the search, so the caller can go on to
    // check how many rows the button offers.
    Btn* More() const {
        for (Btn* b : page_->List()->findChildren<Btn*>())
            if (b->isVisibleTo(page_->List()) && b->LabelText().startsWith(QStringLiteral("Mostrar"))) return b;
        return nullptr;
    }
    // The combo box signals only a change of index, so choosing the current one does nothing. A
    // failed ASSERT leaves this helper but not the test that called it.
    void Choose(const char* combo, int index) {
        auto* box = page_->View()->findChild<QComboBox*>(QString::fromLatin1(combo));
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(index);
    }
    // Finds shown rows only, by exact name; a program beyond the rows shown so far gives null.
    Btn* RemoveButton(const QString& name) {
        for (QWidget* row : page_->List()->findChildren<QWidget*>(QStringLiteral("appRow")))
            if (row->isVisibleTo(page_->List()) &&
                row->findChild<TextBlock*>(QStringLiteral("appName"))->text() == name)
                return ButtonIn(row, QStringLiteral("Desinstalar"));
        return nullptr;
    }

    std::shared_ptr<FakeUninstaller> fake_ = std::make_shared<FakeUninstaller>();
    std::unique_ptr<UninstallPage> page_;
    std::vector<std::promise<void>> releases_;
    std::vector<std::pair<QString, QString>> toasts_;
    std::vector<Asked> asked_;
    std::vector<std::string> opened_;
    bool answer_ = true;
};

TEST_F(UninstallPageTest, KindSearchAndSortRules) {
    // The list is full of ties: two sizes of 300, two equal dates, two names that differ only in
    // case. Zero sizes and missing dates cover the ends of the orders.
    const std::vector<InstalledApp> apps{
        App("zeta", "Óscar Soft", 10, On(2024, 5, 1)),
        App("Éter", "Aether", 300, std::nullopt),
        App("ñu", "", 300, On(2025, 1, 2)),
        App("Nube", "Cloud SA", 0, On(2025, 1, 2), true),
        App("alfa", "", 50, std::nullopt, true),
        App("Alfa", "Segundo", 1, On(2023, 1, 1)),
    };
    using V = std::vector<std::string>;
    // Kind.
    EXPECT_EQ(Names(UninstallPage::Filtered(apps, "", "store", "size")), (V{"alfa", "Nube"}));
    // The programs have sizes 10, 300, 300 and 1. The two of 300 come first and keep their list
    // order, Éter before ñu.
    EXPECT_EQ(Names(UninstallPage::Filtered(apps, "", "programs", "size")), (V{"Éter", "ñu", "zeta", "Alfa"}));
    // Name, by the culture with case ignored: ñ after n, é with e; equal names keep their order.
    EXPECT_EQ(Names(UninstallPage::Filtered(apps, "", "all", "name")),
              (V{"alfa", "Alfa", "Éter", "Nube", "ñu", "zeta"}));
    // Any other key sorts by name.
    EXPECT_EQ(Names(UninstallPage::Filtered(apps, "", "all", "otro")),
              Names(UninstallPage::Filtered(apps, "", "all", "name")));
    // Size, largest first, ties in list order.
    EXPECT_EQ(Names(UninstallPage::Filtered(apps, "", "all", "size")),
              (V{"Éter", "ñu", "alfa", "zeta", "Alfa", "Nube"}));
    // Date, newest first, ties in list order, undated last in list order.
    EXPECT_EQ(Names(UninstallPage::Filtered(apps, "", "all", "date")),
              (V{"ñu", "Nube", "zeta", "Alfa", "Éter", "alfa"}));
    // Search in the name or the publisher, case ignored by the culture.
    EXPECT_EQ(Names(UninstallPage::Filtered(apps, "ÉTER", "all", "name")), (V{"Éter"}));
    // Matches the publisher "Óscar Soft"; the name zeta alone would not be found.
    EXPECT_EQ(Names(UninstallPage::Filtered(apps, "óscar", "all", "name")), (V{"zeta"}));
    // Kind and search both apply: "ALF" matches alfa and Alfa, but only the first is a Store app.
    EXPECT_EQ(Names(UninstallPage::Filtered(apps, "ALF", "store", "name")), (V{"alfa"}));
    EXPECT_TRUE(UninstallPage::Filtered(apps, "nada", "all", "name").empty());
}

TEST_F(UninstallPageTest, SizesAndAvatarsFollowTheCulture) {
    // Sizes come in MB and turn to GB from 1024 on: 1536 / 1024 = 1.5, written with the comma of
    // es-ES.
    EXPECT_EQ(UninstallPage::Size(1536), QStringLiteral("1,5 GB"));
    EXPECT_EQ(UninstallPage::Size(1024), QStringLiteral("1,0 GB"));
    // Just below the limit the size stays in MB, rounded to a whole number.
    EXPECT_EQ(UninstallPage::Size(1023.4), QStringLiteral("1023 MB"));
    // A small positive size still shows as 0 MB, while zero and negative sizes give no text at
    // all.
    EXPECT_EQ(UninstallPage::Size(0.4), QStringLiteral("0 MB"));
    EXPECT_EQ(UninstallPage::Size(0), QString());
    EXPECT_EQ(UninstallPage::Size(-5), QString());

    EXPECT_EQ(UninstallPage::Avatar("éter"), QStringLiteral("É"));
    // This character takes two QChars, so the avatar must take a whole code point; the first QChar
    // alone would be half of a pair.
    EXPECT_EQ(UninstallPage::Avatar("\xF0\x9F\x8E\xAE Mando"), QString::fromUtf8("\xF0\x9F\x8E\xAE"));
    EXPECT_EQ(UninstallPage::Avatar(""), QStringLiteral("?"));
    EXPECT_EQ(UninstallPage::Avatar("steam"), QStringLiteral("S"));
    // Stays in force to the end of the test, so the details below are built under tr-TR too, and
    // their date is still expected with slashes. In Turkish a small i becomes a dotted capital.
    ScopedCulture turkish("tr-TR");
    EXPECT_EQ(UninstallPage::Avatar("iTunes"), QString::fromUtf8("\xC4\xB0"));

    InstalledApp app = App("Juego", "Estudio", 1536, On(2025, 3, 9));
    app.Version = "2.1";
    EXPECT_EQ(UninstallPage::Detail(app), QStringLiteral("Estudio · versión 2.1 · 1,5 GB · instalada el 09/03/2025"));
    // Parts that are unknown are left out together with their separator, so a bare name gives an
    // empty line.
    EXPECT_EQ(UninstallPage::Detail(App("Solo")), QString());
    EXPECT_EQ(UninstallPage::Detail(App("Sin tamaño", "", 0, On(2024, 12, 31))),
              QStringLiteral("instalada el 31/12/2024"));
}

TEST_F(UninstallPageTest, TheStatusSaysTheStoreAppsAreStillBeingRead) {
    fake_->programs = {App("Steam", "Valve", 700), App("Discord", "Discord Inc.", 400)};
    fake_->store = {App("Spotify", "Spotify AB", 0, std::nullopt, true)};
    // Set before the page exists; a gate added after the reading had started would not hold it.
    fake_->storeGates[0] = Gate();
    Page().View();
    ASSERT_TRUE(testing::WaitUntil([&] { return Rows().size() == 2; }));
    // 700 + 400 = 1100 MB, and 1100 / 1024 is about 1.07, shown as 1,1 GB. The space before the
    // unit does not break.
    EXPECT_EQ(Status(),
              QStringLiteral("2 aplicaciones (2 programas y 0 de la Microsoft Store) · 1,1\u00A0GB en programas "
                             "· leyendo las apps de la Microsoft Store…"));
    // Steam was listed first, so this also shows that the page starts sorted by name.
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("Discord"), QStringLiteral("Steam")}));
    releases_[0].set_value();
    // Dropping the kept promise spares TearDown a second set_value(). The gate still reads as
    // open, because its future keeps the shared state.
    releases_.clear();
    ASSERT_TRUE(testing::WaitUntil([&] { return Rows().size() == 3; }));
    EXPECT_EQ(Status(),
              QStringLiteral("3 aplicaciones (2 programas y 1 de la Microsoft Store) · 1,1\u00A0GB en programas"));

    testing::Click(ButtonIn(Page().View(), QStringLiteral("Abrir en Configuración")));
    EXPECT_EQ(opened_, std::vector<std::string>{"ms-settings:appsfeatures"});
}

TEST_F(UninstallPageTest, ASearchThatMatchesNothingSaysSoAndShowsZero) {
    fake_->programs = {App("Steam", "Valve")};
    Shown();
    // Spaces around the search are ignored. No wait follows, so the rows must be filtered before
    // setText() returns.
    Page().SearchBox()->setText(QStringLiteral("  zzz  "));
    EXPECT_TRUE(Rows().isEmpty());
    // The totals still count the whole list; only the last part tells how many rows match. No size
    // part appears, because the one program has size 0.
    EXPECT_EQ(Status(), QStringLiteral("1 aplicaciones (1 programas y 0 de la Microsoft Store) · mostrando 0"));
    auto* empty = Page().List()->findChild<TextBlock*>(QStringLiteral("uninstallEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("Ninguna aplicación coincide con la búsqueda."));
    Page().SearchBox()->setText(QStringLiteral(" VALVE "));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Steam")});
}

TEST_F(UninstallPageTest, RowsComeSixtyAtATimeAndOnlySearchOrKindGoBackToSixty) {
    // Names are padded to three digits so that name order equals number order, and App i has i + 1
    // MB so that size order is its reverse.
    for (int i = 0; i < 130; ++i)
        fake_->programs.push_back(
            App(QStringLiteral("App %1").arg(i, 3, 10, QLatin1Char('0')).toStdString(), "", i + 1));
    fake_->store = {App("Tienda", "", 0, std::nullopt, true)};
    Shown();
    Choose("uninstallKind", 1);  // programs: 130 matches
    EXPECT_EQ(Rows().size(), 60);
    ASSERT_NE(More(), nullptr);
    // 130 matches less 60 shown leaves 70, and one step adds at most 60. After the click 130 - 120
    // leaves 10, which the next label offers.
    EXPECT_EQ(More()->LabelText(), QStringLiteral("Mostrar 60 más"));
    testing::Click(More());
    EXPECT_EQ(Rows().size(), 120);
    EXPECT_EQ(More()->LabelText(), QStringLiteral("Mostrar 10 más"));

    Choose("uninstallSort", 1);  // size keeps the count
    EXPECT_EQ(Rows().size(), 120);
    // App 129 has 130 MB, the largest, so the new order is applied even though the number of rows
    // stays.
    EXPECT_EQ(Rows().front(), QStringLiteral("App 129"));
    testing::Click(More());
    EXPECT_EQ(Rows().size(), 130);
    EXPECT_EQ(More(), nullptr);

    Page().SearchBox()->setText(QStringLiteral("App"));
    EXPECT_EQ(Rows().size(), 60);
    testing::Click(More());
    EXPECT_EQ(Rows().size(), 120);
    // Tienda does not match "App", so there are still 130 matches; the return to 60 comes from the
    // change of kind itself.
    Choose("uninstallKind", 0);
    EXPECT_EQ(Rows().size(), 60);
    EXPECT_EQ(More()->LabelText(), QStringLiteral("Mostrar 60 más"));
}

TEST_F(UninstallPageTest, TheQuestionSaysWhatHappensForEachKind) {
    InstalledApp store = App("Spotify", "Spotify AB", 0, std::nullopt, true);
    EXPECT_EQ(UninstallPage::Question(store),
              QStringLiteral("Se quitará Spotify de tu usuario. Puedes volver a instalarla desde la Microsoft Store."
                             "\n\nEsto no se puede deshacer desde KORVANE."));
    EXPECT_EQ(UninstallPage::Question(App("Juego")),
              QStringLiteral("Se abrirá el desinstalador de Juego (). Sigue sus pasos; KORVANE comprueba al final si "
                             "se quitó.\n\nEsto no se puede deshacer desde KORVANE."));
    InstalledApp runtime = App("Microsoft Visual C++ 2015-2022 Redistributable (x64)", "Microsoft Corporation");
    // The warning paragraph expected below depends on this, so the test stops here if the app does
    // not count as sensitive.
    ASSERT_TRUE(runtime.Sensitive());
    EXPECT_EQ(
        UninstallPage::Question(runtime),
        QStringLiteral("Se abrirá el desinstalador de Microsoft Visual C++ 2015-2022 Redistributable (x64) "
                       "(Microsoft Corporation). Sigue sus pasos; KORVANE comprueba al final si se quitó.\n\nOjo: "
                       "otros programas o juegos pueden necesitarlo (controladores, runtimes o componentes de "
                       "Windows). Quítalo solo si sabes que no lo usas.\n\nEsto no se puede deshacer desde "
                       "KORVANE."));
    EXPECT_EQ(UninstallPage::Waiting(store), QStringLiteral("Quitando Spotify…"));
    EXPECT_EQ(UninstallPage::Waiting(runtime),
              QStringLiteral("Esperando al desinstalador de Microsoft Visual C++ 2015-2022 Redistributable (x64)…"));
}

TEST_F(UninstallPageTest, AConfirmedRemovalToastsAndReadsTheListAgain) {
    fake_->programs = {App("Juego", "Estudio")};
    Shown();
    // The first click is refused, which must leave the fake untouched; the second click then runs
    // the same path with a yes.
    answer_ = false;
    testing::Click(RemoveButton(QStringLiteral("Juego")));
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].title, QStringLiteral("Desinstalar Juego"));
    EXPECT_EQ(asked_[0].ok, QStringLiteral("Desinstalar"));
    EXPECT_EQ(asked_[0].cancel, QStringLiteral("Cancelar"));
    EXPECT_TRUE(asked_[0].danger);
    // Gives a queued continuation the chance to run, so that the empty list below means something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake_->removed.empty());
    EXPECT_FALSE(Page().Busy());

    answer_ = true;
    testing::Click(RemoveButton(QStringLiteral("Juego")));
    ASSERT_TRUE(testing::WaitUntil([&] { return !toasts_.empty(); }));
    EXPECT_EQ(toasts_[0], std::make_pair(QStringLiteral("Juego se desinstaló."), QStringLiteral("ok")));
    EXPECT_EQ(fake_->removed, std::vector<std::string>{"Juego"});
    // programReads counts starts and StoreReadingsBack() counts results, so both at 2 mean that
    // the second load has gone through to its end.
    ASSERT_TRUE(testing::WaitUntil([&] { return fake_->programReads == 2 && Page().StoreReadingsBack() == 2; }));
    EXPECT_FALSE(Page().Busy());
    EXPECT_FALSE(Page().Strip()->isVisibleTo(Page().View()));
}

TEST_F(UninstallPageTest, OneRemovalAtATimeAndACancelFromTheStripWarnsAndReloads) {
    fake_->programs = {App("Juego", "Estudio"), App("Otro", "Estudio")};
    fake_->removal = "wait";
    Shown();
    testing::Click(RemoveButton(QStringLiteral("Juego")));
    // Waits for the cancel button as well as for Busy(), since the test clicks it further down.
    ASSERT_TRUE(
        testing::WaitUntil([&] { return Page().Busy() && Page().Strip()->CancelButton->isVisibleTo(Page().View()); }));
    EXPECT_EQ(Page().Strip()->Label->text(), QStringLiteral("Esperando al desinstalador de Juego…"));
    // A click during a removal is turned away before any question, so asked_ stays at 1 below.
    testing::Click(RemoveButton(QStringLiteral("Otro")));
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0], std::make_pair(QStringLiteral("Espera a que termine la desinstalación en curso."),
                                         QStringLiteral("warn")));
    EXPECT_EQ(asked_.size(), 1u);

    // The click requests a stop, which wakes the fake; its false result arrives as a "warn" toast
    // with the fake's own message.
    testing::Click(Page().Strip()->CancelButton);
    ASSERT_TRUE(testing::WaitUntil([&] { return toasts_.size() == 2; }));
    EXPECT_EQ(toasts_[1],
              std::make_pair(QStringLiteral("Se dejó de esperar. Si el desinstalador sigue abierto, termina allí."),
                             QStringLiteral("warn")));
    // The second reading shows that a cancelled removal reloads the list too.
    ASSERT_TRUE(testing::WaitUntil([&] { return fake_->programReads == 2; }));
    EXPECT_FALSE(Page().Busy());
    EXPECT_FALSE(Page().Strip()->isVisibleTo(Page().View()));
}

TEST_F(UninstallPageTest, AnUnexpectedErrorIsBadAndTheListIsNotReadAgain) {
    fake_->programs = {App("Juego", "Estudio")};
    fake_->removal = "throw";
    Shown();
    testing::Click(RemoveButton(QStringLiteral("Juego")));
    ASSERT_TRUE(testing::WaitUntil([&] { return !toasts_.empty(); }));
    EXPECT_EQ(toasts_[0], std::make_pair(QStringLiteral("No se pudo desinstalar: El proceso no respondió."),
                                         QStringLiteral("bad")));
    EXPECT_FALSE(Page().Busy());
    EXPECT_FALSE(Page().Strip()->isVisibleTo(Page().View()));
    // Lets a reload that was wrongly queued start, so that the count of 1 below is a real check.
    QCoreApplication::processEvents();
    EXPECT_EQ(fake_->programReads, 1);
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Juego")});
}

TEST_F(UninstallPageTest, AFailedProgramListingLeavesItsMessageAndNoStoreReading) {
    fake_->programsThrow = true;
    Page().View();
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return Status() == QStringLiteral("No se pudo leer la lista: Acceso denegado al registro."); }));
    EXPECT_TRUE(Rows().isEmpty());
    // The Store is read only after the programs have been listed, so a failure there means it is
    // never asked.
    EXPECT_EQ(fake_->storeReads, 0);
}

TEST_F(UninstallPageTest, ANewLoadDropsWhatTheOlderOneStillBrings) {
    fake_->programs = {App("Steam", "Valve")};
    fake_->storeAnswers[0] = {App("Vieja", "", 0, std::nullopt, true)};
    fake_->storeAnswers[1] = {App("Nueva", "", 0, std::nullopt, true)};
    fake_->storeGates[0] = Gate();
    fake_->storeGates[1] = Gate();
    Page().View();
    // The first reading must have started before the refresh; otherwise the numbers 0 and 1 would
    // not belong to the older and the newer load.
    ASSERT_TRUE(testing::WaitUntil([&] { return fake_->storeReads == 1; }));
    testing::Click(ButtonIn(Page().View(), QStringLiteral("Actualizar lista")));
    ASSERT_TRUE(testing::WaitUntil([&] { return fake_->storeReads == 2; }));

    releases_[0].set_value();
    // The old result has come back and is counted, yet Vieja must not appear, and the status must
    // still wait for the newer reading.
    ASSERT_TRUE(testing::WaitUntil([&] { return Page().StoreReadingsBack() == 1; }));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Steam")});
    EXPECT_TRUE(Status().endsWith(QStringLiteral(" · leyendo las apps de la Microsoft Store…")));

    releases_[1].set_value();
    releases_.clear();
    ASSERT_TRUE(testing::WaitUntil([&] { return Page().StoreReadingsBack() == 2; }));
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("Nueva"), QStringLiteral("Steam")}));
    EXPECT_EQ(Status(), QStringLiteral("2 aplicaciones (1 programas y 1 de la Microsoft Store)"));
}

// ---- Pictures for the look review (build folder, ui-gallery/pages).

TEST_F(UninstallPageTest, Pictures) {
    {
        // Holds the program listing so that the picture catches the page while it loads.
        fake_->programGate = Gate();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("uninstall-loading")));
        releases_[0].set_value();
        releases_.clear();
        ASSERT_TRUE(testing::WaitUntil([&] { return Page().StoreReadingsBack() == 1; }));
        page_.reset();
        // An invalid future again means no gate, for the pages of the following blocks.
        fake_->programGate = {};
    }
    {
        Shown();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("uninstall-empty")));
        page_.reset();
    }
    {
        fake_->programsThrow = true;
        // Shown() would wait in vain here, because no Store reading follows a failed listing.
        Page().View();
        ASSERT_TRUE(testing::WaitUntil([&] { return Status().startsWith(QStringLiteral("No se pudo")); }));
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("uninstall-error")));
        page_.reset();
        // The fake is shared by all the blocks, so the failure is switched off before the next
        // page is built.
        fake_->programsThrow = false;
    }
    {
        InstalledApp steam = App("Steam", "Valve Corporation", 812.5, On(2025, 11, 2));
        steam.Version = "2.10.91.91";
        InstalledApp vc = App("Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.40.33810",
                              "Microsoft Corporation", 20.6, On(2024, 6, 12));
        vc.Version = "14.40.33810.0";
        // A name too long for its row, with no publisher or date, tests the layout at its limits.
        InstalledApp game =
            App("Un juego con un nombre muy largo que no cabe en la fila de la lista de programas "
                "instalados de este equipo",
                "", 48211, std::nullopt);
        fake_->programs = {steam, vc, game, App("éter", "Éter Labs", 3.2, On(2023, 1, 5)),
                           App("\xF0\x9F\x8E\xAE Mando", "", 0)};
        fake_->store = {App("Spotify", "Spotify AB", 0, std::nullopt, true),
                        App("Xbox", "Microsoft Corporation", 0, std::nullopt, true)};
        Shown();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("uninstall-full")));
    }
}

}  // namespace

// The page the window makes for "uninstall", on the simulated machine.
namespace {

class UninstallPageWindowTest : public testing::RealWindow {};

TEST_F(UninstallPageWindowTest, TheWindowBuildsTheUninstallPageOverTheMachinesPrograms) {
    Open();
    auto* page = Show<UninstallPage>("uninstall");
    ASSERT_NE(page, nullptr);
    const UninstallHost& host = page->Host();
    EXPECT_TRUE(host.toast && host.confirm && host.open);
    // An empty std::function would throw when called, so each service the window supplies is
    // checked.
    EXPECT_TRUE(host.services.listPrograms && host.services.listStore && host.services.remove);
    ASSERT_TRUE(testing::WaitUntil([&] { return page->StoreReadingsBack() >= 1; }));
    EXPECT_FALSE(page->List()->findChildren<QWidget*>(QStringLiteral("appRow")).isEmpty());
    EXPECT_TRUE(page->StatusText()->text().contains(QStringLiteral(" aplicaciones (")));
}

}  // namespace
}  // namespace kz::ui
