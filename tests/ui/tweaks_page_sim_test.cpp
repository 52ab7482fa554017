// The apply flow and the tweak page on the simulated machine, offscreen, in
// the program's own window with the services it builds for its pages (only
// the elevation and the restore points stand in): the flow's steps and
// toasts, the preview, the page's rules as tables, and switching tweaks on
// and off through the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/apply_work.h"
#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/platform/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/admin_gate.h"
#include "ui/btn.h"
#include "ui/main_window.h"
#include "ui/modal_layer.h"
#include "ui/page_registry.h"
#include "ui/pages/optimization/apply.h"
#include "ui/pages/optimization/lazy_expander.h"
#include "ui/pages/optimization/tweak_rules.h"
#include "ui/pages/optimization/tweaks_page.h"
#include "ui/progress.h"
#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/toasts.h"
#include "ui/u.h"

#ifndef KZ_UI_GALLERY_DIR
// The build can name the folder itself; this fallback is relative, so the pictures land under the
// working directory.
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui {
namespace {

constexpr const char* kGameConfig = "System\\GameConfigStore";
// The catalogue tweak that most tests here use. It is per user and needs neither elevation nor a
// restore point, and applying it writes GameDVR_Enabled = 0 under the key above.
constexpr const char* kDvrTweak = "perf_gamedvr";

// Sends a press and a release straight to the middle of the widget. sendEvent delivers at once, so
// the click handlers have run when this returns, though work they post or start in the background
// has not. The release carries no held buttons, as a real one would. A null widget fails here but
// ends only this helper, not the calling test.
void Click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(w, &release);
}

// Saves a picture for a person to look at; nothing is compared with a stored image. The folder is
// made first because saving an image does not create missing directories.
void Save(QWidget& w, const QString& name) {
    // Rows added to a shown list are shown and laid out by posted events.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR));
    testing::Render(w, 1.0, Th::Bg).save(QStringLiteral(KZ_UI_GALLERY_DIR "/") + name + ".png");
}

// Collects the texts under a widget, leaving out those that were hidden on purpose. Widgets that
// were never shown also answer true to isHidden, and the preview is read without being shown, so
// the explicit show/hide flag has to be checked as well. A null root gives an empty list. The
// badge tests compare the result in order, so they depend on the order in which findChildren
// returns the blocks.
QStringList Texts(QWidget* root) {
    QStringList out;
    if (!root) return out;
    for (TextBlock* t : root->findChildren<TextBlock*>())
        if (!(t->testAttribute(Qt::WA_WState_ExplicitShowHide) && t->isHidden())) out << t->text();
    return out;
}

// What a toast said, copied when it was first seen. The card itself may be destroyed before the
// test looks at it, so it is held by a QPointer: once it is gone, HasAction is false and the label
// is empty, while message and kind stay readable.
struct Toasted {
    QString message;
    QString kind;
    QPointer<ToastCard> card;
    bool HasAction() const { return card && card->ActionButton(); }
    QString ActionLabel() const { return HasAction() ? card->ActionButton()->LabelText() : QString(); }
};

// A confirmation as its card showed it, with its cancel label and width.
struct Asked {
    QString title;
    QString body;
    QString ok;
    bool danger = false;
    QString cancel;
    int width = 0;
};

// A fresh machine and state document, the default preferences, and the
// program's own window with the services it builds for its pages; only the
// elevation and the restore points stand in. Toasts are kept as the window
// shows them (with their cards, to press their buttons), and confirmations
// are read off its card and answered with its buttons.
class ApplyFlowTest : public testing::RealWindow {
protected:
    // The base has to run first, because the preferences are written into the environment it
    // prepares. Setting the trial minutes here also covers a test that changed them and then
    // stopped at a failed assertion before putting them back.
    void SetUp() override {
        RealWindow::SetUp();
        App::SetPref("risk_profile", "safe");
        App::SetPref("trial_minutes", ApplyWork::kDefaultTrialMinutes);
    }

    // Opens the window on the first call and returns the same one afterwards. Since nothing is
    // opened in SetUp, a test can still prepare the registry, the state document or its elevation
    // before the window exists.
    MainWindow& Window() {
        if (window_) return *window_;
        MainWindow& window = Open();
        window.resize(1280, 900);
        // The stack signals a change without saying which card is new, so the whole stack is
        // walked and a card is recorded only if no entry points to it yet. Entries whose card was
        // destroyed hold null, so a new card that happens to get the same address is still
        // recorded.
        QObject::connect(window.Toasts(), &ToastStack::changed, &window, [this] {
            for (ToastCard* card : window_->Toasts()->Toasts()) {
                const bool seen =
                    std::any_of(toasts_.begin(), toasts_.end(), [card](const Toasted& t) { return t.card == card; });
                if (!seen) toasts_.push_back({card->Message(), card->Kind(), card});
            }
        });
        return window;
    }
    // Asking for the services opens the window if needed, which also starts the recording of
    // toasts. A test that passes this to Apply::Run therefore needs no separate call to Window().
    WindowServices ServicesOfTheWindow() { return PageServices(&Window()); }

    // Whether a confirmation is open.
    bool Asking() const { return window_ && window_->Layer()->isVisible() && window_->Layer()->Card(); }
    // Waits for a confirmation, records it and answers it with its buttons.
    void Answer(bool yes) {
        ASSERT_TRUE(testing::WaitUntil([&] { return Asking(); })) << "no confirmation came";
        const testing::Confirmation shown = ShownConfirmation();
        QWidget* card = window_->Layer()->Card();
        // Everything is read before a button is pressed, because the answer closes the card. A
        // card without this button is recorded with an empty cancel label.
        Btn* cancel = card->findChild<Btn*>("confirmCancel");
        confirms_.push_back(
            {shown.title, shown.body, shown.ok, shown.danger, cancel ? cancel->LabelText() : QString(), card->width()});
        if (yes)
            ConfirmWithClick();
        else
            CancelWithClick();
    }

    static const Tweak& Catalogued(const char* id) {
        const Tweak* t = Catalog::ById(id);
        EXPECT_NE(t, nullptr) << id;
        return *t;
    }

    // Replaces the creation of restore points for as long as the fixture lives. It counts the
    // requests and returns restoreAnswer_ as it is at that moment, so a test can set the answer
    // any time before the run. A text stands for a failure and is the reason shown to the user.
    ApplyWork::ScopedRestorePoints restore_{[this]() -> std::optional<std::string> {
        ++restorePoints_;
        return restoreAnswer_;
    }};
    std::vector<Toasted> toasts_;
    std::vector<Asked> confirms_;
    int restorePoints_ = 0;
    std::optional<std::string> restoreAnswer_;
};

TEST_F(ApplyFlowTest, TwoEmptyListsOnlyToastThatNothingIsPending) {
    Progress strip;
    int done = 0;
    Apply::Run(
        strip, {}, {}, "Optimización manual", ServicesOfTheWindow(), [&] { ++done; }, true);
    // Checked without processing any events: with nothing to do, the toast comes within the call
    // itself.
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].message, "No hay cambios pendientes.");
    EXPECT_EQ(toasts_[0].kind, "info");
    EXPECT_FALSE(toasts_[0].HasAction());
    // A confirmation could also arrive by a posted event, so a few rounds are processed before
    // claiming that there is none.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_FALSE(Asking()) << "nothing to confirm";
    EXPECT_EQ(done, 0);
}

