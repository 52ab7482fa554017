// The configuration-profiles page inside the program's own window on a fresh
// simulated machine, driven through its controls: saving the setup, the
// cards and their differences, the comparison, restoring (elevated and not),
// export and import through the page's file-picker seam, and deleting.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/apply_work.h"
#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/recommendations.h"
#include "core/games/game_profiles.h"
#include "core/profiles/config_profiles.h"
#include "core/storage/app_prefs.h"
#include "core/storage/json_file.h"
#include "core/storage/state.h"
#include "tests/engine/state_slots.h"
#include "tests/support/test_env.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/real_window_sim.h"
#include "ui/admin_gate.h"
#include "ui/btn.h"
#include "ui/modal_layer.h"
#include "ui/pages/optimization/profiles_page.h"
#include "ui/text_block.h"
#include "ui/theme.h"

#ifndef KZ_UI_GALLERY_DIR
// Used when the build gives no folder; being relative, it lands in the working directory.
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui {
namespace {

namespace fs = std::filesystem;
namespace CP = ConfigProfiles;
using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

// The title of the question asked when an action needs elevation; the test without it compares
// against this text.
const QString kGateTitle = QStringLiteral("Se necesitan permisos de administrador");

// Collects the texts in the order findChildren gives them; without a name every text block counts.
// A null root gives an empty list, so a missing panel shows up as a failed comparison and not as a
// crash.
QStringList Texts(QWidget* root, const QString& name = {}) {
    QStringList out;
    if (!root) return out;
    for (TextBlock* t : root->findChildren<TextBlock*>())
        if (name.isEmpty() || t->objectName() == name) out << t->text();
    return out;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The version and the date reappear in the card's info line. The mode is left at its default,
// which the cards show as "modo Normal".
ConfigProfile Stored(const std::string& name, const std::string& created, std::vector<std::string> tweaks = {}) {
    ConfigProfile p;
    p.Name = name;
    p.Created = created;
    p.AppVersion = "18.4.1";
    p.Tweaks = std::move(tweaks);
    return p;
}

// Registry and services as the tweaks see them; an added empty key is no change.
std::vector<std::string> Changes(const JsonValue& before, const JsonValue& after) {
    std::vector<std::string> out;
    // The difference comes as a JSON Patch: a list of operations, each with a path and, except for
    // removals, a value. The fallbacks keep an operation without a value from failing here.
    for (const JsonValue& op : JsonValue::diff(before, after)) {
        const std::string path = op.value("path", "");
        // Other parts of the simulated state may differ without counting as a change made by a
        // tweak.
        if (!path.starts_with("/registry/") && !path.starts_with("/services/")) continue;
        const JsonValue value = op.value("value", JsonValue());
        // Applying a tweak can create a key that reverting leaves behind empty. That is an "add"
        // whose value is {}, and it is passed over; an added key that holds something is kept.
        if (op.value("op", "") == "add" && value.is_object() && value.empty()) continue;
        out.push_back(op.dump());
    }
    return out;
}

// Each test starts without stored profiles or game profiles. Tests prepare files, tweaks and
// admin_ first and then call OpenPage(), because the page paints what it finds. Changes made
// behind its back show only after another OnShow() or a new visit.
class ProfilesPageSim : public testing::RealWindow {
protected:
    void SetUp() override {
        RealWindow::SetUp();
        // With an error code, removing a file that isn't there is no exception; that is the usual
        // case on a fresh machine.
        std::error_code ec;
        fs::remove(CP::FilePath(), ec);
        fs::remove(GameProfiles::FilePath(), ec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(CP::FilePath(), ec);
        fs::remove(GameProfiles::FilePath(), ec);
        RealWindow::TearDown();
    }

    // The page shown, its first paint in, and file pickers that answer from
    // `savePath_` / `openPath_` and note what they were asked.
    ProfilesPage* OpenPage() {
        Open();
        auto* page = Show<ProfilesPage>("profiles");
        if (!page) return nullptr;
        // The pickers read the two paths when they are called, so a test may set them after the
        // page is open. An empty optional stands for a cancelled dialog.
        page->SetFilePickers(
            [this](const QString& title, const QString& suggested) {
                asked_ << title + QStringLiteral(" | ") + suggested;
                return savePath_;
            },
            [this](const QString& title) {
                asked_ << title;
                return openPath_;
            });
        // An ASSERT can't be used in a function that returns a value, so an unsettled page is
        // noted as a failure and still returned.
        EXPECT_TRUE(Settled(page));
        return page;
    }
    // Both halves are needed: before the first paint nothing may be pending yet, and after it
    // another may be on its way.
    static bool Settled(ProfilesPage* page) {
        return WaitUntil([page] { return page->PaintsDone() > 0 && !page->PaintPending(); });
    }
    // Waits for the paint that follows an action.
    static bool Repainted(ProfilesPage* page, int before) {
        // The count has to be read before the action. Read afterwards it could already include the
        // awaited paint, and the wait would run out.
        return WaitUntil([page, before] { return page->PaintsDone() > before && !page->PaintPending(); });
    }
    static QWidget* CardOf(ProfilesPage* page, const std::string& name) {
        return page->ListPanel()->findChild<QWidget*>(QStringLiteral("profile:") + Q(name));
    }
    static QStringList CardNames(ProfilesPage* page) { return Texts(page->ListPanel(), "profileCardName"); }
    // Every step allows for null, so this can be polled while the list is being rebuilt and the
    // card is briefly gone. The fallback text can't be mistaken for a real badge.
    static QString BadgeOf(QWidget* card) {
        QWidget* badge = card ? card->findChild<QWidget*>("profileCardBadge") : nullptr;
        TextBlock* text = badge ? badge->findChild<TextBlock*>() : nullptr;
        return text ? text->text() : QStringLiteral("(sin insignia)");
    }
    // Goes through real key events, as a user would. Selecting and deleting first clears what an
    // earlier save that failed left in the box.
    void Type(ProfilesPage* page, const QString& text) {
        QLineEdit* box = page->NameBox();
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    // Looks through all toasts instead of at one position, for flows where the order of the
    // messages isn't fixed.
    bool ToastSeen(const QString& message, const QString& kind) const {
        for (const auto& t : Seen())
            if (t.message == message && t.kind == kind) return true;
        return false;
    }

    // Tweaks that "safe" may apply here and whose apply and revert leave the
    // machine as it was.
    std::vector<const Tweak*> CleanTweaks(std::size_t count) {
        std::vector<const Tweak*> out;
        for (const Tweak& t : Catalog::All()) {
            // Leaves out manual tweaks, those the "safe" level doesn't allow and those that don't
            // fit this machine.
            if (t.Manual || !ApplyWork::Allowed(t, "safe") || Recommendations::NotApplicable(t)) continue;
            const JsonValue before = machine_.State();
            // Tries the tweak for real, on and then off. One that fails to change in either
            // direction is no use to the tests, which need both.
            if (!Engine::Change(t, true).Changed() || !Engine::Change(t, false).Changed()) continue;
            if (Changes(before, machine_.State()).empty()) out.push_back(&t);
            // Stops at the wanted number. If the catalogue runs out first the list is shorter,
            // which is why the callers assert its size.
            if (out.size() == count) break;
        }
        // The trials went through the engine as real changes, so the state is reset after them.
        // Call this function before making the changes a test wants to keep.
        test::ForgetState();
        return out;
    }

    // Empty by default, so a test that sets no path sees a cancelled picker.
    std::optional<QString> savePath_;
    std::optional<QString> openPath_;
    QStringList asked_;
    test::TempDir dir_;
};

TEST_F(ProfilesPageSim, SaveRefusesABlankNameAndCutsALongOneToSixty) {
    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    EXPECT_EQ(Texts(page->ListPanel()), QStringList{"Todavía no guardaste ningún perfil."});

    // Spaces alone count as no name: the page warns and doesn't even create the file.
    Type(page, QStringLiteral("    "));
    Click(ButtonIn(view, "Guardar el estado actual"));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen()[0].message, "Escribe un nombre para el perfil.");
    EXPECT_EQ(Seen()[0].kind, "warn");
    EXPECT_FALSE(fs::exists(CP::FilePath()));

    // "Torneo " has 7 characters, so with 63 more the name has 70. The cut to 60 keeps the first
    // word and 53 of the x.
    const QString seventy = QStringLiteral("Torneo ") + QString(63, QLatin1Char('x'));
    Type(page, seventy);
    const int paints = page->PaintsDone();
    Click(ButtonIn(view, "Guardar el estado actual"));
    ASSERT_TRUE(ToastArrived(2));
    ASSERT_TRUE(Repainted(page, paints));
    const QString sixty = seventy.left(60);
    EXPECT_EQ(Seen()[1].message,
              QStringLiteral("Perfil «") + sixty + "» guardado: 0 ajustes, modo Normal y 0 perfiles de juego.");
    EXPECT_EQ(Seen()[1].kind, "ok");
    EXPECT_TRUE(page->NameBox()->text().isEmpty());
    EXPECT_EQ(CardNames(page), QStringList{sixty});
    // The file is checked as well as the card, so the name is seen to be cut before it is stored
    // and not just when shown.
    ASSERT_EQ(CP::List().size(), 1u);
    EXPECT_EQ(Q(CP::List()[0].Name), sixty);

    // The same name in another case replaces it: still one card.
    Type(page, sixty.toUpper());
    const int again = page->PaintsDone();
    // Return in the name box saves just as the button does. The new spelling replaces the old one.
    QTest::keyClick(page->NameBox(), Qt::Key_Return);
    ASSERT_TRUE(ToastArrived(3));
    ASSERT_TRUE(Repainted(page, again));
    EXPECT_EQ(CardNames(page), QStringList{sixty.toUpper()});
}

TEST_F(ProfilesPageSim, AListFileThatCannotBeRewrittenIsReportedAndKept) {
    // The file is good while the page opens, so there is a card to delete later; it is broken only
    // after that.
    ASSERT_TRUE(CP::SaveAll({Stored("Viejo", "2026-01-01 00:00")}));
    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Broken after the list was painted (another copy, a hand edit).
    const std::string broken = "[{\"roto\": ";
    test::WriteBytes(CP::FilePath(), broken);

    Type(page, QStringLiteral("Nuevo"));
    Click(ButtonIn(page->View(), "Guardar el estado actual"));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen()[0].message, "No se pudo guardar el perfil.");
    EXPECT_EQ(Seen()[0].kind, "bad");
    // After a failed save the name stays in the box for another try; a successful one clears it.
    EXPECT_EQ(page->NameBox()->text(), "Nuevo");

    Click(ButtonIn(CardOf(page, "Viejo"), "Eliminar"));
    ConfirmWithClick();
    ASSERT_TRUE(ToastArrived(2));
    EXPECT_EQ(Seen()[1].message, "No se pudo eliminar el perfil.");
    EXPECT_EQ(Seen()[1].kind, "bad");
    // Byte for byte the same: neither the failed save nor the failed delete emptied or rewrote a
    // file it couldn't read.
    EXPECT_EQ(test::ReadBytes(CP::FilePath()), broken);
}

TEST_F(ProfilesPageSim, CardsShowNewestFirstWithTheirBadgesAndDifferences) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    // The machine now has the first tweak on and the second off. The three profiles below are
    // measured against that.
    ASSERT_TRUE(Engine::Change(*tweaks[0], true).Changed());

    ConfigProfile same = Stored("Igual", "2026-03-01 10:00", {tweaks[0]->Id});
    same.Mode = "work";
    // Differs in both directions: its tweak is off here, and the one that is on here is missing
    // from it. It also carries an id and a mode the program doesn't know; such a mode is shown as
    // Normal.
    ConfigProfile other = Stored("Otro", "2026-05-01 09:30", {tweaks[1]->Id, "ya_no_existe"});
    other.Mode = "modo_que_ya_no_existe";
    ConfigProfile games = Stored("Con juegos", "2026-03-01 10:00", {tweaks[0]->Id});
    GameProfile g;
    g.Exe = "juego.exe";
    games.Games.push_back(g.ToJson());
    ASSERT_TRUE(CP::SaveAll({same, other, games}));

    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Newest first; the two of one minute keep their file order.
    EXPECT_EQ(CardNames(page), (QStringList{"Otro", "Igual", "Con juegos"}));
    // The first card says 2 ajustes because the count is of the stored ids, the unknown one
    // included.
    EXPECT_EQ(Texts(page->ListPanel(), "profileCardInfo"),
              (QStringList{"2026-05-01 09:30 · versión 18.4.1 · 2 ajustes · modo Normal · 0 juegos",
                           "2026-03-01 10:00 · versión 18.4.1 · 1 ajustes · modo Trabajo · 0 juegos",
                           "2026-03-01 10:00 · versión 18.4.1 · 1 ajustes · modo Normal · 1 juegos"}));
    EXPECT_EQ(BadgeOf(CardOf(page, "Otro")), "Distinto");
    EXPECT_EQ(BadgeOf(CardOf(page, "Igual")), "Igual que ahora");
    // One to turn on, one to turn off and one unknown for the first card. The other two match
    // although one has another mode and the other holds a game profile, so the comparison goes by
    // the tweaks alone.
    EXPECT_EQ(Texts(page->ListPanel(), "profileCardDiff"),
              (QStringList{"Diferencias: 1 por activar, 1 por desactivar · 1 ya no existen en esta versión",
                           "Coincide con tu estado actual", "Coincide con tu estado actual"}));
    // Nothing to restore in a profile that matches and holds no game profiles.
    EXPECT_TRUE(ButtonIn(CardOf(page, "Otro"), "Restaurar")->isEnabled());
    EXPECT_FALSE(ButtonIn(CardOf(page, "Igual"), "Restaurar")->isEnabled());
    // This one matches too, yet its game profile still gives it something to restore.
    EXPECT_TRUE(ButtonIn(CardOf(page, "Con juegos"), "Restaurar")->isEnabled());

    // A change elsewhere shows on the next visit.
    ASSERT_TRUE(Engine::Change(*tweaks[0], false).Changed());
    window_->Navigate("overview");
    // Read after leaving the page, so the wait below is for the paint that coming back causes.
    const int paints = page->PaintsDone();
    window_->Navigate("profiles");
    ASSERT_TRUE(Repainted(page, paints));
    EXPECT_EQ(BadgeOf(CardOf(page, "Igual")), "Distinto");

    // Restoring a matching profile with its games declined says so.
    ASSERT_TRUE(Engine::Change(*tweaks[0], true).Changed());
    const int more = page->PaintsDone();
    // Asks for the repaint directly, without leaving the page and returning.
    page->OnShow();
    ASSERT_TRUE(Repainted(page, more));
    Click(ButtonIn(CardOf(page, "Con juegos"), "Restaurar"));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().title, "Perfiles de juego");
    EXPECT_EQ(ShownConfirmation().body,
              "¿Restaurar también los 1 perfiles de juego guardados? Sustituyen a los actuales.");
    // Declines the game profiles only; the restore goes on to the settings. They already match, so
    // a message comes instead of the apply preview.
    CancelWithClick();
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen()[0].message, "Los ajustes ya coinciden con el perfil.");
    EXPECT_EQ(Seen()[0].kind, "info");
    EXPECT_TRUE(GameProfiles::Load().empty());
}

