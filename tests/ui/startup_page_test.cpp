// The start-up page over a fake entry list: the count line and the cards,
// reading again on later visits, the administrator gate, the toasts, and
// changes written one at a time in the order they were made.
#include <gtest/gtest.h>

#include <QLayout>
#include <QThreadPool>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/tools/startup.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/pages/tools/startup_page.h"
#include "ui/switch.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

using testing::Click;
using testing::WaitUntil;

// Puts a real StartupPage in front of an in-memory list of entries and plays the user clicking its
// switches. A test fills the shared Fakes record, calls Visit to build the page and wait for its
// read, clicks, then checks what was listed, written, gated or toasted. The list and write
// callbacks may run on pool threads, so they take the Fakes mutex; toasts and gate requests are
// kept in the fixture without a lock. Waiting is done with WaitUntil, because results reach the
// page some time after the click.
StartupItem Item(const char* name, const char* hive, bool enabled, const char* command = "C:\\app.exe") {
    StartupItem i;
    i.Name = name;
    i.Command = command;
    i.Hive = hive;
    i.Source = std::string(hive) == "HKLM" ? "Equipo" : "Usuario";
    i.ApprovedKey = "Run";
    i.Enabled = enabled;
    i.NeedsAdmin = std::string(hive) == "HKLM";
    return i;
}

// The fake registry: what each entry's approval says, with every write noted
// and the writes that overlapped counted.
struct Fakes {
    // Held by both work callbacks for as long as they run, so a test that takes it also keeps a
    // read from finishing.
    std::mutex mutex;
    // Notified after released is set. The held write waits on it and gives up the mutex meanwhile,
    // which lets Writes() look while that write is still unfinished.
    std::condition_variable changed;
    std::vector<StartupItem> items;
    int lists = 0;
    std::vector<std::string> writes;  // "name on|off", in the order they started
    std::map<std::string, bool> state;
    // Raised when a write enters and lowered when it leaves. It can pass 1 only while the held
    // write is waiting, since at other times the mutex keeps a second write out.
    int inside = 0;
    int overlaps = 0;
    // Makes the write callback answer false. The write is still noted in writes and state, so
    // those two show attempts, not successes.
    bool refuse = false;
    bool holdFirst = false;
    bool released = false;
};

class StartupPageTest : public testing::ThemeTest {
protected:
    // Lets a held write go before the page is destroyed. If a test stopped early with the first
    // write waiting, its worker would otherwise never end.
    void TearDown() override {
        {
            std::lock_guard lock(fakes_->mutex);
            fakes_->released = true;
            fakes_->changed.notify_all();
        }
        page_.reset();
        ThemeTest::TearDown();
    }

    // Builds the page on first use, so a test can prepare fakes_ beforehand. After page_.reset()
    // the next call gives a new page over the same Fakes.
    StartupPage& Page() {
        if (page_) return *page_;
        StartupHost host;
        host.toast = [this](const QString& message, const QString& kind) {
            toasts_.push_back(kind + QStringLiteral(": ") + message);
        };
        // The reason is noted whether or not the action runs, so the size of gates_ tells how
        // often the page asked. Unelevated, the action is dropped, like a prompt the user
        // declines.
        host.requireAdmin = [this](const QString& reason, std::function<void()> action) {
            gates_.push_back(reason);
            if (elevated_) action();
        };
        host.isElevated = [this] { return elevated_; };
        // The work callbacks hold their own shared pointer instead of this, so a worker still
        // running keeps the Fakes alive without the fixture.
        auto f = fakes_;
        host.work.list = [f] {
            std::lock_guard lock(f->mutex);
            ++f->lists;
            return f->items;
        };
        host.work.setEnabled = [f](const StartupItem& item, bool enabled) {
            std::unique_lock lock(f->mutex);
            if (++f->inside > 1) ++f->overlaps;
            f->writes.push_back(item.Name + (enabled ? " on" : " off"));
            // Only the first write ever waits: it has just added its own name, so the size is 1
            // for it and larger for later ones.
            if (f->holdFirst && f->writes.size() == 1) f->changed.wait(lock, [f] { return f->released; });
            f->state[item.Name] = enabled;
            --f->inside;
            return !f->refuse;
        };
        page_ = std::make_unique<StartupPage>(std::move(host));
        return *page_;
    }
    // The view built and shown as the window shows it, its read painted.
    void Visit() {
        // Taken before OnShow, so that a repeated visit waits for its own read and is not
        // satisfied by an earlier one. With no page yet the count starts at 0.
        const int before = page_ ? page_->Loaded() : 0;
        Page().View();
        page_->OnShow();
        ASSERT_TRUE(WaitUntil([&] { return page_->Loaded() > before; }));
    }
    // Looks the switch up by object name on each call, so a test gets the one now in the list. The
    // result is null if the entry has no card.
    Switch* SwitchOf(const StartupItem& item) {
        return Page().List()->findChild<Switch*>(QStringLiteral("startup:") + QString::fromStdString(item.Key()));
    }
    std::vector<std::string> Writes() {
        std::lock_guard lock(fakes_->mutex);
        return fakes_->writes;
    }