// Checks the whole refusal path: the confirmation appears, is cancelled, and leaves no progress
// strip, no applied id and no toast. The done callback stays silent too, so a caller must not
// count on it to learn that the user said no.
TEST_F(ApplyFlowTest, DecliningChangesNothingAndNeverCallsDone) {
    Progress strip;
    int done = 0;
    Apply::Run(
        strip, {&Catalogued(kDvrTweak)}, {}, "Optimización manual", ServicesOfTheWindow(), [&] { ++done; }, true);
    Answer(false);
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_EQ(confirms_[0].title, "Optimización manual: 1 cambios");
    EXPECT_EQ(confirms_[0].ok, "Aplicar");
    EXPECT_FALSE(confirms_[0].danger);
    EXPECT_EQ(confirms_[0].cancel, "Cancelar");
    EXPECT_EQ(confirms_[0].width, 680);
    // Gives a run that was wrongly started the chance to show itself. Without these rounds the
    // checks below could pass simply because nothing had happened yet.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(strip.isHidden());
    EXPECT_TRUE(State::AppliedIds().empty());
    EXPECT_TRUE(toasts_.empty());
}

TEST_F(ApplyFlowTest, AConfirmedRunAppliesShowsTheSummaryAndOffersTheTryOut) {
    // Not elevated: a gate asked would show its question instead of applying.
    admin_ = false;
    // The label of the try-out button quotes this number, so the test fixes it instead of relying
    // on the default.
    App::SetPref("trial_minutes", 30);
    Progress strip;
    int done = 0;
    Apply::Run(
        strip, {&Catalogued(kDvrTweak)}, {}, "Optimización manual", ServicesOfTheWindow(), [&] { ++done; }, true);
    Answer(true);
    // The run finishes after Apply::Run has returned, so the events must keep turning until the
    // callback comes.
    ASSERT_TRUE(testing::WaitUntil([&] { return done == 1; }));
    EXPECT_EQ(confirms_.size(), 1u) << "a per-user tweak needs no gate";
    EXPECT_EQ(restorePoints_, 0);
    EXPECT_TRUE(strip.isHidden());
    // The strip goes back to its idle state: hidden, without a cancel button and without a source
    // that could still be cancelled.
    EXPECT_TRUE(strip.CancelButton->isHidden());
    EXPECT_FALSE(strip.Source.has_value());
    EXPECT_EQ(State::AppliedIds(), std::vector<std::string>{kDvrTweak});
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].message, "1 correctos.");
    EXPECT_EQ(toasts_[0].kind, "ok");
    ASSERT_TRUE(toasts_[0].HasAction());
    EXPECT_EQ(toasts_[0].ActionLabel(), "Probar 30 min y deshacer si va peor");

    Click(toasts_[0].card->ActionButton());
    ASSERT_TRUE(testing::WaitUntil([&] { return toasts_.size() == 2u; }));
    EXPECT_EQ(toasts_[1].message.toStdString(), ApplyWork::kTrialStarted);
    const std::optional<JsonValue> trial = Engine::CurrentTrial();
    ASSERT_TRUE(trial);
    // The trial must be tied to the newest entry of the history, which is the run just made;
    // otherwise the try-out would concern some other batch.
    EXPECT_EQ((*trial)["batch_id"], Engine::History().back()["id"]);
    App::SetPref("trial_minutes", ApplyWork::kDefaultTrialMinutes);
}