TEST_F(ProfilesPageSim, TheComparisonListsTheFirstFortyOfFiftyFive) {
    std::vector<std::string> ids;
    for (const Tweak& t : Catalog::All()) {
        // The wider "risky" level is used here because the test needs 55 tweaks that fit this
        // machine.
        if (t.Manual || !ApplyWork::Allowed(t, "risky") || Recommendations::NotApplicable(t)) continue;
        ids.push_back(t.Id);
        if (ids.size() == 55) break;
    }
    ASSERT_EQ(ids.size(), 55u);
    // A 56th id that the catalogue doesn't have; it must be reported apart and not raise the 55.
    ids.push_back("ya_no_existe");
    JsonValue prefs = App::Prefs();
    // Sets the same level the ids were picked with.
    prefs["risk_profile"] = "risky";
    App::SetPrefs(prefs);
    ASSERT_TRUE(CP::SaveAll({Stored("Muchos", "2026-01-01 00:00", ids)}));

    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Click(ButtonIn(CardOf(page, "Muchos"), "Comparar"));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().title, "Comparar con «Muchos»");
    EXPECT_EQ(ShownConfirmation().ok, "Cerrar");
    QWidget* card = window_->Layer()->Card();
    QWidget* body = card->findChild<QWidget*>("profileDiff");
    ASSERT_NE(body, nullptr);
    const QStringList texts = Texts(body);
    // The heading gives the full number even though the list under it stops at 40, so the user
    // still learns how many there are.
    EXPECT_TRUE(texts.contains("Se activarían (55)")) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains("1 ajustes del perfil no existen en esta versión y se ignoran."));
    EXPECT_FALSE(texts.contains("Tu equipo ya está igual que este perfil."));
    EXPECT_EQ(Texts(body, "profileDiffTweak").size(), 40);
    // The rows follow the order of the ids, so the first forty are the ones shown.
    EXPECT_EQ(Texts(body, "profileDiffTweak").front(), Q(Catalog::DisplayTitle(*Catalog::ById(ids[0]))));
    EXPECT_LE(card->width(), 700);
    CancelWithClick();
    // Comparing is only looking: closing it leaves nothing applied.
    EXPECT_TRUE(State::AppliedIds().empty());
}

