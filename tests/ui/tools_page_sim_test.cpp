/*
 * Drives the tools page through fake services and checks its cards, switches, lists, toasts and
 * the calls it makes. The fake holds the answers and a record of requests; the fixture builds the
 * page on first use, so a test sets the answers before it asks for the view. Clicks start work
 * whose end is seen by waiting for a toast, a text or a counter. Gates can hold repairs and
 * readings midway, so the busy state can be examined. A last test opens the real window to check
 * that the page gets a full set of services.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/platform/clock.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/pages/tools/tools_page.h"
#include "ui/progress.h"
#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;

// The machine the page sees: what the fake services answer and what they were asked.
struct FakeTools {
    // The services hold this while they read or change the answers they share with each other.
    // They never hold it while waiting on a gate.
    std::mutex lock;
    std::map<std::string, FixRecord> last;
    ToolResult fixResult{true, "Sin infracciones de integridad."};
    // A default-made future is not valid and means "do not wait"; HoldFixes puts a real one here.
    std::shared_future<void> fixGate;
    // Atomic because it is raised outside the lock, before the gate, so a test can see that a
    // repair has begun while it is still held.
    std::atomic<int> fixesStarted{0};
    std::string mode = "default";
    // Keeps every request in order, while mode holds only the latest.
    std::vector<std::string> modesSet;
    std::map<std::string, std::string> features;
    std::shared_future<void> readGate;  // holds the feature and app readings
    std::vector<std::pair<std::string, bool>> featuresSet;
    std::set<std::string> bloat;
    std::vector<std::string> removed;
    RestorePointList points;
    // Empty means the restore point is created; a text is the reason it was refused.
    std::optional<std::string> createError;
    int created = 0;
    int systemRestoreOpened = 0;
    std::filesystem::path logFolder;

    // The lambdas capture the shared pointer by value, so the fake stays alive for as long as the
    // page or a running job holds one of them. The fake stores none of these lambdas, so no
    // ownership cycle arises.
    ToolsServices Services(const std::shared_ptr<FakeTools>& self) {
        ToolsServices s;
        s.lastFix = [self](const std::string& id) -> std::optional<FixRecord> {
            std::lock_guard g(self->lock);
            // No entry means the repair has never run, which the page shows differently from a
            // failure.
            auto found = self->last.find(id);
            return found == self->last.end() ? std::nullopt : std::optional(found->second);
        };
        s.fixLogPath = [self](const std::string& id) { return self->logFolder / ("reparacion-" + id + ".log"); };
        // The gate is copied under the lock but waited on without it. Waiting with the lock held
        // would block the other services too, and the page could not read its states while a
        // repair is running.
        s.runFix = [self](const std::string& id) {
            ++self->fixesStarted;
            std::shared_future<void> gate;
            {
                std::lock_guard g(self->lock);
                gate = self->fixGate;
            }
            // Waiting on a future that is not valid is undefined behaviour, hence the check.
            if (gate.valid()) gate.wait();
            std::lock_guard g(self->lock);
            // The record is stored before the result is returned, so a card painted after the
            // repair ends already finds it through lastFix.
            self->last[id] = FixRecord{self->fixResult.Ok, self->fixResult.Message, Clock::UnixSeconds()};
            return self->fixResult;
        };
        s.updateMode = [self] {
            std::lock_guard g(self->lock);
            return self->mode;
        };
        // The new mode is what updateMode answers from now on, so a rebuilt page marks it as the
        // current one.
        s.setUpdateMode = [self](const std::string& mode) {
            std::lock_guard g(self->lock);
            self->modesSet.push_back(mode);
            self->mode = mode;
            return ToolResult{true, "Modo de Windows Update aplicado."};
        };
        s.featureStates = [self] {
            // Wait takes the lock itself and std::mutex is not recursive, so it has to come before
            // the guard below.
            Wait(self);
            std::lock_guard g(self->lock);
            return self->features;
        };
        // Only the request is noted; the reported states stay as they were, so a test can tell the
        // switch's own position from a new reading.
        s.setFeature = [self](const std::string& name, bool on) {
            std::lock_guard g(self->lock);
            self->featuresSet.emplace_back(name, on);
            return ToolResult{true, "Componente cambiado. Reinicia para terminar."};
        };
        s.installedBloat = [self] {
            Wait(self);
            std::lock_guard g(self->lock);
            return self->bloat;
        };
        s.removeApp = [self](const std::string& package) {
            std::lock_guard g(self->lock);
            self->removed.push_back(package);
            // Taking the package out makes the next installedBloat reading shorter, as a real
            // removal would.
            self->bloat.erase(package);
            return ToolResult{true, "App quitada."};
        };
        s.optimizeDrives = [] { return ToolResult{true, "Unidades optimizadas."}; };
        s.listRestorePoints = [self] {
            std::lock_guard g(self->lock);
            return self->points;
        };
        s.createRestorePoint = [self](const std::string& description) {
            std::lock_guard g(self->lock);
            // Counts attempts, refused ones included.
            ++self->created;
            // The new point goes to the front because the list runs from newest to oldest.
            if (!self->createError) self->points.Points.insert(self->points.Points.begin(), {99, description, ""});
            return self->createError;
        };
        s.openSystemRestore = [self] { ++self->systemRestoreOpened; };
        return s;
    }

    // Copies the gate under the lock and waits after releasing it; with no gate set it returns at
    // once.
    static void Wait(const std::shared_ptr<FakeTools>& self) {
        std::shared_future<void> gate;
        {
            std::lock_guard g(self->lock);
            gate = self->readGate;
        }
        if (gate.valid()) gate.wait();
    }
};

// Collects texts that are visible relative to root, so it works even if no window was ever shown.
// Hidden blocks are left out, and a null root gives an empty list.
QStringList Texts(QWidget* root) {
    QStringList texts;
    if (!root) return texts;
    for (TextBlock* t : root->findChildren<TextBlock*>())
        if (t->isVisibleTo(root)) texts << t->text();
    return texts;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Owns the fake, the page and the records of what the page asked of its host. The host callbacks
// write straight into these members, so a test compares whole lists to see what happened and in
// what order.
class ToolsPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        Th::ReduceMotion = true;
        // The folder must exist before its path becomes the log folder, since tests write log
        // files into it.
        ASSERT_TRUE(logs_.isValid());
        fake_->logFolder = std::filesystem::path(logs_.path().toStdString());
    }
    // The order matters: the gates open first so no job is left waiting, then the page goes, and
    // widgets queued with deleteLater are destroyed before the base fixture is torn down.
    void TearDown() override {
        Release();
        page_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ThemeTest::TearDown();
    }
    // Can be called more than once. Each promise is dropped after use, because setting its value a
    // second time would throw, and TearDown calls this again after tests that already did.
    void Release() {
        if (fixRelease_) {
            fixRelease_->set_value();
            fixRelease_.reset();
        }
        if (readRelease_) {
            readRelease_->set_value();
            readRelease_.reset();
        }
    }
    // Call this before the repair is clicked, because runFix copies the gate when it starts. After
    // Release the future stays ready, so later repairs pass straight through.
    void HoldFixes() {
        fixRelease_ = std::make_unique<std::promise<void>>();
        fake_->fixGate = fixRelease_->get_future().share();
    }
    // Must come before the view is first built, as the readings begin with it.
    void HoldReadings() {
        readRelease_ = std::make_unique<std::promise<void>>();
        fake_->readGate = readRelease_->get_future().share();
    }

    // Creates the page at the first call, and again after page_ has been reset. Answers placed in
    // the fake before that are the ones the first painting sees.
    ToolsPage& Page() {
        if (!page_) {
            ToolsHost host;
            host.toast = [this](const QString& message, const QString& kind) { toasts_.emplace_back(message, kind); };
            // The reason is noted even when admin_ is false; the action is then dropped, which is
            // how a refusal looks to the page.
            host.requireAdmin = [this](const QString& reason, std::function<void()> action) {
                reasons_.push_back(reason);
                if (admin_ && action) action();
            };
            host.navigate = [this](const QString& key) {
                navigated_.push_back(key);
                Page().View();  // the window places the page again: built anew when dropped
            };
            host.open = [this](const std::string& path) { opened_.push_back(path); };
            host.services = fake_->Services(fake_);
            page_ = std::make_unique<ToolsPage>(std::move(host));
        }
        return *page_;
    }
    // The view, with the feature and app readings painted.
    QWidget* Shown() {
        QWidget* view = Page().View();
        view->resize(940, 900);
        // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(testing::WaitUntil([&] { return Settled(); }));
        return view;
    }
    // The readings are done when neither panel shows its loading text any more. This is also true
    // again after a list has been reread.
    bool Settled() {
        const QStringList texts = Texts(Page().FeaturePanel()) + Texts(Page().PreinstalledPanel());
        return !texts.contains(QStringLiteral("Leyendo componentes…")) &&
               !texts.contains(QStringLiteral("Buscando apps…"));
    }
    // Looks through all toasts so far, so it proves neither position nor number; tests that care
    // compare back() or size().
    bool ToastSaid(const QString& message, const QString& kind) const {
        for (const auto& [m, k] : toasts_)
            if (m == message && k == kind) return true;
        return false;
    }
    // A row of the update card by its title.
    QWidget* ModeRow(const QString& title) {
        // The whole text must match. "Solo seguridad primero" therefore does not find the row
        // titled "Solo seguridad primero · actual", and tests use the null result to show which
        // row is current.
        for (QWidget* row : Page().View()->findChildren<QWidget*>(QStringLiteral("finding")))
            if (Texts(row).contains(title)) return row;
        return nullptr;
    }
    // Searches on each call instead of keeping a pointer, since a rebuilt page has new cards. Null
    // means the card or its button is not there.
    Btn* RunButton(const std::string& id) {
        QWidget* host = Page().FixHost(id);
        return host ? host->findChild<Btn*>(QStringLiteral("fixRun")) : nullptr;
    }
    QString StatusIcon(const std::string& id) {
        QWidget* host = Page().FixHost(id);
        auto* icon = host ? host->findChild<Icon*>(QStringLiteral("fixStatus")) : nullptr;
        // An absent icon gives an empty name, so a comparison fails without dereferencing null.
        return icon ? icon->IconName() : QString();
    }
    Border* FixBorder(const std::string& id) {
        QWidget* host = Page().FixHost(id);
        return host ? host->findChild<Border*>(QStringLiteral("fixCard")) : nullptr;
    }

    QTemporaryDir logs_;
    std::shared_ptr<FakeTools> fake_ = std::make_shared<FakeTools>();
    // The lists below are declared later and so would be destroyed before the page, whose
    // callbacks write to them. TearDown therefore resets the page by hand.
    std::unique_ptr<ToolsPage> page_;
    std::unique_ptr<std::promise<void>> fixRelease_, readRelease_;
    std::vector<std::pair<QString, QString>> toasts_;
    std::vector<QString> reasons_;
    std::vector<QString> navigated_;
    std::vector<std::string> opened_;
    bool admin_ = true;
};

TEST_F(ToolsPageTest, ARepairNeverRunOffersItsRunAndItsLogOnlyOnceTheLogExists) {
    Shown();
    EXPECT_EQ(StatusIcon("sfc"), U::StatusIcon(QStringLiteral("info")));
    ASSERT_NE(RunButton("sfc"), nullptr);
    EXPECT_EQ(RunButton("sfc")->LabelText(), QStringLiteral("Ejecutar"));
    EXPECT_EQ(RunButton("sfc")->IconName(), QStringLiteral("play"));
    // With no record there is no "last time" line at all, rather than an empty one.
    EXPECT_EQ(Page().FixHost("sfc")->findChild<TextBlock*>(QStringLiteral("fixLast")), nullptr);
    EXPECT_EQ(ButtonIn(Page().FixHost("sfc"), QStringLiteral("Ver registro")), nullptr);
    EXPECT_TRUE(Texts(Page().FixHost("network_reset"))
                    .contains(QStringLiteral("Reinicia Winsock, la pila TCP/IP y la caché DNS. Útil si no hay "
                                             "Internet o el ping es inestable tras instalar VPN o antivirus. "
                                             "Requiere reiniciar.")));
    EXPECT_TRUE(Texts(Page().FixHost("sfc")).contains(QStringLiteral("Reparar archivos de Windows (SFC) · 5-15 min")));

    const std::filesystem::path log = fake_->logFolder / "reparacion-sfc.log";
    { std::ofstream(log) << "Resultado: correcto"; }
    // The log was written after the card was drawn, so the card has to be painted again to notice
    // it. The inner block above closes the stream, which puts the text on disk first.
    Page().PaintFix("sfc");
    Btn* open = ButtonIn(Page().FixHost("sfc"), QStringLiteral("Ver registro"));
    ASSERT_NE(open, nullptr);
    testing::Click(open);
    ASSERT_EQ(opened_.size(), 1u);
    // Compared as paths, not as strings, so a different separator style does not matter.
    EXPECT_EQ(std::filesystem::path(opened_[0]), log);
    // The other repairs have no log yet.
    EXPECT_EQ(ButtonIn(Page().FixHost("dism"), QStringLiteral("Ver registro")), nullptr);
}

TEST_F(ToolsPageTest, AFailedRepairShowsItsHintAndRedBorderUntilAGoodRerun) {
    // Set before the page exists, so the very first painting shows the failure, dated an hour ago.
    fake_->last["dism"] = FixRecord{false, "Error: 0x800f081f", Clock::UnixSeconds() - 3600};
    Shown();
    EXPECT_EQ(StatusIcon("dism"), U::StatusIcon(QStringLiteral("bad")));
    EXPECT_EQ(RunButton("dism")->LabelText(), QStringLiteral("Reintentar"));
    EXPECT_EQ(RunButton("dism")->Kind(), BtnKind::Primary);
    auto* hint = Page().FixHost("dism")->findChild<TextBlock*>(QStringLiteral("fixHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("Si no funciona: ") + Q(WinTools::FixHints().at("dism")));
    EXPECT_EQ(hint->Color(), Th::Warn);
    // The border is the error colour at half opacity; after a good run it returns to the ordinary
    // Line colour.
    EXPECT_EQ(FixBorder("dism")->Stroke(), Th::WithAlpha(Th::Bad, 0.5));
    auto* last = Page().FixHost("dism")->findChild<TextBlock*>(QStringLiteral("fixLast"));
    ASSERT_NE(last, nullptr);
    // The pattern fixes the form of the date, day/month and hour:minute, but not its digits, which
    // depend on the clock.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Última vez \\(\\d\\d/\\d\\d \\d\\d:\\d\\d\\): falló · Error: "
                                                  "0x800f081f$"))
                    .match(last->text())
                    .hasMatch())
        << last->text().toStdString();
    EXPECT_EQ(last->Color(), Th::Bad);

    testing::Click(RunButton("dism"));
    // The admin request carries the repair's title as its reason, and only one request is made.
    EXPECT_EQ(reasons_, std::vector<QString>{QStringLiteral("Reparar la imagen de Windows (DISM)")});
    ASSERT_TRUE(testing::WaitUntil([&] { return !toasts_.empty(); }));
    EXPECT_TRUE(ToastSaid(QStringLiteral("Sin infracciones de integridad."), QStringLiteral("ok")));
    EXPECT_FALSE(Page().Strip()->isVisibleTo(Page().View()));
    EXPECT_EQ(Page().FixHost("dism")->findChild<TextBlock*>(QStringLiteral("fixHint")), nullptr);
    EXPECT_EQ(FixBorder("dism")->Stroke(), Th::Line);
    EXPECT_EQ(StatusIcon("dism"), U::StatusIcon(QStringLiteral("ok")));
    EXPECT_EQ(RunButton("dism")->LabelText(), QStringLiteral("Ejecutar"));
    EXPECT_TRUE(RunButton("dism")->isEnabled());
    // Looked up again because the card was repainted after the run and the earlier pointer may no
    // longer be valid.
    last = Page().FixHost("dism")->findChild<TextBlock*>(QStringLiteral("fixLast"));
    ASSERT_NE(last, nullptr);
    // Only the end is compared, as the start holds the time of the run.
    EXPECT_TRUE(last->text().endsWith(QStringLiteral("): correcto · Sin infracciones de integridad.")));
    EXPECT_EQ(last->Color(), Th::Good);
}

TEST_F(ToolsPageTest, ARunningRepairDisablesOnlyItsOwnButtonAndShowsTheStrip) {
    HoldFixes();
    Shown();
    testing::Click(RunButton("sfc"));
    // Once the counter shows one, the repair is stopped at the gate. The click has already
    // returned by then, so the service runs off the test's thread and the checks below see a
    // stable busy state.
    ASSERT_TRUE(testing::WaitUntil([&] { return fake_->fixesStarted == 1; }));
    EXPECT_FALSE(RunButton("sfc")->isEnabled());
    EXPECT_TRUE(RunButton("dism")->isEnabled());
    EXPECT_TRUE(Page().Strip()->isVisibleTo(Page().View()));
    // The strip takes the duration from the repair's own title, here 5-15 min.
    EXPECT_EQ(
        Page().Strip()->Label->text(),
        QStringLiteral("Reparar archivos de Windows (SFC)… puede tardar 5-15 min. Puedes seguir usando KORVANE."));
    Release();
    ASSERT_TRUE(testing::WaitUntil([&] { return !toasts_.empty(); }));
    EXPECT_TRUE(RunButton("sfc")->isEnabled());
}

TEST_F(ToolsPageTest, TheCurrentUpdateModeIsMarkedAndUsarRebuildsThePage) {
    fake_->mode = "security";
    QWidget* first = Shown();
    QWidget* current = ModeRow(QStringLiteral("Solo seguridad primero · actual"));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(ButtonIn(current, QStringLiteral("Usar")), nullptr);
    // The plain title must be gone, so the mode is listed once and not in both a current and an
    // available form.
    EXPECT_EQ(ModeRow(QStringLiteral("Solo seguridad primero")), nullptr);
    ASSERT_NE(ModeRow(QStringLiteral("Predeterminado")), nullptr);
    QWidget* pause = ModeRow(QStringLiteral("Pausar 5 semanas"));
    ASSERT_NE(pause, nullptr);
    // QPointer turns null when its widget is destroyed, which lets the test prove that the old
    // view is really gone.
    QPointer<QWidget> old(first);

    testing::Click(ButtonIn(pause, QStringLiteral("Usar")));
    ASSERT_TRUE(testing::WaitUntil([&] { return !navigated_.empty(); }));
    EXPECT_EQ(reasons_, std::vector<QString>{QStringLiteral("Cambiar Windows Update")});
    EXPECT_EQ(fake_->modesSet, std::vector<std::string>{"pause"});
    EXPECT_TRUE(ToastSaid(QStringLiteral("Modo de Windows Update aplicado."), QStringLiteral("ok")));
    EXPECT_EQ(navigated_, std::vector<QString>{QStringLiteral("tools")});
    // The old view is removed with deleteLater, and those deletions need an event loop or this
    // explicit call to take place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    QWidget* rebuilt = Shown();
    EXPECT_NE(ModeRow(QStringLiteral("Pausar 5 semanas · actual")), nullptr);
    EXPECT_NE(ButtonIn(ModeRow(QStringLiteral("Solo seguridad primero")), QStringLiteral("Usar")), nullptr);
    // The page's own panels moved into the new view whole.
    for (QWidget* panel : {static_cast<QWidget*>(Page().Strip()), Page().FeaturePanel(), Page().PreinstalledPanel(),
                           Page().RestorePanel()}) {
        // The panels belong to the page and outlive a view. Had they stayed children of the old
        // one, they would have been destroyed with it.
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(rebuilt->isAncestorOf(panel));
    }
}

// Changing the update mode rebuilds the view while a repair is held at its gate. The running state
// must thus live in the page rather than in the card, or the new button would be enabled and the
// repair could be started twice.
TEST_F(ToolsPageTest, UsarWhileARepairRunsKeepsItsButtonDisabledAndItsEndPaintsTheNewCard) {
    HoldFixes();
    Shown();
    testing::Click(RunButton("wu_reset"));
    ASSERT_TRUE(testing::WaitUntil([&] { return fake_->fixesStarted == 1; }));
    QPointer<QWidget> oldCard(Page().FixHost("wu_reset"));
    testing::Click(ButtonIn(ModeRow(QStringLiteral("Pausar 5 semanas")), QStringLiteral("Usar")));
    ASSERT_TRUE(testing::WaitUntil([&] { return !navigated_.empty(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The card that started the repair no longer exists, so its end has to find the new card by id
    // instead of using a stored pointer.
    EXPECT_TRUE(oldCard.isNull());
    Shown();
    ASSERT_NE(RunButton("wu_reset"), nullptr);
    EXPECT_FALSE(RunButton("wu_reset")->isEnabled());
    EXPECT_TRUE(RunButton("sfc")->isEnabled());
    EXPECT_TRUE(Page().Strip()->isVisibleTo(Page().View()));

    // The mode change may already have left a toast, so the wait counts from here instead of
    // asking for a list that is not empty.
    const std::size_t before = toasts_.size();
    Release();
    ASSERT_TRUE(testing::WaitUntil([&] { return toasts_.size() > before; }));
    EXPECT_EQ(toasts_.back(), std::make_pair(QStringLiteral("Sin infracciones de integridad."), QStringLiteral("ok")));
    EXPECT_TRUE(RunButton("wu_reset")->isEnabled());
    // The result line is on the new card, which proves that the end of the repair repainted it.
    EXPECT_NE(Page().FixHost("wu_reset")->findChild<TextBlock*>(QStringLiteral("fixLast")), nullptr);
    EXPECT_FALSE(Page().Strip()->isVisibleTo(Page().View()));
}

TEST_F(ToolsPageTest, FeatureSwitchesFollowTheReportedStates) {
    // Mixed letter case is deliberate: "enabled" and "ENABLED" both switch on. "EnablePending" is
    // a known state that does not count as on, yet its switch can still be used.
    fake_->features = {{"NetFx3", "enabled"},
                       {"DirectPlay", "Disabled"},
                       {"LegacyComponents", "ENABLED"},
                       {"VirtualMachinePlatform", "EnablePending"}};
    Shown();
    QWidget* panel = Page().FeaturePanel();
    auto sw = [&](const char* name) { return panel->findChild<Switch*>(QStringLiteral("feature-") + name); };
    ASSERT_NE(sw("NetFx3"), nullptr);
    EXPECT_TRUE(sw("NetFx3")->Checked());
    EXPECT_TRUE(sw("NetFx3")->isEnabled());
    EXPECT_TRUE(sw("LegacyComponents")->Checked());
    EXPECT_FALSE(sw("DirectPlay")->Checked());
    EXPECT_FALSE(sw("VirtualMachinePlatform")->Checked());
    EXPECT_TRUE(sw("VirtualMachinePlatform")->isEnabled());
    // Not reported: shown, off and disabled, with the reason.
    ASSERT_NE(sw("Microsoft-Windows-Subsystem-Linux"), nullptr);
    EXPECT_FALSE(sw("Microsoft-Windows-Subsystem-Linux")->isEnabled());
    EXPECT_FALSE(sw("Microsoft-Windows-Subsystem-Linux")->Checked());
    // The reason is appended to the usual description, whereas a reported feature shows its
    // description alone.
    EXPECT_TRUE(Texts(panel).contains(
        QStringLiteral("Ejecuta Linux dentro de Windows. (no disponible en esta edición o sin administrador)")));
    EXPECT_TRUE(Texts(panel).contains(QStringLiteral("Necesario para juegos y programas antiguos.")));
}

TEST_F(ToolsPageTest, AFeatureSwitchKeepsItsPositionAfterARefusalAndTogglesThroughTheGate) {
    fake_->features = {{"DirectPlay", "Disabled"}};
    Shown();
    auto* directPlay = Page().FeaturePanel()->findChild<Switch*>(QStringLiteral("feature-DirectPlay"));
    ASSERT_NE(directPlay, nullptr);
    admin_ = false;
    // With true as its second argument the call also notifies the page, as the recorded reason
    // below shows.
    directPlay->SetChecked(true, true);
    EXPECT_EQ(reasons_, std::vector<QString>{QStringLiteral("Cambiar componente")});
    // A refusal does not move the switch back; it stays where the user put it, and no request
    // reaches the service.
    EXPECT_TRUE(directPlay->Checked());
    EXPECT_TRUE(fake_->featuresSet.empty());

    admin_ = true;
    directPlay->SetChecked(false, true);
    ASSERT_TRUE(testing::WaitUntil([&] { return !toasts_.empty(); }));
    // What is sent is the switch's new position, not the opposite of the reported state: the
    // feature was already "Disabled" and false is still passed on.
    EXPECT_EQ(fake_->featuresSet, (std::vector<std::pair<std::string, bool>>{{"DirectPlay", false}}));
    EXPECT_TRUE(ToastSaid(QStringLiteral("Componente cambiado. Reinicia para terminar."), QStringLiteral("ok")));
    EXPECT_FALSE(directPlay->Checked());
    EXPECT_FALSE(Page().Strip()->isVisibleTo(Page().View()));
}

TEST_F(ToolsPageTest, PreinstalledAppsAreRemovedAtOnceAndTheListIsReadAgain) {
    // "Someone.Else" is installed but is not one of the apps the page knows, so it must get no
    // button.
    fake_->bloat = {"Clipchamp.Clipchamp", "Microsoft.BingNews", "Someone.Else"};
    Shown();
    QWidget* panel = Page().PreinstalledPanel();
    QStringList labels;
    for (Btn* b : panel->findChildren<Btn*>()) labels << b->LabelText();
    // The buttons follow the page's own app list and not the set's alphabetical order, in which
    // Clipchamp would come first.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Quitar Noticias"), QStringLiteral("Quitar Clipchamp")}));

    testing::Click(ButtonIn(panel, QStringLiteral("Quitar Noticias")));
    // The toast alone is not enough: the list is being read again, and the buttons can be compared
    // only when its loading text has gone.
    ASSERT_TRUE(testing::WaitUntil([&] { return !toasts_.empty() && Settled(); }));
    // No admin reason was recorded, so removing an app does not go through requireAdmin, unlike
    // repairs and features.
    EXPECT_TRUE(reasons_.empty());
    EXPECT_EQ(fake_->removed, std::vector<std::string>{"Microsoft.BingNews"});
    EXPECT_TRUE(ToastSaid(QStringLiteral("App quitada."), QStringLiteral("ok")));
    labels.clear();
    for (Btn* b : panel->findChildren<Btn*>())
        if (b->isVisibleTo(panel)) labels << b->LabelText();
    EXPECT_EQ(labels, QStringList{QStringLiteral("Quitar Clipchamp")});

    testing::Click(ButtonIn(panel, QStringLiteral("Quitar Clipchamp")));
    ASSERT_TRUE(testing::WaitUntil([&] { return toasts_.size() == 2 && Settled(); }));
    // The whole panel is reduced to this one sentence once the last known app is gone.
    EXPECT_EQ(Texts(panel), QStringList{QStringLiteral("No queda ninguna de las apps preinstaladas de la lista.")});
    EXPECT_EQ(ButtonIn(panel, QStringLiteral("Quitar Clipchamp")), nullptr);
}

TEST_F(ToolsPageTest, RestorePointsListTheEightNewestOrTheErrorAlone) {
    // Ten points from newest to oldest, two more than the page shows. In the time
    // 202601021530.000000+060 the first twelve digits become 02/01/2026 15:30, and the offset at
    // the end does not shift the hour.
    for (int i = 10; i >= 1; --i)
        fake_->points.Points.push_back(
            RestorePoint{i, "Punto " + std::to_string(i), "202601021530" + std::string(".000000+060")});
    Shown();
    EXPECT_TRUE(Texts(Page().RestorePanel()).isEmpty());  // read only on request
    testing::Click(ButtonIn(Page().View(), QStringLiteral("Puntos de restauración")));
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return !Page().RestorePanel()->findChildren<QWidget*>(QStringLiteral("restorePoint")).isEmpty(); }));
    const QStringList texts = Texts(Page().RestorePanel());
    // All points share the same time, so counting that text counts the rows.
    EXPECT_EQ(texts.count(QStringLiteral("02/01/2026 15:30")), 8);
    EXPECT_TRUE(texts.contains(QStringLiteral("Punto 10")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Punto 3")));
    // Eight rows run from Punto 10 down to Punto 3, so Punto 2 is the first one cut off.
    EXPECT_FALSE(texts.contains(QStringLiteral("Punto 2")));

    // The answer carries both a point and an error. The error wins and the point is not listed,
    // since the test asks for that text and nothing else.
    fake_->points = RestorePointList{{RestorePoint{1, "Viejo", ""}}, "La Protección del sistema está desactivada."};
    testing::Click(ButtonIn(Page().View(), QStringLiteral("Puntos de restauración")));
    // Waits for the exact content because the rows of the earlier reading may still be in the
    // panel right after the click.
    ASSERT_TRUE(testing::WaitUntil([&] {
        return Texts(Page().RestorePanel()) ==
               QStringList{QStringLiteral("La Protección del sistema está desactivada.")};
    }));

    fake_->points = {};
    testing::Click(ButtonIn(Page().View(), QStringLiteral("Puntos de restauración")));
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return Texts(Page().RestorePanel()) == QStringList{QStringLiteral("No hay puntos de restauración.")}; }));

    testing::Click(ButtonIn(Page().View(), QStringLiteral("Restaurar sistema…")));
    // Checked without waiting, so the service is called directly from the click.
    EXPECT_EQ(fake_->systemRestoreOpened, 1);
}

TEST_F(ToolsPageTest, CreatingAPointToastsAndListsThePointsOrWarnsWithTheReason) {
    Shown();
    testing::Click(ButtonIn(Page().View(), QStringLiteral("Crear punto ahora")));
    // Nobody opened the list beforehand: a successful creation fills the panel by itself, and the
    // new point's description shows up in it.
    ASSERT_TRUE(
        testing::WaitUntil([&] { return Texts(Page().RestorePanel()).contains(QStringLiteral("KORVANE Zorariviv")); }));
    EXPECT_EQ(reasons_, std::vector<QString>{QStringLiteral("Crear punto de restauración")});
    EXPECT_TRUE(ToastSaid(QStringLiteral("Punto de restauración creado."), QStringLiteral("ok")));

    fake_->createError = std::string(RestorePoints::kFrequencyRefusal);
    testing::Click(ButtonIn(Page().View(), QStringLiteral("Crear punto ahora")));
    ASSERT_TRUE(testing::WaitUntil([&] { return toasts_.size() == 2; }));
    // A refusal is a toast of kind "warn" that gives the reason unchanged.
    EXPECT_EQ(toasts_.back(), std::make_pair(Q(std::string(RestorePoints::kFrequencyRefusal)), QStringLiteral("warn")));
    // Both attempts reached the service, the refused one included, so the page does not filter
    // them itself.
    EXPECT_EQ(fake_->created, 2);
    EXPECT_FALSE(Page().Strip()->isVisibleTo(Page().View()));
}

// The whole word is compared, so "EnablePending" is not on although it begins like "Enabled", and
// neither is an empty state.
TEST_F(ToolsPageTest, FeatureStateWordsIgnoreLetterCase) {
    EXPECT_TRUE(ToolsPage::FeatureOn("Enabled"));
    EXPECT_TRUE(ToolsPage::FeatureOn("ENABLED"));
    EXPECT_TRUE(ToolsPage::FeatureOn("enabled"));
    EXPECT_FALSE(ToolsPage::FeatureOn("Disabled"));
    EXPECT_FALSE(ToolsPage::FeatureOn("EnablePending"));
    EXPECT_FALSE(ToolsPage::FeatureOn(""));
}

// ---- Pictures for the look review (build folder, ui-gallery/pages).

TEST_F(ToolsPageTest, Pictures) {
    {
        // Each block makes one picture and then drops the page, so the next block starts with a
        // new page reading the answers set there. Here the readings are held first, to catch the
        // loading texts.
        HoldReadings();
        QWidget* view = Page().View();
        EXPECT_TRUE(testing::SavePagePicture(view, QStringLiteral("tools-loading")));
        // The gate opens before the page is dropped, so that no reading is still waiting for it.
        Release();
        page_.reset();
    }
    {
        Shown();
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("tools-empty")));
        page_.reset();
    }
    {
        // Two failed repairs and a refused restore list put the error looks into a single picture.
        fake_->last["sfc"] = FixRecord{false, "Protección de recursos de Windows no pudo reparar algunos archivos.",
                                       Clock::UnixSeconds()};
        fake_->last["network_reset"] =
            FixRecord{false, "Algún paso falló. ¿Abriste KORVANE como administrador?", Clock::UnixSeconds()};
        fake_->points = RestorePointList{{}, "Se necesita ejecutar KORVANE como administrador."};
        Shown();
        testing::Click(ButtonIn(Page().View(), QStringLiteral("Puntos de restauración")));
        ASSERT_TRUE(testing::WaitUntil([&] {
            return Texts(Page().RestorePanel())
                .contains(QStringLiteral("Se necesita ejecutar KORVANE como administrador."));
        }));
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("tools-error")));
        page_.reset();
    }
    {
        // The records of the block before are still in the fake, which outlives the page, so they
        // are cleared here.
        fake_->last.clear();
        fake_->last["sfc"] = FixRecord{true, "No se encontraron infracciones de integridad.", Clock::UnixSeconds()};
        fake_->last["dism"] = FixRecord{false, "Error: 0x800f081f", Clock::UnixSeconds()};
        { std::ofstream(fake_->logFolder / "reparacion-sfc.log") << "ok"; }
        fake_->mode = "security";
        fake_->features = {{"NetFx3", "Enabled"},
                           {"Microsoft-Windows-Subsystem-Linux", "Disabled"},
                           {"VirtualMachinePlatform", "Disabled"},
                           {"Microsoft-Hyper-V-All", "Disabled"},
                           {"DirectPlay", "Disabled"},
                           {"LegacyComponents", "Enabled"},
                           {"Printing-PrintToPDFServices-Features", "Enabled"}};
        // Takes the page's own list as installed, so every known app gets its button in the
        // picture.
        for (const StoreApp& app : WinTools::Preinstalled()) fake_->bloat.insert(app.Package);
        fake_->points = {};
        // The remainder keeps the day at two digits: 12 gives 20260112 and 9 gives 20260119. Only
        // the look matters here, so the dates need not run in order.
        for (int i = 12; i >= 1; --i)
            fake_->points.Points.push_back(
                RestorePoint{i, i % 2 ? "Instalado Controlador de gráficos" : "KORVANE Zorariviv",
                             "2026011" + std::to_string(i % 10) + "0930" + ".000000+060"});
        Shown();
        testing::Click(ButtonIn(Page().View(), QStringLiteral("Puntos de restauración")));
        ASSERT_TRUE(testing::WaitUntil(
            [&] { return !Page().RestorePanel()->findChildren<QWidget*>(QStringLiteral("restorePoint")).isEmpty(); }));
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("tools-full")));
    }
}

}  // namespace

// The page the window makes for "tools", on the simulated machine.
namespace {

// Uses the real window in place of the fake host, so it covers the wiring that the tests above
// replace.
class ToolsPageWindowTest : public testing::RealWindow {};

TEST_F(ToolsPageWindowTest, TheWindowBuildsTheToolsPageWithItsServicesFilled) {
    Open();
    auto* page = Show<ToolsPage>("tools");
    ASSERT_NE(page, nullptr);
    const ToolsHost& host = page->Host();
    // An empty std::function converts to false. Calling one would throw, so every callback the
    // page may use has to be filled in.
    EXPECT_TRUE(host.toast && host.requireAdmin && host.navigate && host.open);
    const ToolsServices& s = host.services;
    EXPECT_TRUE(s.lastFix && s.fixLogPath && s.runFix && s.updateMode && s.setUpdateMode && s.featureStates &&
                s.setFeature && s.installedBloat && s.removeApp && s.optimizeDrives && s.listRestorePoints &&
                s.createRestorePoint && s.openSystemRestore);
    // The simulated machine answers the readings.
    ASSERT_TRUE(testing::WaitUntil([&] {
        // A first switch means the feature reading was painted, and the other panel is done when
        // its loading text has gone.
        return page->FeaturePanel()->findChild<Switch*>() != nullptr &&
               !Texts(page->PreinstalledPanel()).contains(QStringLiteral("Buscando apps…"));
    }));
    // The page is built with at least one repair button that can be found by its label.
    EXPECT_NE(ButtonIn(page->View(), QStringLiteral("Ejecutar")), nullptr);
}

}  // namespace
}  // namespace kz::ui