// The flag alone is enough to ask for a restore point, even for a tweak whose risk level is
// "Seguro": the confirmation turns dangerous and its button names the point. When the point cannot
// be created, nothing is applied and the history stays empty, but the run still counts as
// finished. Done is called here, unlike after a refusal.
TEST_F(ApplyFlowTest, ARestorePointFlagAsksForThePointTheGateAndReportsItsFailure) {
    // A copy, so that the flag does not end up in the catalogue's own entry.
    Tweak flagged = Catalogued(kDvrTweak);
    flagged.RestorePoint = true;
    ASSERT_EQ(flagged.RiskLevel(), "Seguro");
    restoreAnswer_ = "Windows no pudo completar la operación.";
    Progress strip;
    int done = 0;
    Apply::Run(
        strip, {&flagged}, {}, "Asistente: juegos · alto", ServicesOfTheWindow(), [&] { ++done; }, true);
    Answer(true);
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_EQ(confirms_[0].ok, "Crear punto y aplicar");
    EXPECT_TRUE(confirms_[0].danger);
    ASSERT_TRUE(testing::WaitUntil([&] { return done == 1; }));
    EXPECT_EQ(restorePoints_, 1) << "elevated, the gate ran the run";
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].message,
              "No se aplicaron los ajustes de riesgo alto: Windows no pudo completar la operación.");
    EXPECT_EQ(toasts_[0].kind, "bad");
    EXPECT_FALSE(toasts_[0].HasAction());
    EXPECT_TRUE(strip.isHidden());
    EXPECT_TRUE(State::AppliedIds().empty());
    EXPECT_TRUE(Engine::History().empty());
}

// A tweak of high risk needs elevation, so a run that is not elevated shows two questions: first
// its own confirmation, then the gate's. Refusing the second ends the run like a refusal of the
// first, without calling done.
TEST_F(ApplyFlowTest, AGateThatDoesNotRunTheActionEndsTheRunWithoutDone) {
    admin_ = false;
    Tweak risky = Catalogued(kDvrTweak);
    risky.Risk = "Riesgoso";
    Progress strip;
    int done = 0;
    Apply::Run(
        strip, {&risky}, {}, "Optimización manual", ServicesOfTheWindow(), [&] { ++done; }, true);
    Answer(true);
    // The gate asks for the restart, naming the run; declined, nothing runs.
    Answer(false);
    ASSERT_EQ(confirms_.size(), 2u);
    EXPECT_EQ(confirms_[1].title, "Se necesitan permisos de administrador");
    EXPECT_EQ(confirms_[1].body, AdminGate::QuestionBody("Optimización manual"));
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_EQ(done, 0);
    // The gate comes before the restore point, so a refused gate must not leave a point behind.
    EXPECT_EQ(restorePoints_, 0);
    EXPECT_TRUE(strip.isHidden());
}

TEST_F(ApplyFlowTest, RiskColors) {
    const std::pair<const char*, QColor> cases[] = {{"Riesgoso", Th::Bad}, {"Avanzado", Th::Warn}, {"Alto", Th::Warn},
                                                    {"Medio", Th::Warn},   {"Bajo", Th::Good},     {"", Th::Good}};
    // The section and profile stay harmless on purpose, so the colour can come only from the risk
    // name. The empty name shows what a tweak without a stated risk gets.
    for (const auto& [risk, color] : cases) {
        Tweak t;
        t.Profile = "basic";
        t.Sec = "sistema";
        t.Risk = risk;
        EXPECT_EQ(Apply::RiskColor(t), color) << risk;
    }
}

// A per-user tweak with `ops` registry writes (so Describe gives that many lines).
Tweak Writes(const std::string& id, int ops, std::string restart = "") {
    // The value names V0, V1 and so on keep the writes distinct. All of them go to HKCU, so
    // nothing in them calls for elevation, and a test that expects the administrator badge must
    // raise the risk itself. Apply and revert share one list because the tests read only the
    // description and never run it.
    Tweak t;
    t.Id = id;
    t.Sec = "sistema";
    t.Profile = "basic";
    t.Title = "Ajuste " + id;
    t.Restart = std::move(restart);
    JsonValue list = JsonValue::array();
    for (int i = 0; i < ops; ++i)
        list.push_back(JsonValue{{"k", "reg_set"},
                                 {"hive", "HKCU"},
                                 {"path", "Software\\Prueba"},
                                 {"name", "V" + std::to_string(i)},
                                 {"type", "DWORD"},
                                 {"value", 1}});
    t.Apply = ToOperations(list);
    t.Revert = ToOperations(list);
    return t;
}