TEST_F(ProfilesPageSim, RestoreElevatedPutsTheGamesBackAndRunsTheApplyFlow) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    ConfigProfile p = Stored("Torneo", "2026-01-01 00:00", {tweaks[0]->Id});
    GameProfile g;
    g.Exe = "torneo.exe";
    p.Games.push_back(g.ToJson());
    ASSERT_TRUE(CP::SaveAll({p}));
    // On here but not in the profile, so the restore has to turn this one off and the profile's
    // own on. That makes the 2 changes in the confirmation's title.
    ASSERT_TRUE(Engine::Change(*tweaks[1], true).Changed());

    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Click(ButtonIn(CardOf(page, "Torneo"), "Restaurar"));
    // The titles are gathered as they appear, because the order of the questions is itself
    // checked: game profiles first, then the preview of the settings.
    QStringList order;
    ASSERT_NE(WaitForConfirmation(), nullptr);
    order << ShownConfirmation().title;
    ConfirmWithClick();
    ASSERT_NE(WaitForConfirmation(), nullptr);
    order << ShownConfirmation().title;
    EXPECT_EQ(order, (QStringList{"Perfiles de juego", Q(ApplyWork::ConfirmTitle("Restaurar perfil «Torneo»", 2))}));
    ConfirmWithClick();
    // Equality and not just presence: the profile's tweak went on and the other one went off. The
    // work goes on after the click, so the result is waited for.
    ASSERT_TRUE(WaitUntil([&] { return State::AppliedIds() == std::vector<std::string>{tweaks[0]->Id}; }));
    ASSERT_TRUE(WaitUntil([&] { return ToastSeen("1 perfiles de juego restaurados.", "ok"); }));
    ASSERT_EQ(GameProfiles::Load().size(), 1u);
    EXPECT_EQ(GameProfiles::Load()[0].Exe, "torneo.exe");
    // The page repaints by itself when the restore is done; the test doesn't call OnShow() here.
    ASSERT_TRUE(WaitUntil([&] { return BadgeOf(CardOf(page, "Torneo")) == "Igual que ahora"; }));
    EXPECT_TRUE(NoFailureToast());
}

