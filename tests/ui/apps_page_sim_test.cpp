/*
 * Runs the apps page first over an in-memory package manager whose answers and delays the test
 * sets, then as the program's own window builds it on the simulated machine. The page reaches the
 * fake through AppsServices, whose callbacks work on shared state behind a mutex and can be held
 * at two gates, one for reading the installed ids and one for actions. A test sets the fake, opens
 * the page or clicks a card, waits until ReadingsBack reaches the expected count, and then
 * compares cards, badges, header and toasts. A held gate has to be released before that wait can
 * end, and teardown releases whatever is still held.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/pages/tools/apps_page.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;

// What the fake package manager knows and what it was asked.
struct FakeWinget {
    std::mutex lock;
    bool available = true;
    // Set once an availability query runs on the interface thread and not cleared again, so one
    // check at the end of a test covers the queries made so far.
    std::atomic<bool> askedOnInterfaceThread{false};
    std::atomic<int> availabilityAsked{0};
    std::set<std::string> installed;
    // A default-constructed future is not valid and means "don't wait"; HoldInstalled puts a real
    // one here.
    std::shared_future<void> installedGate;
    std::atomic<int> installedReads{0};
    // Success flag and message given back by the next action; the flag also decides whether the
    // installed set changes.
    std::pair<bool, std::string> answer{true, "Instalado."};
    std::shared_future<void> actionGate;
    std::vector<std::string> actions;

    // The callbacks capture self by value, so the fake stays alive for as long as a callback does,
    // even if the fixture has let go of it. The caller must pass the pointer that owns this same
    // object.
    AppsServices Services(const std::shared_ptr<FakeWinget>& self) {
        AppsServices s;
        s.available = [self] {
            ++self->availabilityAsked;
            if (QThread::currentThread() == qApp->thread()) self->askedOnInterfaceThread = true;
            std::lock_guard g(self->lock);
            return self->available;
        };
        s.installed = [self] {
            // Counted before the gate, so a reading that is still held already shows in
            // installedReads.
            ++self->installedReads;
            std::shared_future<void> gate;
            {
                // Only the gate is copied under the lock. Waiting with the lock held would block
                // the other callbacks until the gate opened.
                std::lock_guard g(self->lock);
                gate = self->installedGate;
            }
            if (gate.valid()) gate.wait();
            std::lock_guard g(self->lock);
            return self->installed;
        };
        auto act = [self](const std::string& what, const std::string& id) {
            std::shared_future<void> gate;
            {
                std::lock_guard g(self->lock);
                gate = self->actionGate;
            }
            if (gate.valid()) gate.wait();
            std::lock_guard g(self->lock);
            // Recorded after the gate, so a held action isn't in the list yet, while a refused one
            // is listed like a successful one.
            self->actions.push_back(what + " " + id);
            // Only a successful answer changes the set, which is what the page's next reading
            // returns. "upgrade" matches neither case and leaves the set as it was.
            if (self->answer.first && what == "install") self->installed.insert(id);
            if (self->answer.first && what == "uninstall") self->installed.erase(id);
            return self->answer;
        };
        s.install = [act](const std::string& id) { return act("install", id); };
        s.uninstall = [act](const std::string& id) { return act("uninstall", id); };
        s.upgradeAll = [act] { return act("upgrade", "all"); };
        return s;
    }
};

class AppsPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        Th::ReduceMotion = true;
    }
    // The order matters: the gates open first so that no worker stays blocked in the fake, then
    // the page goes, then the widgets it left to deleteLater are deleted, all while the base
    // fixture is still set up.
    void TearDown() override {
        Release();
        page_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ThemeTest::TearDown();
    }
    void Release() {
        // A promise can be fulfilled only once, so it is dropped after set_value and a second
        // Release does nothing. The fake keeps its future, which is now ready, and later calls
        // pass straight through.
        for (auto* p : {&installedRelease_, &actionRelease_})
            if (*p) {
                (*p)->set_value();
                p->reset();
            }
    }
    // Call it before the reading that should be held. Release an earlier hold first: replacing an
    // unfulfilled promise breaks it, which also wakes whoever waits on it.
    void HoldInstalled() {
        installedRelease_ = std::make_unique<std::promise<void>>();
        fake_->installedGate = installedRelease_->get_future().share();
    }
    void HoldActions() {
        actionRelease_ = std::make_unique<std::promise<void>>();
        fake_->actionGate = actionRelease_->get_future().share();
    }

    // Built on first use so that a test can set the fake beforehand. After page_.reset() the next
    // call builds a new page over the same fake, which is how Pictures goes through its states.
    AppsPage& Page() {
        if (!page_) {
            AppsHost host;
            host.toast = [this](const QString& message, const QString& kind) { toasts_.emplace_back(message, kind); };
            host.services = fake_->Services(fake_);
            page_ = std::make_unique<AppsPage>(std::move(host));
        }
        return *page_;
    }
    // The view once its first reading is in.
    QWidget* Shown(int readings = 1) {
        QWidget* view = Page().View();
        view->resize(940, 900);
        // An EXPECT because the ASSERT macros need a function returning void; on a timeout the
        // view is still returned and the test goes on.
        EXPECT_TRUE(testing::WaitUntil([&] { return Page().ReadingsBack() >= readings; }));
        return view;
    }
    // Looks at page_ directly, so the page must exist already. isVisibleTo asks whether the card
    // would show inside the panel, which works without the page being on screen; an id with no
    // such card gives nullptr.
    QWidget* CardOf(const char* id) const {
        for (QWidget* card : page_->CatalogPanel()->findChildren<QWidget*>(QStringLiteral("appCard")))
            if (card->isVisibleTo(page_->CatalogPanel()) && card->property("appId").toString() == QLatin1String(id))
                return card;
        return nullptr;
    }
    // The action label of every card shown, by id.
    std::map<std::string, QString> Actions() const {
        std::map<std::string, QString> out;
        for (QWidget* card : page_->CatalogPanel()->findChildren<QWidget*>(QStringLiteral("appCard"))) {
            if (!card->isVisibleTo(page_->CatalogPanel())) continue;
            // A card without a button keeps its entry with an empty label, so it fails the label
            // check instead of dropping out of the count.
            Btn* b = card->findChild<Btn*>();
            out[card->property("appId").toString().toStdString()] = b ? b->LabelText() : QString();
        }
        return out;
    }
    int Badges() const {
        int n = 0;
        // A badge counts only if neither it nor a parent below the panel is hidden, so badges that
        // exist but aren't displayed add nothing.
        for (QWidget* b : page_->CatalogPanel()->findChildren<QWidget*>(QStringLiteral("installedBadge")))
            n += b->isVisibleTo(page_->CatalogPanel()) ? 1 : 0;
        return n;
    }
    QStringList HeaderTexts() const {
        QStringList texts;
        QWidget* header = page_->View()->findChild<QWidget*>(QStringLiteral("appsHeader"));
        // A missing header and a header with nothing visible both give an empty list.
        if (!header) return texts;
        for (TextBlock* t : header->findChildren<TextBlock*>())
            if (t->isVisibleTo(header)) texts << t->text();
        return texts;
    }

    std::shared_ptr<FakeWinget> fake_ = std::make_shared<FakeWinget>();
    std::unique_ptr<AppsPage> page_;
    // Non-null while the matching gate is held.
    std::unique_ptr<std::promise<void>> installedRelease_, actionRelease_;
    std::vector<std::pair<QString, QString>> toasts_;
};

TEST_F(AppsPageTest, EveryCardOffersInstalarUntilTheIdsArriveThenInstalledOnesSwitch) {
    fake_->installed = {"Valve.Steam", "Discord.Discord", "Someone.NotListed"};
    // Holding the first reading lets the test look at the cards before the ids are known.
    HoldInstalled();
    Page().View();
    std::size_t entries = 0;
    for (const AppGroup& g : Apps::Groups()) entries += g.Entries.size();
    std::map<std::string, QString> actions = Actions();
    // Actions is keyed by id, so equal sizes also mean that no id appears twice in the catalogue
    // and that each entry has a card showing.
    ASSERT_EQ(actions.size(), entries);
    for (const auto& [id, label] : actions) EXPECT_EQ(label, QStringLiteral("Instalar")) << id;
    EXPECT_EQ(Badges(), 0);

    Release();
    ASSERT_TRUE(testing::WaitUntil([&] { return Page().ReadingsBack() == 1; }));
    actions = Actions();
    ASSERT_EQ(actions.size(), entries);  // an id outside the catalogue adds nothing
    for (const auto& [id, label] : actions) {
        const bool installed = id == "Valve.Steam" || id == "Discord.Discord";
        EXPECT_EQ(label, installed ? QStringLiteral("Desinstalar") : QStringLiteral("Instalar")) << id;
    }
    // The fake reports three ids, but only two of them have a card to mark.
    EXPECT_EQ(Badges(), 2);
    ASSERT_NE(CardOf("Valve.Steam"), nullptr);
    EXPECT_NE(CardOf("Valve.Steam")->findChild<QWidget*>(QStringLiteral("installedBadge")), nullptr);
    EXPECT_EQ(CardOf("Valve.Steam")->findChild<Btn*>()->Kind(), BtnKind::Ghost);
    EXPECT_EQ(CardOf("Google.Chrome")->findChild<Btn*>()->Kind(), BtnKind::Secondary);
    EXPECT_TRUE(HeaderTexts().isEmpty());
    EXPECT_FALSE(fake_->askedOnInterfaceThread);
}

TEST_F(AppsPageTest, WithoutWingetTheHeaderSaysSoAndTheButtonsStillRun) {
    fake_->available = false;
    fake_->answer = {false, "winget no está instalado. Instálalo desde Microsoft Store («Instalador de aplicación»)."};
    Shown();
    EXPECT_EQ(HeaderTexts(), QStringList{QStringLiteral("winget no está instalado")});
    // When winget is absent the page doesn't ask for the ids at all, yet the reading still counts
    // as back, which is what Shown waited for.
    EXPECT_EQ(fake_->installedReads, 0);
    EXPECT_FALSE(fake_->askedOnInterfaceThread);
    EXPECT_EQ(Page().Available(), std::optional<bool>(false));
    for (const auto& [id, label] : Actions()) EXPECT_EQ(label, QStringLiteral("Instalar")) << id;

    testing::Click(CardOf("Google.Chrome")->findChild<Btn*>());
    // Waits for the toast and for the second reading, since the checks below cover both.
    ASSERT_TRUE(testing::WaitUntil([&] { return !toasts_.empty() && Page().ReadingsBack() == 2; }));
    EXPECT_EQ(toasts_[0], std::make_pair(QString::fromStdString(fake_->answer.second), QStringLiteral("bad")));
    EXPECT_EQ(fake_->actions, std::vector<std::string>{"install Google.Chrome"});
    EXPECT_EQ(fake_->availabilityAsked, 2);  // asked again after the action
    EXPECT_EQ(fake_->installedReads, 0);
    EXPECT_FALSE(fake_->askedOnInterfaceThread);
}

TEST_F(AppsPageTest, AnActionShowsTheStripToastsAndReadsTheIdsAgain) {
    Shown();
    // Held only after the first reading, so the strip can be checked while the install is pending.
    // It is checked right after the click with no wait, so the page has to show it within the
    // click itself.
    HoldActions();
    testing::Click(CardOf("Mozilla.Firefox")->findChild<Btn*>());
    EXPECT_TRUE(Page().Strip()->isVisibleTo(Page().View()));
    EXPECT_EQ(Page().Strip()->Label->text(), QStringLiteral("Instalando Firefox…"));
    Release();
    ASSERT_TRUE(testing::WaitUntil([&] { return Page().ReadingsBack() == 2; }));
    EXPECT_EQ(toasts_,
              (std::vector<std::pair<QString, QString>>{{QStringLiteral("Instalado."), QStringLiteral("ok")}}));
    // One reading from opening the page and one from after the install.
    EXPECT_EQ(fake_->installedReads, 2);
    EXPECT_FALSE(Page().Strip()->isVisibleTo(Page().View()));
    EXPECT_EQ(Actions()["Mozilla.Firefox"], QStringLiteral("Desinstalar"));

    fake_->answer = {true, "Desinstalado."};
    testing::Click(CardOf("Mozilla.Firefox")->findChild<Btn*>());
    ASSERT_TRUE(testing::WaitUntil([&] { return Page().ReadingsBack() == 3; }));
    EXPECT_EQ(fake_->actions, (std::vector<std::string>{"install Mozilla.Firefox", "uninstall Mozilla.Firefox"}));
    EXPECT_EQ(Actions()["Mozilla.Firefox"], QStringLiteral("Instalar"));

    // A failed action is followed by a reading too: the count goes from 3 to 4 although nothing
    // was upgraded.
    fake_->answer = {false, "La actualización falló (código 0x8a15000f)."};
    HoldActions();
    testing::Click(ButtonIn(Page().View(), QStringLiteral("Actualizar todos los programas")));
    EXPECT_EQ(Page().Strip()->Label->text(), QStringLiteral("Actualizando programas…"));
    Release();
    ASSERT_TRUE(testing::WaitUntil([&] { return Page().ReadingsBack() == 4; }));
    EXPECT_EQ(toasts_.back(),
              std::make_pair(QStringLiteral("La actualización falló (código 0x8a15000f)."), QStringLiteral("bad")));
    EXPECT_EQ(fake_->actions.back(), "upgrade all");
}

// ---- Pictures for the look review (build folder, ui-gallery/pages).

TEST_F(AppsPageTest, Pictures) {
    {
        // The picture is taken while the reading is held, so it shows the page before its ids
        // arrive.
        HoldInstalled();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("apps-loading")));
        Release();
        ASSERT_TRUE(testing::WaitUntil([&] { return Page().ReadingsBack() == 1; }));
        page_.reset();
    }
    {
        Shown();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("apps-empty")));
        page_.reset();
    }
    {
        fake_->available = false;
        Shown();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("apps-error")));
        page_.reset();
        // Put back because the next block uses the same fake and needs the ids to be read.
        fake_->available = true;
    }
    {
        fake_->installed = {"Valve.Steam", "Discord.Discord", "Google.Chrome", "Guru3D.Afterburner", "GOG.Galaxy"};
        Shown();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("apps-full")));
    }
}

}  // namespace

// The page the window makes for "apps", on the simulated machine.
namespace {

class AppsPageWindowTest : public testing::RealWindow {};

TEST_F(AppsPageWindowTest, TheWindowBuildsTheAppsPageMarkedByTheSimulatedWinget) {
    Open();
    auto* page = Show<AppsPage>("apps");
    ASSERT_NE(page, nullptr);
    const AppsHost& host = page->Host();
    EXPECT_TRUE(host.toast);
    const AppsServices& s = host.services;
    EXPECT_TRUE(s.available && s.installed && s.install && s.uninstall && s.upgradeAll);
    ASSERT_TRUE(testing::WaitUntil([&] { return page->ReadingsBack() >= 1; }));
    // Checked before the ids, because without winget they aren't read and the list would tell
    // nothing.
    ASSERT_EQ(page->Available(), std::optional<bool>(true));
    EXPECT_FALSE(page->InstalledIds().empty());
    for (const std::string& id : page->InstalledIds()) EXPECT_TRUE(Apps::Ids().count(id)) << id;
}

}  // namespace
}  // namespace kz::ui