// 70 tweaks go on and 5 go off, 75 in all, and 60 get a card, which leaves 15 for the closing
// line. The first tweak has 8 writes, of which 5 are listed and 3 are counted.
TEST_F(ApplyFlowTest, ThePreviewShowsSixtyCardsFiveLinesEachAndItsBadges) {
    std::vector<Tweak> tweaks;
    tweaks.reserve(75);
    tweaks.push_back(Writes("ocho", 8, "reboot"));
    for (int i = 1; i < 75; ++i) tweaks.push_back(Writes("t" + std::to_string(i), 1));
    Apply::TweakList enable, disable;
    // The lists hold pointers into the vector, so they are filled only once it is complete. Adding
    // a tweak after this could move the elements and leave the pointers dangling.
    for (int i = 0; i < 75; ++i) (i < 70 ? enable : disable).push_back(&tweaks[static_cast<std::size_t>(i)]);

    // The preview has no parent here, so the test has to own it.
    std::unique_ptr<QWidget> preview(Apply::Preview(enable, disable));
    EXPECT_EQ(preview->findChildren<QWidget*>("applyPreviewCard").size(), 60);
    auto* more = preview->findChild<TextBlock*>("applyPreviewMore");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text(), "… y 15 cambios más.");

    QWidget* first = preview->findChildren<QWidget*>("applyPreviewCard").front();
    EXPECT_EQ(first->findChildren<TextBlock*>("applyPreviewLine").size(), 5);
    auto* moreLines = first->findChild<TextBlock*>("applyPreviewMoreLines");
    ASSERT_TRUE(moreLines);
    EXPECT_EQ(moreLines->text(), "… y 3 acciones más");
    EXPECT_EQ(first->findChild<TextBlock*>("applyPreviewTitle")->text(), "Activar: Ajuste ocho");
    EXPECT_TRUE(Texts(first).contains("Reinicio"));

    const QStringList badges = Texts(preview->findChild<QWidget*>("applyPreviewBadges"));
    // One tweak out of 75 asks for a reboot, and that is enough for the restart badge of the whole
    // batch.
    EXPECT_EQ(badges,
              (QStringList{"70 se activan", "5 se desactivan", "Sin permisos especiales", "Requiere reiniciar"}));
    EXPECT_FALSE(preview->findChild<TextBlock*>("applyPreviewRisk"));
    EXPECT_FALSE(preview->findChild<TextBlock*>("applyPreviewBreaks"));

    // Only switching on: no "se desactivan"; a session tweak; the warnings.
    Tweak session = Writes("s", 1, "session");
    Tweak risky = Writes("r", 1);
    risky.Risk = "Riesgoso";
    // "Xbox" is in both tweaks, but the warning must name it once. The names follow the order of
    // the tweaks: "Xbox" from the first, then "Game Bar" from the second.
    risky.Breaks = {"Xbox", "Game Bar"};
    session.Breaks = {"Xbox"};
    std::unique_ptr<QWidget> small(Apply::Preview({&session, &risky}, {}));
    // The writes are per user, so the administrator badge comes from the risk of the second tweak.
    // With nothing to switch off, that badge is left out rather than shown with a zero.
    EXPECT_EQ(Texts(small->findChild<QWidget*>("applyPreviewBadges")),
              (QStringList{"2 se activan", "Pide administrador", "Requiere cerrar sesión"}));
    EXPECT_EQ(small->findChild<TextBlock*>("applyPreviewBreaks")->text(), "Dejará de funcionar: Xbox, Game Bar.");
    EXPECT_EQ(small->findChild<TextBlock*>("applyPreviewRisk")->text(),
              "1 ajuste(s) de riesgo alto: antes se creará un punto de restauración de Windows.");
    EXPECT_EQ(small->findChild<QWidget*>("applyPreviewMore"), nullptr);
}

// ---- The page's rules ----

TEST(TweakRulesTest, StateBadgeTakesTheFirstRuleThatApplies) {
    // The machine started at 1000. A result from 2000 is later, so its restart is still owed; one
    // from 900 is earlier, so the restart has already happened and the badge is the plain
    // "Aplicado".
    const double boot = 1000;
    // The rows: in progress, mark (-1 none, 0 off, 1 on), applied, last result.
    struct Case {
        bool inProgress;
        int mark;
        bool applied;
        const char* status;  // "" for no last result
        const char* action;
        const char* restart;
        double when;
        QString text;
        QColor color;
        QString icon;
    };
    // The first rows conflict on purpose, to fix the order of the rules: a run in progress wins
    // over a mark, a mark over a failure, and a failure over being applied. A pending restart also
    // wins over a partial result, so "Aplicado en parte" appears only in the row without one. A
    // successful apply on a tweak that is no longer applied reads "Disponible", because the
    // applied state decides and not the last result.
    const std::vector<Case> cases = {
        {true, 1, true, "failed", "apply", "", 2000, "Aplicando…", Th::Accent, "refresh-cw"},
        {false, 1, false, "failed", "apply", "", 2000, "Pendiente de activar", Th::Accent, ""},
        {false, 0, true, "", "", "", 0, "Pendiente de desactivar", Th::Accent, ""},
        {false, -1, true, "failed", "apply", "", 2000, "Falló: no se activó", Th::Bad, "circle-x"},
        {false, -1, false, "failed", "revert", "", 2000, "Falló: no se desactivó", Th::Bad, "circle-x"},
        {false, -1, false, "partial", "revert", "", 2000, "Restaurado", Th::Text2, "rotate-ccw"},
        {false, -1, false, "ok", "apply", "", 2000, "Disponible", Th::Muted, ""},
        {false, -1, false, "", "", "", 0, "Disponible", Th::Muted, ""},
        {false, -1, true, "ok", "apply", "reboot", 2000, "Aplicado · requiere reiniciar", Th::Warn, "refresh-cw"},
        {false, -1, true, "partial", "apply", "reboot", 2000, "Aplicado · requiere reiniciar", Th::Warn, "refresh-cw"},
        {false, -1, true, "ok", "apply", "reboot", 900, "Aplicado", Th::Good, "check"},
        {false, -1, true, "partial", "apply", "", 2000, "Aplicado en parte", Th::Warn, ""},
        {false, -1, true, "ok", "revert", "", 2000, "Aplicado", Th::Good, "check"},
        {false, -1, true, "", "", "", 0, "Aplicado", Th::Good, "check"},
    };
    for (const Case& c : cases) {
        TweakRules::BadgeInputs in;
        in.inProgress = c.inProgress;
        // -1 leaves the mark unset, which differs from false: false means that the user wants the
        // tweak off.
        if (c.mark >= 0) in.mark = c.mark == 1;
        in.applied = c.applied;
        // Without a status there is no last result at all, rather than one with empty fields.
        if (*c.status) in.last = LastResult{c.status, c.action, c.restart, c.when};
        in.bootUnix = boot;
        const TweakRules::Badge b = TweakRules::StateBadge(in);
        EXPECT_EQ(b.Text, c.text);
        EXPECT_EQ(b.Color, c.color) << c.text.toStdString();
        EXPECT_EQ(b.Icon, c.icon) << c.text.toStdString();
    }
}