TEST_F(ProfilesPageSim, RestoreNotElevatedShowsOnlyTheGateAndChangesNothing) {
    const auto tweaks = CleanTweaks(1);
    ASSERT_EQ(tweaks.size(), 1u);
    ConfigProfile p = Stored("Torneo", "2026-01-01 00:00", {tweaks[0]->Id});
    GameProfile g;
    g.Exe = "torneo.exe";
    p.Games.push_back(g.ToJson());
    ASSERT_TRUE(CP::SaveAll({p}));
    // Set before the window opens, so the page never sees an elevated program.
    admin_ = false;

    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Click(ButtonIn(CardOf(page, "Torneo"), "Restaurar"));
    QStringList order;
    ASSERT_NE(WaitForConfirmation(), nullptr);
    order << ShownConfirmation().title;
    // Accepting the game profiles leads to the question about permissions and not to the preview
    // of the settings.
    ConfirmWithClick();
    ASSERT_NE(WaitForConfirmation(), nullptr);
    order << ShownConfirmation().title;
    EXPECT_EQ(ShownConfirmation().body, AdminGate::QuestionBody("Restaurar perfiles de juego"));
    CancelWithClick();
    EXPECT_EQ(order, (QStringList{"Perfiles de juego", kGateTitle}));
    // Nothing else asks afterwards, and nothing changed.
    QTest::qWait(0);
    EXPECT_FALSE(window_->Layer()->isVisible());
    EXPECT_TRUE(State::AppliedIds().empty());
    EXPECT_TRUE(GameProfiles::Load().empty());
    EXPECT_EQ(relaunches_, 0);

    // «No, solo los ajustes» still goes on to the settings.
    Click(ButtonIn(CardOf(page, "Torneo"), "Restaurar"));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    // Now the game profiles are declined, which needs no permission. The settings' preview opens
    // even without elevation, with 1 change since only the profile's tweak differs.
    CancelWithClick();
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().title, Q(ApplyWork::ConfirmTitle("Restaurar perfil «Torneo»", 1)));
    CancelWithClick();
}