    std::shared_ptr<Fakes> fakes_ = std::make_shared<Fakes>();
    // Its callbacks write to toasts_ and gates_, which are declared later and so destroyed
    // earlier; TearDown therefore empties it while they still exist.
    std::unique_ptr<StartupPage> page_;
    bool elevated_ = false;
    QStringList toasts_;
    QStringList gates_;
};

TEST_F(StartupPageTest, TheRulesCountTheActiveEntriesAndWordTheToasts) {
    EXPECT_EQ(StartupPage::CountLine({}), QStringLiteral("0 de 0 activos"));
    // A and C are enabled and B is not, giving 2 of 3; the hive plays no part in the count.
    EXPECT_EQ(StartupPage::CountLine({Item("A", "HKCU", true), Item("B", "HKCU", false), Item("C", "HKLM", true)}),
              QStringLiteral("2 de 3 activos"));
    using Toast = std::pair<QString, QString>;
    const StartupItem steam = Item("Steam", "HKCU", true);
    EXPECT_EQ(StartupPage::ChangeToast(steam, true, true),
              (Toast{QStringLiteral("Steam: activado al iniciar."), QStringLiteral("ok")}));
    EXPECT_EQ(StartupPage::ChangeToast(steam, false, true),
              (Toast{QStringLiteral("Steam: desactivado al iniciar."), QStringLiteral("ok")}));
    // The last argument is the outcome of the write. When it is false the toast names neither the
    // entry nor the direction.
    EXPECT_EQ(StartupPage::ChangeToast(steam, false, false),
              (Toast{QStringLiteral("Windows no permitió el cambio."), QStringLiteral("bad")}));
}

TEST_F(StartupPageTest, ListsTheEntriesInOrderAndReadsThemAgainOnLaterVisits) {
    fakes_->items = {Item("Discord", "HKCU", true, "C:\\Discord\\Update.exe --processStart <b>Discord</b>"),
                     Item("Steam", "HKCU", false), Item("Spotify", "HKLM", false)};
    Visit();
    EXPECT_EQ(fakes_->lists, 1);
    QStringList names, commands;
    for (TextBlock* t : Page().List()->findChildren<TextBlock*>(QStringLiteral("startupName"))) names << t->text();
    for (TextBlock* t : Page().List()->findChildren<TextBlock*>(QStringLiteral("startupCommand")))
        commands << t->text();
    EXPECT_EQ(names, (QStringList{"Discord", "Steam", "Spotify"}));
    // The line joins the source, "Usuario" for HKCU, and the command. The tags in the command must
    // come through as plain characters.
    EXPECT_EQ(commands.front(), QStringLiteral("Usuario · C:\\Discord\\Update.exe --processStart <b>Discord</b>"));
    EXPECT_EQ(Page().List()->findChild<TextBlock*>(QStringLiteral("startupCount"))->text(),
              QStringLiteral("1 de 3 activos"));
    EXPECT_TRUE(SwitchOf(fakes_->items[0])->Checked());
    EXPECT_FALSE(SwitchOf(fakes_->items[1])->Checked());

    // The next visit reads again and shows what changed meanwhile.
    fakes_->items[1].Enabled = true;
    Visit();
    EXPECT_EQ(fakes_->lists, 2);
    EXPECT_TRUE(SwitchOf(fakes_->items[1])->Checked());
    EXPECT_EQ(Page().List()->findChild<TextBlock*>(QStringLiteral("startupCount"))->text(),
              QStringLiteral("2 de 3 activos"));
}

TEST_F(StartupPageTest, AMachineEntryUnelevatedAsksForTheGateAndKeepsTheSwitchWhereTheUserPutIt) {
    fakes_->items = {Item("Spotify", "HKLM", true), Item("Steam", "HKCU", true)};
    Visit();
    // The switch moves to off before the gate is asked. The gate drops the action, so nothing is
    // written and the switch stays off although the entry is still enabled.
    Click(SwitchOf(fakes_->items[0]));
    EXPECT_EQ(gates_, QStringList{QStringLiteral("Cambiar un programa de inicio del equipo")});
    EXPECT_FALSE(SwitchOf(fakes_->items[0])->Checked());
    EXPECT_FALSE(Page().Writing());
    EXPECT_TRUE(Writes().empty());

    // A user entry needs no gate, even unelevated.
    Click(SwitchOf(fakes_->items[1]));
    ASSERT_TRUE(WaitUntil([&] { return !toasts_.isEmpty(); }));
    EXPECT_EQ(gates_.size(), 1);
    EXPECT_EQ(toasts_, QStringList{QStringLiteral("ok: Steam: desactivado al iniciar.")});

    // Elevated, the machine entry is written at once.
    elevated_ = true;
    // The switch was left off by the dropped change, so this press turns it on, hence "activado".
    Click(SwitchOf(fakes_->items[0]));
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 2; }));
    // The gate would have noted a reason even when elevated, so a count still at 1 shows that it
    // was not asked.
    EXPECT_EQ(gates_.size(), 1);
    EXPECT_EQ(toasts_.back(), QStringLiteral("ok: Spotify: activado al iniciar."));
}