TEST(TweakRulesTest, RiskGroupsVisibilityAndTheSearchFolding) {
    struct Case {
        std::string risk;
        std::string profile;
        std::string sec;
        std::string group;
    };
    // The group does not come from the risk name alone: a tweak without one is low in the basic
    // profile but high in the "high" profile.
    const Case cases[] = {{"", "basic", "sistema", "low"},          {"Bajo", "basic", "sistema", "low"},
                          {"Medio", "basic", "sistema", "medium"},  {"", "high", "sistema", "high"},
                          {"Riesgoso", "basic", "sistema", "high"}, {"Alto", "basic", "latencia", "high"}};
    for (const Case& c : cases) {
        Tweak t;
        t.Risk = c.risk;
        t.Profile = c.profile;
        t.Sec = c.sec;
        EXPECT_EQ(TweakRules::RiskGroup(t), c.group) << c.risk << "/" << c.profile;
        EXPECT_TRUE(TweakRules::Visible(t, "all", false));
        EXPECT_TRUE(TweakRules::Visible(t, c.group, false));
        // Picks a filter that is certainly not the tweak's own group: "high" for a low one, "low"
        // for the rest.
        EXPECT_FALSE(TweakRules::Visible(t, c.group == "low" ? "high" : "low", false));
        // With the last argument set, only the tweak from "latencia" stays visible, even under the
        // "all" filter.
        EXPECT_EQ(TweakRules::Visible(t, "all", true), c.sec == "latencia");
    }
    // Folding drops the case and the accents, and also turns ñ into n. The query and the searched
    // text must both go through it or they would not meet.
    EXPECT_EQ(TweakRules::Normalize("Análisis de la SEÑAL"), "analisis de la senal");
    Tweak t;
    t.Title = "Desactivar Game DVR";
    t.Breaks = {"Grabación de clips"};
    // The word is not in the title but in the list of what stops working, so that list has to be
    // searched too.
    EXPECT_TRUE(TweakRules::SearchText(t).contains(TweakRules::Normalize("GRABACION")));
}

TEST(TweakRulesTest, PresetMarksOnlyWhatIsMissingAndDefaultOnlyWhatIsApplied) {
    auto make = [](const char* id, const char* sec, bool manual = false) {
        Tweak t;
        t.Id = id;
        t.Sec = sec;
        t.Manual = manual;
        return t;
    };
    // c, d and e are there to be refused: two by their section and one because it is manual. f and
    // g are ordinary but outside the preset.
    const std::vector<Tweak> tweaks = {
        make("a", "rendimiento"),   make("b", "latencia"), make("c", "personalizacion"), make("d", "riesgo"),
        make("e", "sistema", true), make("f", "sistema"),  make("g", "sistema")};
    const TweakRules::IdSet preset = {"a", "b", "c", "d", "e"};
    using Marks = std::vector<std::pair<std::string, bool>>;
    // From the preset a to e, b is dropped because it is already applied and c, d and e because
    // they are excluded, which leaves a. f is applied but not in the preset, and a preset that
    // switches things on does not take it off.
    EXPECT_EQ(TweakRules::PresetMarks("optimal", tweaks, preset, {"b", "f"}, {}), (Marks{{"a", true}}));
    EXPECT_EQ(TweakRules::PresetMarks("maximum", tweaks, preset, {}, {}), (Marks{{"a", true}, {"b", true}}));
    // "default": applied tweaks go off, but only those the state document holds now.
    EXPECT_EQ(TweakRules::PresetMarks("default", tweaks, {}, {"a", "c", "d", "e", "f", "g"}, {"a", "c", "d", "e", "f"}),
              (Marks{{"a", false}, {"f", false}}));
    EXPECT_TRUE(TweakRules::PresetMarks("default", tweaks, {}, {}, {}).empty());

    // A mark is kept only while the wanted state differs from the applied one. Going back to the
    // applied state removes the mark instead of storing true, so the size is the number of real
    // changes and the button's count stays right.
    TweakRules::Marks marks;
    TweakRules::Toggle(marks, "x", false, true);  // an applied tweak switched off
    EXPECT_EQ(marks.Get("x"), false);
    EXPECT_EQ(TweakRules::ApplyButtonText(marks.Size()), "Aplicar 1 cambios");
    TweakRules::Toggle(marks, "x", true, true);  // and back on
    EXPECT_TRUE(marks.Empty());
    EXPECT_EQ(TweakRules::ApplyButtonText(marks.Size()), "Aplicar cambios");
}

// ---- The page ----