TEST_F(ProfilesPageSim, ExportSuggestsTheNameAndWritesTheFile) {
    // The spaces and the # drop out, leaving "Miperfil2". The next name shows that accented
    // letters and ñ count as letters and stay, while the dash goes.
    EXPECT_EQ(ProfilesPage::ExportFileName("Mi perfil #2"), "KORVANE-perfil-Miperfil2.json");
    EXPECT_EQ(ProfilesPage::ExportFileName("Año—Ñu ü 3"), "KORVANE-perfil-AñoÑuü3.json");
    ASSERT_TRUE(CP::SaveAll({Stored("Mi perfil #2", "2026-01-01 00:00", {"a"})}));
    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);

    // Cancelled: nothing.
    Click(ButtonIn(CardOf(page, "Mi perfil #2"), "Exportar…"));
    // The picker gets the dialog's title and the suggested name. It answered with no path, so
    // neither a file nor a message follows.
    EXPECT_EQ(asked_, QStringList{"Exportar perfil | KORVANE-perfil-Miperfil2.json"});
    EXPECT_TRUE(Seen().empty());

    // The accent in the name also checks that the path survives the change from QString to a file
    // path.
    const fs::path file = dir_.path() / "mío.json";
    savePath_ = QString::fromStdString((dir_.path() / "mío.json").string());
    Click(ButtonIn(CardOf(page, "Mi perfil #2"), "Exportar…"));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen()[0].message, "Perfil exportado: mío.json");
    EXPECT_EQ(Seen()[0].kind, "ok");
    const auto back = JsonFile::Parse(test::ReadBytes(file));
    ASSERT_TRUE(back);
    // Reads the exported file back and compares whole profiles, so a field lost on the way would
    // show.
    EXPECT_EQ(ConfigProfile::FromJson(&*back), CP::List()[0]);

    // The folder doesn't exist, and exporting doesn't create it, so the write fails.
    savePath_ = QString::fromStdString((dir_.path() / "no-hay" / "x.json").string());
    Click(ButtonIn(CardOf(page, "Mi perfil #2"), "Exportar…"));
    ASSERT_TRUE(ToastArrived(2));
    EXPECT_EQ(Seen()[1].message, "No se pudo exportar: no se pudo escribir el archivo.");
    EXPECT_EQ(Seen()[1].kind, "bad");
}