TEST_F(StartupPageTest, ARefusalIsToastedAndTheSwitchStaysInItsNewPosition) {
    fakes_->items = {Item("Steam", "HKCU", false)};
    fakes_->refuse = true;
    Visit();
    Click(SwitchOf(fakes_->items[0]));
    ASSERT_TRUE(WaitUntil([&] { return !toasts_.isEmpty() && !page_->Writing(); }));
    EXPECT_EQ(toasts_, QStringList{QStringLiteral("bad: Windows no permitió el cambio.")});
    EXPECT_TRUE(SwitchOf(fakes_->items[0])->Checked());
    // A refusal does not make the page read the list again, which would have put the switch back.
    EXPECT_EQ(fakes_->lists, 1);
}

TEST_F(StartupPageTest, TwoQuickTogglesAreWrittenInPressOrderOneAtATime) {
    fakes_->items = {Item("Steam", "HKCU", true)};
    fakes_->holdFirst = true;
    Visit();
    Switch* toggle = SwitchOf(fakes_->items[0]);
    Click(toggle);
    // The write notes its name before it waits, so one name here means the first worker is inside
    // the callback and held.
    ASSERT_TRUE(WaitUntil([&] { return Writes().size() == 1; }));
    Click(toggle);
    // The second waits for the first: no worker of its own while the first is
    // held (a second one would have run and finished by now).
    ASSERT_TRUE(WaitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() <= 1; }));
    EXPECT_TRUE(page_->Writing());
    EXPECT_EQ(Writes().size(), 1u);
    {
        std::lock_guard lock(fakes_->mutex);
        fakes_->released = true;
        fakes_->changed.notify_all();
    }
    ASSERT_TRUE(WaitUntil([&] { return !page_->Writing() && toasts_.size() == 2; }));
    EXPECT_EQ(Writes(), (std::vector<std::string>{"Steam off", "Steam on"}));
    EXPECT_EQ(fakes_->overlaps, 0);
    // The last press wins. Had the two writes run in the other order, the entry would have ended
    // off.
    EXPECT_TRUE(fakes_->state["Steam"]);
    EXPECT_TRUE(toggle->Checked());
    EXPECT_EQ(toasts_, (QStringList{QStringLiteral("ok: Steam: desactivado al iniciar."),
                                    QStringLiteral("ok: Steam: activado al iniciar.")}));
}

TEST_F(StartupPageTest, StatePictures) {
    fakes_->holdFirst = false;
    {
        // Loading: the read has not come back yet.
        std::unique_lock lock(fakes_->mutex);
        // Holding the mutex blocks the list callback, so the picture shows the page before any
        // entry arrives. The lock has to end with this block, or the wait below could not succeed.
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("startup-loading")));
    }
    ASSERT_TRUE(WaitUntil([&] { return page_->Loaded() == 1; }));
    ASSERT_NE(Page().List()->findChild<TextBlock*>(QStringLiteral("startupNone")), nullptr);
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("startup-empty")));
    // Drops the page that has painted the empty list, so that Visit starts again with a new one
    // over the entries below.
    page_.reset();

    fakes_->items = {
        Item("Discord", "HKCU", true, "C:\\Users\\Ana\\AppData\\Local\\Discord\\Update.exe --processStart Discord.exe"),
        Item("Steam", "HKCU", true, "\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent"),
        Item("SecurityHealth", "HKLM", true, "C:\\WINDOWS\\system32\\SecurityHealthSystray.exe"),
        Item("Spotify", "HKCU", false, "C:\\Users\\Ana\\AppData\\Roaming\\Spotify\\Spotify.exe /minimized"),
        Item("OneDrive", "HKCU", false, "\"C:\\Program Files\\Microsoft OneDrive\\OneDrive.exe\" /background")};
    fakes_->refuse = true;
    Visit();
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("startup-full")));
    // Error: a refused change leaves the switch moved, with its toast.
    Click(SwitchOf(fakes_->items[1]));
    ASSERT_TRUE(WaitUntil([&] { return !toasts_.isEmpty() && !page_->Writing(); }));
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("startup-error")));
}

}  // namespace
}  // namespace kz::ui