class TweaksPageTest : public ApplyFlowTest {
protected:
    void SetUp() override {
        ApplyFlowTest::SetUp();
        // Game DVR left on, so the tweak that switches it off is not in force.
        ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kGameConfig, "GameDVR_Enabled", RegKind::Dword, 1));
    }

    // The program's window on its tweaks page, with the pre-check done.
    void OpenThePage() {
        // Waiting for the pre-check matters because it decides which tweaks count as applied;
        // before it ends, badges and switches may still change. A test that needs another machine
        // state must write it before calling this.
        MainWindow& window = Window();
        window.Navigate(QStringLiteral("tweaks"));
        page_ = dynamic_cast<TweaksPage*>(window.Current);
        ASSERT_NE(page_, nullptr);
        ASSERT_TRUE(testing::WaitUntil([&] { return page_->PreCheckDone(); }));
    }

    // Looks the row up anew on each call, so it can be used again after the list has changed. The
    // replies in brackets make a failed comparison tell a missing row from a missing badge.
    QString BadgeOf(const std::string& id) {
        QWidget* row = page_->RowOf(id);
        if (!row) return "(sin fila)";
        QWidget* badge = row->findChild<QWidget*>("stateBadge");
        return badge ? badge->property("badgeText").toString() : "(sin insignia)";
    }
    // Returns null with a recorded failure if the row or its switch is missing, so a caller that
    // uses the pointer directly should assert it first.
    Switch* SwitchOf(const std::string& id) {
        QWidget* row = page_->RowOf(id);
        auto* found = row ? row->findChild<Switch*>("tweakSwitch") : nullptr;
        EXPECT_TRUE(found) << "no switch for " << id;
        return found;
    }
    // The paragraph shown in place of rows ("" when there is none).
    QString EmptyText() {
        for (TextBlock* t : page_->RowList()->findChildren<TextBlock*>("tweakEmpty"))
            if (!(t->testAttribute(Qt::WA_WState_ExplicitShowHide) && t->isHidden())) return t->text();
        return {};
    }
    // The ids of the rows now listed, in their order on the page, so they reflect the section, the
    // search and the filters in use.
    std::vector<std::string> RowIds() {
        std::vector<std::string> ids;
        for (QWidget* w : page_->Rows()) ids.push_back(w->property("tweakId").toString().toStdString());
        return ids;
    }

    TweaksPage* page_ = nullptr;
};

// Follows one tweak through its whole life: a click sets a mark, the mark enables the apply
// button, the confirmed run writes the registry, and the page then drops the mark and updates the
// badge. The undo in the details goes through the same apply flow with its own confirmation and
// ends at "Restaurado", not "Disponible", because the last result is a revert.
TEST_F(TweaksPageTest, SwitchingATweakOnAndApplyingChangesTheMachineAndTheBadgeAndUndoRevertsIt) {
    OpenThePage();
    EXPECT_EQ(page_->Heading()->text(), "Rendimiento");
    EXPECT_EQ(BadgeOf(kDvrTweak), "Disponible");
    Switch* toggle = SwitchOf(kDvrTweak);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->Checked());
    EXPECT_FALSE(page_->ApplyButton()->isEnabled());

    Click(toggle);
    EXPECT_EQ(page_->PendingMarks().Get(kDvrTweak), true);
    EXPECT_TRUE(page_->ApplyButton()->isEnabled());
    EXPECT_EQ(page_->ApplyButton()->LabelText(), "Aplicar 1 cambios");

    Click(page_->ApplyButton());
    Answer(true);
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_EQ(confirms_[0].title, "Optimización manual: 1 cambios");
    // The page's applied set and the toast need not change at the same moment, so the wait covers
    // both before either is checked.
    ASSERT_TRUE(testing::WaitUntil([&] { return page_->Applied().contains(kDvrTweak) && toasts_.size() == 1u; }));
    EXPECT_EQ(toasts_[0].message, "1 correctos.");
    ASSERT_TRUE(toasts_[0].HasAction()) << "the page offers the try-out";
    const auto dvr = Reg::Get(Hive::CurrentUser, kGameConfig, "GameDVR_Enabled");
    ASSERT_TRUE(dvr);
    // A DWORD is read back as a 64-bit integer; asking the variant for another type would throw.
    EXPECT_EQ(std::get<std::int64_t>(*dvr), 0);
    EXPECT_TRUE(page_->PendingMarks().Empty());
    ASSERT_TRUE(testing::WaitUntil([&] { return BadgeOf(kDvrTweak) == "Aplicado"; }))
        << BadgeOf(kDvrTweak).toStdString();
    EXPECT_TRUE(SwitchOf(kDvrTweak)->Checked());
    EXPECT_EQ(page_->ApplyButton()->LabelText(), "Aplicar cambios");

    // "Deshacer este ajuste" in the details.
    auto* details = page_->RowOf(kDvrTweak)->findChild<LazyExpander*>("tweakDetails");
    ASSERT_TRUE(details);
    // The header must be opened before the content is read, since the texts and the undo button
    // are looked for inside it.
    Click(details->HeaderArea());
    ASSERT_TRUE(details->IsOpen());
    const QStringList detailTexts = Texts(details->Content());
    EXPECT_TRUE(detailTexts.contains("Qué cambia"));
    EXPECT_TRUE(detailTexts.contains("Requisitos"));
    EXPECT_TRUE(detailTexts.contains("Ninguno especial."));
    EXPECT_TRUE(
        detailTexts.contains("Grabación de clips y capturas de la Game Bar. "
                             "Si grabas o transmites con la Game Bar, déjalo como está."));
    Click(details->Content()->findChild<Btn*>("tweakUndo"));
    Answer(true);
    ASSERT_EQ(confirms_.size(), 2u);
    EXPECT_EQ(confirms_[1].title, "Deshacer: Desactivar Game DVR: 1 cambios");
    ASSERT_TRUE(testing::WaitUntil([&] { return !page_->Applied().contains(kDvrTweak) && toasts_.size() == 2u; }));
    EXPECT_FALSE(toasts_[1].HasAction()) << "no try-out for an undo";
    ASSERT_TRUE(testing::WaitUntil([&] { return BadgeOf(kDvrTweak) == "Restaurado"; }))
        << BadgeOf(kDvrTweak).toStdString();
    EXPECT_FALSE(SwitchOf(kDvrTweak)->Checked());
    EXPECT_TRUE(State::AppliedIds().empty());
}