TEST_F(ProfilesPageSim, ImportAddsAGoodFileAndABadOneChangesNothing) {
    ASSERT_TRUE(CP::SaveAll({Stored("Antes", "2026-01-01 00:00")}));
    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);

    const fs::path bad = dir_.path() / "lista.json";
    // Valid JSON, but a list where a single profile is expected, so being readable isn't enough to
    // be imported.
    test::WriteBytes(bad, "[]");
    openPath_ = QString::fromStdString(bad.string());
    Click(ButtonIn(page->View(), "Importar…"));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen()[0].message, "El archivo no es un perfil de KORVANE válido.");
    EXPECT_EQ(Seen()[0].kind, "bad");
    EXPECT_EQ(CardNames(page), QStringList{"Antes"});

    const fs::path good = dir_.path() / "bueno.json";
    // Written by the program's own export, so this also checks that the two fit together. No value
    // means no error.
    ASSERT_EQ(CP::Export(Stored("Importado", "2026-02-01 00:00"), good), std::nullopt);
    openPath_ = QString::fromStdString(good.string());
    const int paints = page->PaintsDone();
    Click(ButtonIn(page->View(), "Importar…"));
    ASSERT_TRUE(ToastArrived(2));
    EXPECT_EQ(Seen()[1].message, "Perfil «Importado» importado. Revisa «Comparar» antes de restaurarlo.");
    ASSERT_TRUE(Repainted(page, paints));
    // The imported profile keeps its own date, February, and so stands above the one from January.
    EXPECT_EQ(CardNames(page), (QStringList{"Importado", "Antes"}));
    EXPECT_EQ(asked_, (QStringList{"Importar perfil", "Importar perfil"}));
}

TEST_F(ProfilesPageSim, DeleteAsksFirst) {
    // Both have the same date, so nothing but the name tells the two cards apart.
    ASSERT_TRUE(CP::SaveAll({Stored("Borrar", "2026-01-01 00:00"), Stored("Queda", "2026-01-01 00:00")}));
    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Click(ButtonIn(CardOf(page, "Borrar"), "Eliminar"));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().title, "Eliminar «Borrar»");
    EXPECT_EQ(ShownConfirmation().body, "Solo se borra el perfil guardado; tu equipo no cambia.");
    EXPECT_TRUE(ShownConfirmation().danger);
    CancelWithClick();
    // Read from the file, since the card alone wouldn't show that cancelling left the stored
    // profile in place.
    EXPECT_EQ(CP::List().size(), 2u);

    // Taken after the cancelled attempt, so only a paint caused by the real deletion ends the
    // wait.
    const int paints = page->PaintsDone();
    Click(ButtonIn(CardOf(page, "Borrar"), "Eliminar"));
    ConfirmWithClick();
    ASSERT_TRUE(Repainted(page, paints));
    EXPECT_EQ(CardNames(page), QStringList{"Queda"});
}

// Save, change a tweak, restore: the simulated machine is back as it was saved.
TEST_F(ProfilesPageSim, SaveChangeRestoreBringsTheMachineBack) {
    // These must be tweaks that revert without a trace, or the comparison with the saved machine
    // at the end would find leftovers that have nothing to do with the restore.
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    ASSERT_TRUE(Engine::Change(*tweaks[0], true).Changed());
    GameProfile g;
    g.Exe = "guardado.exe";
    ASSERT_TRUE(GameProfiles::Save({g}));
    // Taken with the first tweak already on: this is the machine the restore has to bring back.
    const JsonValue saved = machine_.State();

    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Type(page, QStringLiteral("Torneo"));
    int paints = page->PaintsDone();
    Click(ButtonIn(page->View(), "Guardar el estado actual"));
    ASSERT_TRUE(Repainted(page, paints));
    EXPECT_EQ(BadgeOf(CardOf(page, "Torneo")), "Igual que ahora");

    // Changed elsewhere: one tweak off, another on, the game profiles gone.
    ASSERT_TRUE(Engine::Change(*tweaks[0], false).Changed());
    ASSERT_TRUE(Engine::Change(*tweaks[1], true).Changed());
    ASSERT_TRUE(GameProfiles::Save({}));
    paints = page->PaintsDone();
    // The page doesn't notice changes made elsewhere by itself, so it is shown again before the
    // badge is read.
    page->OnShow();
    ASSERT_TRUE(Repainted(page, paints));
    EXPECT_EQ(BadgeOf(CardOf(page, "Torneo")), "Distinto");

    Click(ButtonIn(CardOf(page, "Torneo"), "Restaurar"));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    ConfirmWithClick();  // the game profiles too
    ASSERT_NE(WaitForConfirmation(), nullptr);
    ConfirmWithClick();  // the apply flow's preview
    // The tweaks, the game profiles and the badge are waited for one by one, because the click
    // returns before the work is done and they needn't finish together.
    ASSERT_TRUE(WaitUntil([&] { return State::AppliedIds() == std::vector<std::string>{tweaks[0]->Id}; }));
    ASSERT_TRUE(WaitUntil([&] { return GameProfiles::Load().size() == 1u; }));
    ASSERT_TRUE(WaitUntil([&] { return BadgeOf(CardOf(page, "Torneo")) == "Igual que ahora"; }));
    // Only registry and services are compared, and keys left behind empty don't count. An empty
    // list means both are as saved; printing the operations shows what differs if not.
    EXPECT_EQ(Changes(saved, machine_.State()), std::vector<std::string>{});
    EXPECT_EQ(GameProfiles::Load()[0].Exe, "guardado.exe");
}