// Pressing apply marks the rows as in progress before the user has answered. After a refusal those
// marks must go, or the row would read "Aplicando…" for good, while the user's own pending mark
// has to stay so that the run can be tried again.
TEST_F(TweaksPageTest, ApplyingShowsApplyingOnlyForARunUnderWay) {
    OpenThePage();
    Click(SwitchOf(kDvrTweak));
    Click(page_->ApplyButton());
    Answer(false);
    // The 400 ms timer drops the in-progress marks of a run that never started.
    ASSERT_TRUE(testing::WaitUntil([&] { return BadgeOf(kDvrTweak) == "Pendiente de activar"; }))
        << BadgeOf(kDvrTweak).toStdString();
    EXPECT_EQ(page_->PendingMarks().Get(kDvrTweak), true) << "marks survive a declined run";
}

TEST_F(TweaksPageTest, ATweakInForceCountsAsAppliedUntilThePageIsShownAgainAndCanBeSwitchedOff) {
    // The value is already 0 before the page opens, so the pre-check finds the tweak in force
    // although the state document has no record of it.
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kGameConfig, "GameDVR_Enabled", RegKind::Dword, 0));
    OpenThePage();
    EXPECT_TRUE(page_->Applied().contains(kDvrTweak));
    EXPECT_EQ(BadgeOf(kDvrTweak), "Aplicado");
    EXPECT_TRUE(SwitchOf(kDvrTweak)->Checked());

    // Switching it off runs its revert through the apply flow.
    Click(SwitchOf(kDvrTweak));
    // The tweak counts as applied, so the click leaves a mark of false, a request to revert,
    // instead of removing a mark.
    EXPECT_EQ(page_->PendingMarks().Get(kDvrTweak), false);
    Click(page_->ApplyButton());
    Answer(true);
    ASSERT_TRUE(testing::WaitUntil([&] { return toasts_.size() == 1u; }));
    EXPECT_EQ(toasts_[0].kind, "ok") << toasts_[0].message.toStdString();
    EXPECT_EQ(Engine::LastResults()[kDvrTweak].Action, "revert");

    // The revert changed the value, so it is set to 0 again. The tweak is then in force on the
    // machine once more, and its absence below can come only from what showing the page counts.
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kGameConfig, "GameDVR_Enabled", RegKind::Dword, 0));
    page_->OnShow();  // only the state document's applied ids count now
    EXPECT_FALSE(page_->Applied().contains(kDvrTweak));
}

TEST_F(TweaksPageTest, SearchFindsEverySectionUnderTheFiltersAndQuotesTheText) {
    OpenThePage();
    page_->SearchBox()->setText("GRABACIÓN");
    // The heading quotes the text as it was typed; the folding serves only the comparison.
    EXPECT_EQ(page_->Heading()->text(), "Resultados de «GRABACIÓN»");
    const std::vector<std::string> all = RowIds();
    ASSERT_FALSE(all.empty());
    std::set<std::string> sections;
    for (const std::string& id : all) {
        const Tweak* t = Catalog::ById(id);
        ASSERT_TRUE(t);
        EXPECT_TRUE(TweakRules::SearchText(*t).contains("grabacion")) << id;
        sections.insert(t->Sec);
    }
    EXPECT_EQ(page_->SubHeading()->text(), QStringLiteral("%1 ajustes").arg(all.size()));

    auto* risk = page_->View()->findChild<QComboBox*>("tweakRiskFilter");
    ASSERT_TRUE(risk);
    // Changing the index filters the results already shown, so the rows can be read straight away.
    // The filter stays on for the next search, which finds nothing in any case.
    risk->setCurrentIndex(1);  // "low"
    for (const std::string& id : RowIds()) EXPECT_EQ(TweakRules::RiskGroup(*Catalog::ById(id)), "low") << id;
    EXPECT_LE(RowIds().size(), all.size());

    page_->SearchBox()->setText("zzzz no existe");
    EXPECT_TRUE(RowIds().empty());
    EXPECT_EQ(EmptyText(), "Sin resultados.");
}