// The look review: the empty page, three profiles, and an open comparison.
TEST_F(ProfilesPageSim, PicturesForTheLookReview) {
    ProfilesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Taken before any profile is stored, so this is the page with its empty message.
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("profiles-empty")));

    const auto tweaks = CleanTweaks(3);
    ASSERT_EQ(tweaks.size(), 3u);
    ASSERT_TRUE(Engine::Change(*tweaks[0], true).Changed());
    // The set covers different looks: one profile that matches, one that differs, with a long
    // name, an unknown tweak and a game profile, and one without any tweaks.
    ConfigProfile torneo = Stored("Torneo", "2026-04-12 21:05", {tweaks[0]->Id});
    torneo.Mode = "work";
    ConfigProfile trabajo = Stored("Oficina, con un nombre bastante largo para ver cómo se parte", "2026-04-10 08:30",
                                   {tweaks[1]->Id, tweaks[2]->Id, "ya_no_existe"});
    GameProfile g;
    g.Exe = "juego.exe";
    trabajo.Games.push_back(g.ToJson());
    ConfigProfile limpio = Stored("Limpio", "2026-03-01 12:00");
    ASSERT_TRUE(CP::SaveAll({torneo, trabajo, limpio}));
    const int paints = page->PaintsDone();
    // The page was opened before the profiles were written, so it has to read them again.
    page->OnShow();
    ASSERT_TRUE(Repainted(page, paints));
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("profiles")));

    Click(ButtonIn(CardOf(page, trabajo.Name), "Comparar"));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    // Lets the comparison finish its layout and drawing before the picture is taken.
    QApplication::processEvents();
    const QString dir = QStringLiteral(KZ_UI_GALLERY_DIR) + "/pages";
    // QPixmap and QImage don't create folders when saving, so the folder is made first.
    QDir().mkpath(dir);
    // The comparison lies on the window's layer above the page, so the whole window is drawn and
    // not just the page's view.
    EXPECT_TRUE(testing::Render(*window_, 1.0, Th::Bg).save(dir + "/profiles-compare.png"));
    CancelWithClick();
}

}  // namespace
}  // namespace kz::ui