TEST_F(TweaksPageTest, TheAppliedSectionIsListedWhenEmptyAndFocusMovesToATweak) {
    OpenThePage();
    // A fresh machine may already meet some tweaks, and the pre-check counts those as applied.
    // Showing the page again goes back to the state document, which is empty here.
    page_->OnShow();  // drops what the pre-check found: nothing is applied
    ASSERT_TRUE(page_->Applied().empty());
    QWidget* appliedEntry = nullptr;
    for (QWidget* e : page_->SectionEntries())
        if (e->property("sectionId").toString() == "applied") appliedEntry = e;
    ASSERT_TRUE(appliedEntry);
    Click(appliedEntry);
    ASSERT_TRUE(testing::WaitUntil([&] { return page_->CurrentSection() == "applied"; }));
    EXPECT_EQ(EmptyText(), "Todavía no aplicaste ajustes con KORVANE.");
    EXPECT_EQ(page_->SubHeading()->text(), "0 ajustes");

    // An unknown id must change nothing: neither the section nor the focused tweak.
    page_->Focus("no_existe");
    EXPECT_EQ(page_->CurrentSection(), "applied");
    EXPECT_FALSE(page_->FocusedId());

    // Here the tweak lies in another section, so the page has to move there first for the row to
    // exist; the accent border then marks it.
    page_->Focus("lat_nagle");
    EXPECT_EQ(page_->CurrentSection(), "latencia");
    EXPECT_EQ(page_->FocusedId(), std::optional<std::string>("lat_nagle"));
    auto* row = qobject_cast<Border*>(page_->RowOf("lat_nagle"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Stroke(), Th::Accent);
}

TEST_F(TweaksPageTest, AnAppliedRiskyTweakKeepsAnEnabledSwitchUnderTheSafeProfile) {
    const Tweak* risky = nullptr;
    const Tweak* advanced = nullptr;
    // The tweaks are picked by their level rather than by id, so the test does not depend on which
    // ones the catalogue holds, as long as there is one of each kind.
    for (const Tweak& t : Catalog::All()) {
        if (!risky && t.RiskLevel() == "Riesgoso") risky = &t;
        if (!advanced && t.RiskLevel() == "Avanzado" && t.Sec == "rendimiento") advanced = &t;
    }
    ASSERT_TRUE(risky && advanced);
    // Recorded before the page opens, so the risky tweak is already applied when its row is built.
    State::Update([&](JsonValue& d) { d[risky->Id] = true; });
    OpenThePage();
    page_->Focus(risky->Id);
    ASSERT_TRUE(SwitchOf(risky->Id));
    // The safe profile would normally block a tweak like this, but one that is already applied
    // must stay within reach, or the user could not switch it off.
    EXPECT_TRUE(SwitchOf(risky->Id)->isEnabled());
    EXPECT_FALSE(page_->RowOf(risky->Id)->findChild<TextBlock*>("tweakProfileNote"));

    page_->Focus(advanced->Id);
    ASSERT_TRUE(SwitchOf(advanced->Id));
    // The counterpart: this one is not recorded as applied, so the profile blocks its switch and
    // the note names the profile that would allow it.
    EXPECT_FALSE(SwitchOf(advanced->Id)->isEnabled());
    auto* note = page_->RowOf(advanced->Id)->findChild<TextBlock*>("tweakProfileNote");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "Activa el perfil «Avanzado» en Ajustes para usarlo.");
}

TEST_F(TweaksPageTest, PresetsMarkTheMissingTweaksAndDefaultWithNothingAppliedMarksNothing) {
    OpenThePage();
    // The state document is empty, so there is nothing to take off. The page answers with a toast
    // instead of doing nothing visible.
    page_->Preset("default");
    ASSERT_FALSE(toasts_.empty());
    EXPECT_EQ(toasts_.back().message, "Ya tienes todo lo de este preajuste.");
    EXPECT_TRUE(page_->PendingMarks().Empty());

    // How many tweaks get marked depends on the catalogue and on what the pre-check found, so the
    // test checks the rules for the marks and compares the texts with the page's own count.
    page_->Preset("optimal");
    ASSERT_FALSE(page_->PendingMarks().Empty());
    for (const auto& [id, on] : page_->PendingMarks().All()) {
        const Tweak* t = Catalog::ById(id);
        ASSERT_TRUE(t);
        EXPECT_TRUE(on);
        EXPECT_NE(t->Sec, "personalizacion");
        EXPECT_NE(t->Sec, "riesgo");
        EXPECT_FALSE(t->Manual);
    }
    EXPECT_EQ(
        toasts_.back().message,
        QStringLiteral("%1 cambios marcados. Revísalos y pulsa «Aplicar cambios».").arg(page_->PendingMarks().Size()));
    EXPECT_EQ(page_->ApplyButton()->LabelText(),
              QStringLiteral("Aplicar %1 cambios").arg(page_->PendingMarks().Size()));
    Click(page_->View()->findChild<Btn*>());  // harmless: the first button is "Óptimo" again
    EXPECT_FALSE(page_->PendingMarks().Empty());
}

// The look review: the page, a row's details and the preview, with the
// application's style sheet, saved under the gallery folder.
TEST_F(TweaksPageTest, RendersThePageItsDetailsAndThePreview) {
    // The style sheet applies to the whole application, which is why the end of the test clears it
    // again for the tests that follow.
    Th::ApplyResources(testing::App());
    // Without motion the pictures do not catch an animation half way.
    Th::ReduceMotion = true;
    OpenThePage();
    QApplication::processEvents();
    Save(*window_, "tweaks-page");

    page_->Focus(kDvrTweak);
    auto* details = page_->RowOf(kDvrTweak)->findChild<LazyExpander*>("tweakDetails");
    ASSERT_TRUE(details);
    Click(details->HeaderArea());
    Save(*window_, "tweaks-page-details");

    page_->SearchBox()->setText("red");
    QApplication::processEvents();
    Save(*window_, "tweaks-page-search");

    // Up to four tweaks to switch on, plus Game DVR to switch off, make the five changes that the
    // title below states by hand.
    std::vector<const Tweak*> enable;
    for (const Tweak& t : Catalog::All())
        if (t.Sec == "latencia" && enable.size() < 4) enable.push_back(&t);
    // Through the window's own confirmation card.
    ModalLayer* layer = window_->Layer();
    layer->ConfirmView("Optimización manual: 5 cambios", Apply::Preview(enable, {&Catalogued(kDvrTweak)}), "Aplicar",
                       false, "Cancelar", Apply::kConfirmWidth);
    Save(*window_, "apply-preview");
    layer->CloseLayer();
    testing::App().setStyleSheet(QString());
}

}  // namespace
}  // namespace kz::ui
