// The games page over a fresh simulated machine, with fakes for the window,
// the detection, the Windows settings and the file picker: adding profiles
// (typed, picked, from a running game), optimising, deleting behind the gate,
// the card's settings, the switches' preferences, and the live sessions,
// also while a watcher pass holds its lock in the program's own window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/analysis/live_sample.h"
#include "core/games/game_detector.h"
#include "core/games/game_profiles.h"
#include "core/games/game_tweaks.h"
#include "core/games/game_watcher.h"
#include "core/games/processes.h"
#include "core/platform/culture.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/main_window_rules.h"
#include "ui/pages/games/games_page.h"
#include "ui/pages/optimization/lazy_expander.h"
#include "ui/progress.h"
#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/theme.h"

namespace kz {
// Profiles print as their stored form in failures.
inline void PrintTo(const GameProfile& p, std::ostream* os) {
    *os << p.ToJson().dump() << (p.Auto ? " (auto)" : "");
}
}  // namespace kz

namespace kz::ui {
namespace {

namespace fs = std::filesystem;
using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Searches the whole subtree under root. An empty name means no filter by object name, and a null
// root gives an empty list, so a panel that was not found fails the comparison instead of crashing
// the test.
QStringList Texts(QWidget* root, const QString& name = {}) {
    QStringList out;
    if (!root) return out;
    for (TextBlock* t : root->findChildren<TextBlock*>())
        if (name.isEmpty() || t->objectName() == name) out << t->text();
    return out;
}

// A key missing from the page table gives a default-built entry, not an error.
MainWindowRules::PageEntry Entry(const char* key) {
    for (const auto& entry : MainWindowRules::PageTable())
        if (entry.key == QLatin1String(key)) return entry;
    return {};
}

// Starts from the gaming template whatever mode_ says. Auto is cleared because tests compare the
// result as a whole with what GameProfiles::Load returns.
GameProfile Profile(const std::string& exe, const std::string& name, const std::string& path = "") {
    GameProfile p = GameTweaks::Template("gaming").Clone(exe, name, path);
    p.Auto = false;  // a stored profile
    return p;
}

// The defaulted equality lets one EXPECT_EQ check the text and the kind of a toast together.
struct ToastSeen {
    QString message;
    QString kind;
    bool operator==(const ToastSeen&) const = default;
};

// Builds one page whose host callbacks read and write the fixture's members. A test sets the
// members, drives the page as a user would, then checks the recorded toasts, gates and applied
// profiles, and the file through Stored().
class GamesPageTest : public testing::ThemeTest {
protected:
    // The profile file outlives a test, so it is removed on both sides of each one. The error_code
    // overload keeps a file that does not exist from throwing.
    void SetUp() override {
        ThemeTest::SetUp();
        std::error_code ec;
        fs::remove(GameProfiles::FilePath(), ec);
    }
    // The page goes first because its callbacks use the fixture's members. page_ is declared
    // before toasts_, prefs_ and the rest, so if it were left to the destructor those would be
    // destroyed while the page still existed.
    void TearDown() override {
        page_.reset();
        std::error_code ec;
        fs::remove(GameProfiles::FilePath(), ec);
        ThemeTest::TearDown();
    }

    // Builds the page at the first call and returns the same one until page_ is reset. The
    // callbacks capture this and read the members when they are called, so a test can change
    // mode_, messages_ or elevated_ after the page exists.
    GamesPage& Page() {
        if (!page_) {
            GamesHost h;
            h.toast = [this](const QString& m, const QString& k) { toasts_.push_back({m, k}); };
            h.requireAdmin = [this](const QString& reason, std::function<void()> action) {
                // The reason is recorded before the decision, so a refused request still shows in
                // gates_. When not elevated the action is dropped, not kept for later.
                gates_ << reason;
                if (elevated_) action();
            };
            h.sessions = [this] { return sessions_; };
            h.subscribeSampled = [this](std::function<void()> handler) { sampled_.push_back(std::move(handler)); };
            // The throw plays a detection that fails; its text is what the page must show after
            // "No se pudo completar: ".
            h.detect = [this] {
                if (detectFails_) throw std::runtime_error("sin acceso");
                return detected_;
            };
            // Keeps a copy of what Windows was asked to hold and answers with messages_. An empty
            // answer means nothing was refused.
            h.applyPersistent = [this](const GameProfile& p) {
                applied_.push_back(p);
                return messages_;
            };
            h.modeId = [this] { return mode_; };
            h.prefs = [this] { return prefs_; };
            // Updates prefs_ so that a later read sees the new value, and logs the write so that
            // tests can check its order and that painting alone writes nothing.
            h.setPref = [this](const std::string& key, JsonValue value) {
                prefs_[key] = value;
                prefWrites_.emplace_back(key, value);
            };
            h.processors = [] { return 8; };
            // Title and filter are joined so one string checks both. An empty picked_ is the user
            // cancelling; pickerFails_ is a dialog that cannot open.
            h.pickFile = [this](const QString& title, const QString& filter) -> std::optional<QString> {
                pickerAsked_ << title + QStringLiteral(" | ") + filter;
                if (pickerFails_) throw std::runtime_error("sin escritorio");
                return picked_;
            };
            page_ = std::make_unique<GamesPage>(Entry("games"), std::move(h));
        }
        return *page_;
    }
    // The view built, its first detection painted.
    QWidget* Shown() {
        // View() alone already starts a detection, as StatePictures relies on. OnShow() then
        // follows as it would when the user enters the page.
        QWidget* view = Page().View();
        Page().OnShow();
        EXPECT_TRUE(Settled());
        return view;
    }
    // A failed detection does not raise DetectionsPainted(), so on a new page this would time out
    // after a failure. Tests of failures wait for Detecting() to end instead. It reads page_
    // directly, so the page must already exist.
    bool Settled() {
        return WaitUntil([this] { return page_->DetectionsPainted() > 0 && !page_->Detecting(); });
    }
    // Take the count from WorksDone() before the action that starts the work; read afterwards, it
    // could already include that work and the wait would time out. It also waits for a running
    // detection to end.
    bool WorkDone(int before) {
        return WaitUntil([this, before] { return page_->WorksDone() > before && !page_->Detecting(); });
    }
    // The lookup uses the exe exactly as stored, including its case, and gives null when there is
    // no such card. Tests ask again after a change instead of keeping the pointer.
    QWidget* Card(const std::string& exe) {
        return Page().ProfilePanel()->findChild<QWidget*>(QStringLiteral("profile:") + Q(exe));
    }
    // The card's "Configurar" section, opened.
    QWidget* Configure(const std::string& exe) {
        // A missing card or expander gives null, so callers assert on the result before they
        // search inside it.
        QWidget* card = Card(exe);
        auto* expander = card ? card->findChild<LazyExpander*>(QStringLiteral("profileConfigure")) : nullptr;
        if (!expander) return nullptr;
        expander->SetOpen(true);
        return expander->Content();
    }
    void Type(const QString& text) {
        QLineEdit* box = Page().NameBox();
        box->setText(text);
    }
    // Reads the file again at each call, so the checks see what was really saved and not what the
    // page holds in memory.
    std::vector<GameProfile> Stored() const { return GameProfiles::Load(); }

    // GoogleTest builds a new fixture for each test, so no simulated state passes from one test to
    // the next.
    sim::testing::FreshMachine machine_;
    std::unique_ptr<GamesPage> page_;
    std::vector<ToastSeen> toasts_;
    QStringList gates_;
    bool elevated_ = true;
    std::vector<GameSession> sessions_;
    // Handlers the page registered for live samples. Tests call them by hand to play a new sample.
    std::vector<std::function<void()>> sampled_;
    std::vector<DetectedGame> detected_;
    bool detectFails_ = false;
    std::vector<GameProfile> applied_;
    std::vector<std::string> messages_;
    std::string mode_;
    JsonValue prefs_ = JsonValue::object();
    std::vector<std::pair<std::string, JsonValue>> prefWrites_;
    std::optional<QString> picked_;
    bool pickerFails_ = false;
    QStringList pickerAsked_;
};

// Takes one game through the outcomes of AddProfile in order: refused, created, path stored,
// already there, optimised. The later steps depend on the profile and path left by the earlier
// ones.
TEST_F(GamesPageTest, AddProfileRefusesBadNamesCreatesStoresThePathAndOptimises) {
    mode_ = "competitive";
    Shown();
    EXPECT_EQ(Texts(Page().ProfilePanel(), "profilesNone").size(), 1);

    Page().AddProfile("juego", "Juego", "", false);
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(
        toasts_[0],
        (ToastSeen{"Nombre no válido: debe terminar en .exe (por ejemplo VALORANT-Win64-Shipping.exe).", "warn"}));
    // SetUp removed the file, so its absence proves that the refused name wrote nothing.
    EXPECT_FALSE(fs::exists(GameProfiles::FilePath()));

    // New: the active mode's template, not optimised, no gate asked.
    Page().AddProfile("cs2.exe", "Counter-Strike 2", "", false);
    EXPECT_EQ(toasts_.back(), (ToastSeen{"Perfil creado para Counter-Strike 2.", "ok"}));
    ASSERT_EQ(Stored().size(), 1u);
    // The expected profile comes from the competitive template because mode_ names it. The whole
    // profile is compared, so a field lost when saving would show here.
    GameProfile expected = GameTweaks::Template("competitive").Clone("cs2.exe", "Counter-Strike 2", "");
    expected.Auto = false;
    EXPECT_EQ(Stored()[0], expected);
    EXPECT_TRUE(gates_.isEmpty());
    EXPECT_NE(Card("cs2.exe"), nullptr);

    // The same game found running with its path: the path is stored.
    Page().AddProfile("CS2.EXE", "CS2", "C:\\Steam\\cs2.exe", false);
    // CS2.EXE matches the stored cs2.exe, so case is ignored. The toast uses the stored name, not
    // the "CS2" passed in, and no second profile appears.
    EXPECT_EQ(toasts_.back(), (ToastSeen{"Ruta de Counter-Strike 2 guardada.", "ok"}));
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored()[0].ExePath, "C:\\Steam\\cs2.exe");

    // Already has one (and a path).
    Page().AddProfile("cs2.exe", "Counter-Strike 2", "C:\\Otro\\cs2.exe", false);
    EXPECT_EQ(toasts_.back(), (ToastSeen{"Ese juego ya tiene perfil.", "info"}));
    // A path that is already stored is not replaced by the new one.
    EXPECT_EQ(Stored()[0].ExePath, "C:\\Steam\\cs2.exe");

    // Optimised: persistent priority, the GPU (it has a path), the gate, the toast.
    const int works = Page().WorksDone();
    Page().AddProfile("cs2.exe", "Counter-Strike 2", "", true);
    ASSERT_TRUE(WorkDone(works));
    EXPECT_EQ(gates_, QStringList{"Optimizar Counter-Strike 2"});
    ASSERT_EQ(applied_.size(), 1u);
    EXPECT_TRUE(applied_[0].PersistentPriority);
    // This call passes an empty path; the GPU switch comes on because the profile already had a
    // path from the earlier step.
    EXPECT_TRUE(applied_[0].GpuHighPerformance);
    EXPECT_TRUE(applied_[0].Enabled);
    EXPECT_EQ(applied_[0].Priority, "Alta");
    // What was handed to Windows and what was saved must be the same profile.
    EXPECT_EQ(Stored()[0], applied_[0]);
    EXPECT_EQ(toasts_.back(),
              (ToastSeen{"Counter-Strike 2 optimizado: prioridad alta (también nativa de Windows), GPU dedicada, 0,5 "
                         "ms y alto rendimiento mientras juegas.",
                         "ok"}));
}

// Covers the name box by button and by the Return key. "  valorant " is trimmed and gets .exe,
// while GAME.EXE already ends in it and keeps its case.
TEST_F(GamesPageTest, TheTypedNameGetsExeAndItsNiceNameAndTheBoxIsCleared) {
    QWidget* view = Shown();
    Type("  valorant ");
    Click(ButtonIn(view, "Añadir"));
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored()[0].Exe, "valorant.exe");
    EXPECT_EQ(Stored()[0].Name, GameDetector::NiceName("valorant.exe", ""));
    // Fixes the actual text too, so the check above cannot pass merely because both sides changed
    // together.
    EXPECT_EQ(Stored()[0].Name, "valorant");
    EXPECT_TRUE(Page().NameBox()->text().isEmpty());

    Type("GAME.EXE");
    QTest::keyClick(Page().NameBox(), Qt::Key_Return);
    ASSERT_EQ(Stored().size(), 2u);
    EXPECT_EQ(Stored()[1].Exe, "GAME.EXE");

    // A name of blanks counts as nothing typed: no profile, no toast and no gate, unlike the bad
    // name given straight to AddProfile, which is refused with a warning.
    const std::size_t toasts = toasts_.size();
    Type("   ");
    Click(ButtonIn(view, "Añadir"));
    EXPECT_EQ(Stored().size(), 2u);
    EXPECT_EQ(toasts_.size(), toasts);
    EXPECT_TRUE(gates_.isEmpty());
}

// One pick does two things in order, and the toasts prove it: the path is stored first, then the
// profile is optimised. The GPU switch needs that order, since it depends on a known path.
TEST_F(GamesPageTest, ThePickerStoresThePathOfAProfileWithoutOneThenOptimises) {
    ASSERT_TRUE(GameProfiles::Save({Profile("eldenring.exe", "Elden Ring")}));
    QWidget* view = Shown();
    picked_ = QStringLiteral("C:\\Games\\ELDEN RING\\Game\\eldenring.exe");
    const int works = Page().WorksDone();
    Click(ButtonIn(view, "Elegir .exe del juego…"));
    EXPECT_EQ(pickerAsked_, QStringList{"Elige el ejecutable del juego | Programas (*.exe)"});
    ASSERT_TRUE(WorkDone(works));
    ASSERT_GE(toasts_.size(), 2u);
    EXPECT_EQ(toasts_[0], (ToastSeen{"Ruta de Elden Ring guardada.", "ok"}));
    EXPECT_TRUE(toasts_[1].message.startsWith("Elden Ring optimizado: "));
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored()[0].ExePath, "C:\\Games\\ELDEN RING\\Game\\eldenring.exe");
    // The saved profile had no path before the pick, so this switch shows that optimising already
    // saw the new one.
    EXPECT_TRUE(Stored()[0].GpuHighPerformance);
    EXPECT_EQ(gates_, QStringList{"Optimizar Elden Ring"});

    // Nothing chosen: nothing happens; a picker that cannot open says so.
    picked_.reset();
    const std::size_t toasts = toasts_.size();
    Page().PickExe();
    EXPECT_EQ(toasts_.size(), toasts);
    pickerFails_ = true;
    Page().PickExe();
    EXPECT_EQ(toasts_.back(), (ToastSeen{"No se pudo abrir el selector: sin escritorio", "bad"}));
}

// Normal mode uses the gaming template when optimising. The stored profile starts with values that
// differ from that template, so the later equalities can hold only if optimising really changed
// them.
TEST_F(GamesPageTest, TheNormalModeOptimisesWithTheGamingTemplate) {
    mode_ = "normal";
    GameProfile slow = Profile("game.exe", "Juego");
    slow.Priority = "Baja";
    slow.HighPerformancePlan = false;
    slow.UseTimerResolution = false;
    slow.Enabled = false;
    // Set against the check at the end: optimising must leave this choice of the user as it was.
    slow.OnlyOnAc = false;
    ASSERT_TRUE(GameProfiles::Save({slow}));
    QWidget* view = Shown();
    const int works = Page().WorksDone();
    Click(ButtonIn(Card("game.exe"), "Optimizar"));
    ASSERT_TRUE(WorkDone(works));
    const GameProfile gaming = GameTweaks::Template("gaming");
    ASSERT_EQ(Stored().size(), 1u);
    const GameProfile p = Stored()[0];
    EXPECT_EQ(p.Priority, gaming.Priority);
    EXPECT_EQ(p.HighPerformancePlan, gaming.HighPerformancePlan);
    EXPECT_EQ(p.UseTimerResolution, gaming.UseTimerResolution);
    EXPECT_TRUE(p.Enabled);
    EXPECT_TRUE(p.PersistentPriority);
    EXPECT_FALSE(p.GpuHighPerformance);  // no path
    EXPECT_FALSE(p.OnlyOnAc);            // not the template's to set
    (void)view;
}

// Profiles are deleted by position. Once the plain one is gone the held one moves to position 0,
// which is why the same index is used throughout.
TEST_F(GamesPageTest, DeletingAsksForTheGateOnlyWithPersistentSwitchesAndKeepsWhatWindowsStillHolds) {
    GameProfile plain = Profile("plain.exe", "Sencillo");
    GameProfile held = Profile("held.exe", "Con regla", "C:\\J\\held.exe");
    held.PersistentPriority = true;
    held.DisableFso = true;
    ASSERT_TRUE(GameProfiles::Save({plain, held}));
    Shown();

    // No persistent switch: removed at once, nothing asked.
    Page().Delete(0);
    EXPECT_TRUE(gates_.isEmpty());
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored()[0].Exe, "held.exe");

    // Not elevated: the gate is asked, nothing runs and the profile stays.
    elevated_ = false;
    Page().Delete(0);
    EXPECT_EQ(gates_, QStringList{"Quitar Con regla"});
    // The gate was asked but did not run the action, so Windows was not touched and the file still
    // has the profile.
    EXPECT_TRUE(applied_.empty());
    EXPECT_EQ(Stored().size(), 1u);

    // Windows refused: the profile stays as it was, the messages are shown.
    elevated_ = true;
    messages_ = {"No se pudo quitar la regla."};
    int works = Page().WorksDone();
    Page().Delete(0);
    ASSERT_TRUE(WorkDone(works));
    ASSERT_EQ(applied_.size(), 1u);
    // Deleting sends a copy with the three persistent switches off and the path kept, so Windows
    // is asked to undo what the profile had set before the profile itself is dropped.
    EXPECT_FALSE(applied_[0].PersistentPriority);
    EXPECT_FALSE(applied_[0].GpuHighPerformance);
    EXPECT_FALSE(applied_[0].DisableFso);
    EXPECT_EQ(applied_[0].ExePath, "C:\\J\\held.exe");
    EXPECT_EQ(toasts_.back(), (ToastSeen{"No se pudo quitar la regla.", "warn"}));
    ASSERT_EQ(Stored().size(), 1u);
    // The profile is compared whole with its switches still on. Had the cleared copy been saved,
    // the next delete would take the route without the gate and the rule in Windows would be left
    // behind.
    EXPECT_EQ(Stored()[0], held);

    // A later delete tries again and, with nothing refused, removes it.
    messages_.clear();
    works = Page().WorksDone();
    Page().Delete(0);
    ASSERT_TRUE(WorkDone(works));
    // Two in total: the refused attempt and this one.
    EXPECT_EQ(applied_.size(), 2u);
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(Texts(Page().ProfilePanel(), "profilesNone").size(), 1);
}

// The stored list has the same app twice in different case. The check boxes must treat both
// entries as one app, and a change must be saved at once.
TEST_F(GamesPageTest, TheAppsToCloseAreAddedAndRemovedIgnoringCaseAndSaved) {
    GameProfile p = Profile("game.exe", "Juego");
    p.AppsToClose = {"SPOTIFY.EXE", "spotify.exe", "chrome.exe"};
    ASSERT_TRUE(GameProfiles::Save({p}));
    Shown();
    QWidget* section = Configure("game.exe");
    ASSERT_NE(section, nullptr);
    auto* spotify = section->findChild<QCheckBox*>(QStringLiteral("close:Spotify.exe"));
    auto* onedrive = section->findChild<QCheckBox*>(QStringLiteral("close:OneDrive.exe"));
    auto* chrome = section->findChild<QCheckBox*>(QStringLiteral("close:chrome.exe"));
    ASSERT_TRUE(spotify && onedrive && chrome);
    EXPECT_TRUE(spotify->isChecked());
    EXPECT_TRUE(chrome->isChecked());
    EXPECT_FALSE(onedrive->isChecked());
    // Painting it wrote nothing.
    EXPECT_EQ(Stored()[0], p);

    spotify->setChecked(false);
    // One click removes both spellings, SPOTIFY.EXE and spotify.exe.
    EXPECT_EQ(Stored()[0].AppsToClose, std::vector<std::string>{"chrome.exe"});
    onedrive->setChecked(true);
    EXPECT_EQ(Stored()[0].AppsToClose, (std::vector<std::string>{"chrome.exe", "OneDrive.exe"}));
    spotify->setChecked(true);
    // A checked app goes to the end of the list in the spelling of its box, not in the one the
    // profile had before.
    EXPECT_EQ(Stored()[0].AppsToClose, (std::vector<std::string>{"chrome.exe", "OneDrive.exe", "Spotify.exe"}));
}

// Separates settings that are just saved from those Windows must hold. gates_ is the measure: it
// grows for the native priority and stays the same for the others used here.
TEST_F(GamesPageTest, TheCardsControlsSaveAndThePersistentOnesGoThroughTheGate) {
    ASSERT_TRUE(GameProfiles::Save({Profile("game.exe", "Juego")}));
    Shown();
    QWidget* section = Configure("game.exe");
    ASSERT_NE(section, nullptr);
    // Without a path the GPU and full-screen switches cannot be used.
    EXPECT_FALSE(section->findChild<Switch*>(QStringLiteral("gpuHighPerformance"))->isEnabled());
    EXPECT_FALSE(section->findChild<Switch*>(QStringLiteral("disableFso"))->isEnabled());
    EXPECT_TRUE(Texts(section).join('|').contains("(necesita la ruta del juego"));

    auto* affinity = section->findChild<QComboBox*>(QStringLiteral("profileAffinity"));
    ASSERT_NE(affinity, nullptr);
    // The entries for 8 processors are the masks 0, 254 and 252. Index 2 is 252, binary 11111100,
    // which leaves out processors 0 and 1.
    ASSERT_EQ(affinity->count(), 3);  // 8 processors
    affinity->setCurrentIndex(2);
    EXPECT_EQ(Stored()[0].Affinity, 252u);

    // A plain priority change only saves; with the native priority it asks.
    auto* priority = section->findChild<QComboBox*>(QStringLiteral("profilePriority"));
    priority->setCurrentIndex(4);
    EXPECT_EQ(Stored()[0].Priority, "Alta");
    // PersistentPriority is still off here, so Windows holds nothing for this game and no
    // administrator rights are needed.
    EXPECT_TRUE(gates_.isEmpty());
    int works = Page().WorksDone();
    section->findChild<Switch*>(QStringLiteral("persistentPriority"))->SetChecked(true, true);
    EXPECT_EQ(gates_, QStringList{"Cambiar Juego"});
    messages_ = {"Falta la ruta."};
    ASSERT_TRUE(WorkDone(works));
    EXPECT_TRUE(Stored()[0].PersistentPriority);
    // The summary is read from a card looked up again after the work, and "(nativa)" shows that
    // the persistent switch reached it.
    EXPECT_EQ(Texts(Card("game.exe"), "profileSummary"),
              QStringList{"Prioridad alta (nativa) · 0,5 ms · alto rendimiento"});
    works = Page().WorksDone();
    section->findChild<Switch*>(QStringLiteral("trimOnStart"))->SetChecked(true, true);
    EXPECT_TRUE(Stored()[0].TrimOnStart);
    // Still the one request from the native priority: trimOnStart was saved without asking.
    EXPECT_EQ(gates_.size(), 1);
    priority->setCurrentIndex(3);
    ASSERT_TRUE(WorkDone(works));
    // Now that the priority is native, changing it asks a second time. Messages from a changed
    // setting are shown as "info", while a refused delete shows them as "warn".
    EXPECT_EQ(toasts_.back(), (ToastSeen{"Falta la ruta.", "info"}));
    EXPECT_EQ(gates_.size(), 2);
}

// Two of the preferences are absent and one is stored as true, so the page must fill in the
// defaults. Each click then turns a switch off and must write one false under its own key.
TEST_F(GamesPageTest, EachSwitchWritesItsPreference) {
    prefs_["overlay_auto"] = true;
    QWidget* view = Shown();
    auto* watcher = view->findChild<Switch*>(QStringLiteral("game_watcher_enabled"));
    auto* boost = view->findChild<Switch*>(QStringLiteral("auto_game_boost"));
    auto* overlay = view->findChild<Switch*>(QStringLiteral("overlay_auto"));
    ASSERT_TRUE(watcher && boost && overlay);
    EXPECT_TRUE(watcher->Checked());  // defaults on
    EXPECT_TRUE(boost->Checked());
    EXPECT_TRUE(overlay->Checked());  // as stored
    // Setting the switches to their starting state must not count as a user's change.
    EXPECT_TRUE(prefWrites_.empty());
    Click(watcher);
    Click(boost);
    Click(overlay);
    ASSERT_EQ(prefWrites_.size(), 3u);
    EXPECT_EQ(prefWrites_[0], (std::pair<std::string, JsonValue>{"game_watcher_enabled", false}));
    EXPECT_EQ(prefWrites_[1], (std::pair<std::string, JsonValue>{"auto_game_boost", false}));
    EXPECT_EQ(prefWrites_[2], (std::pair<std::string, JsonValue>{"overlay_auto", false}));
}

// Follows one page from its first detection through a new sample to a failed detection. The fixed
// culture makes the expected numbers independent of the machine's regional settings.
TEST_F(GamesPageTest, RunningGamesOfferTheirButtonsAndSessionsFollowEverySample) {
    ScopedCulture culture("es-ES");
    ASSERT_TRUE(GameProfiles::Save({Profile("cs2.exe", "Counter-Strike 2")}));
    // One game with a stored profile and one without, so both sets of buttons appear. Hades also
    // has no path.
    detected_ = {DetectedGame{101, "cs2.exe", "Counter-Strike 2", "C:\\Steam\\cs2.exe", "juego conocido"},
                 DetectedGame{102, "Hades.exe", "Hades", "", "carpeta de juegos"}};
    Shown();
    QWidget* cs2 = Page().RunningPanel()->findChild<QWidget*>(QStringLiteral("running:cs2.exe"));
    QWidget* hades = Page().RunningPanel()->findChild<QWidget*>(QStringLiteral("running:Hades.exe"));
    ASSERT_TRUE(cs2 && hades);
    EXPECT_TRUE(Texts(cs2).contains("Con perfil"));
    EXPECT_TRUE(Texts(cs2).contains("cs2.exe · juego conocido"));
    EXPECT_NE(ButtonIn(cs2, "Optimizar otra vez"), nullptr);
    // A game that already has a profile must not offer to create one.
    EXPECT_EQ(ButtonIn(cs2, "Solo crear perfil"), nullptr);
    EXPECT_FALSE(Texts(hades).contains("Con perfil"));
    Click(ButtonIn(hades, "Solo crear perfil"));
    ASSERT_EQ(Stored().size(), 2u);
    EXPECT_EQ(Stored()[1].Exe, "Hades.exe");
    EXPECT_TRUE(gates_.isEmpty());

    EXPECT_EQ(Texts(Page().SessionsPanel()), QStringList{"Ningún juego optimizado está abierto ahora."});
    sessions_ = {GameSession{"cs2.exe", "Counter-Strike 2", 101, 31.4, 3900, 65, "Alta", ""}};
    // Exactly one handler is expected: a second subscription would repaint the panel twice for
    // each sample.
    ASSERT_EQ(sampled_.size(), 1u);
    sampled_[0]();
    // 31.4 is rounded to 31 %, 65 seconds become 00:01:05 and the priority is put in lower case.
    EXPECT_EQ(Texts(Page().SessionsPanel()),
              (QStringList{"Counter-Strike 2", "31 % CPU · 3900 MB · 00:01:05 · prioridad alta"}));

    // A failed detection says so in the panel.
    detectFails_ = true;
    const int painted = Page().DetectionsPainted();
    Page().RefreshRunning();
    // Waits for the detection to end and not for a higher count, because a failed one is not
    // counted as painted; the next check confirms that.
    ASSERT_TRUE(WaitUntil([this] { return !page_->Detecting(); }));
    EXPECT_EQ(Page().DetectionsPainted(), painted);
    EXPECT_EQ(Texts(Page().RunningPanel(), "runningFailed").size(), 1);
    EXPECT_EQ(toasts_.back(), (ToastSeen{"No se pudo completar: sin acceso", "bad"}));
}

// Saves a picture of the page in four states: empty, loading, failed and full. The page is dropped
// between states so that each picture starts from a new one.
TEST_F(GamesPageTest, StatePictures) {
    ScopedCulture culture("es-ES");
    // The program's styles for the standard controls (combo boxes, check boxes).
    Th::ApplyResources(testing::App());
    // The style sheet belongs to the application, not to the page. The destructor clears it even
    // when an ASSERT leaves the test early, so later tests in the same process are not styled.
    struct Unstyle {
        ~Unstyle() { testing::App().setStyleSheet(QString()); }
    } unstyle;
    // Empty: no profile, no game.
    QWidget* view = Shown();
    EXPECT_TRUE(testing::SavePagePicture(view, "games-empty"));

    // Loading: a detection that has not answered.
    std::promise<void> release;
    // A shared_future can be copied, which the lambda needs in order to be stored in a
    // std::function. Once released it stays ready, so later detections pass straight through.
    std::shared_future<void> gate = release.get_future().share();
    // Written by the detection and read by the test while the detection is blocked, so they run on
    // different threads and the flag must be atomic.
    std::atomic<bool> waiting = false;
    page_.reset();
    detected_ = {DetectedGame{101, "cs2.exe", "Counter-Strike 2", "C:\\Steam\\cs2.exe", "juego conocido"},
                 DetectedGame{102, "Hades.exe", "Hades", "", "carpeta de juegos"}};
    {
        auto detect = [gate, &waiting, this] {
            waiting = true;
            gate.wait();
            return detected_;
        };
        // Rebuild the page with a detection that waits.
        page_.reset();
        GamesHost h;
        h.toast = [this](const QString& m, const QString& k) { toasts_.push_back({m, k}); };
        h.requireAdmin = [](const QString&, std::function<void()> action) { action(); };
        h.sessions = [this] { return sessions_; };
        h.detect = detect;
        h.applyPersistent = [](const GameProfile&) { return std::vector<std::string>{}; };
        h.modeId = [] { return std::string(); };
        h.prefs = [] { return JsonValue::object(); };
        h.setPref = [](const std::string&, JsonValue) {};
        h.processors = [] { return 16; };
        page_ = std::make_unique<GamesPage>(Entry("games"), std::move(h));
        QWidget* loading = page_->View();
        // Without this wait the picture could be taken before the detection had begun.
        ASSERT_TRUE(WaitUntil([&waiting] { return waiting.load(); }));
        EXPECT_TRUE(page_->Strip()->isVisibleTo(loading));
        EXPECT_TRUE(testing::SavePagePicture(loading, "games-loading"));
        // Released after the picture, so the progress strip is sure to be visible in it. The same
        // page then settles and must hide the strip.
        release.set_value();
        ASSERT_TRUE(Settled());
        EXPECT_FALSE(page_->Strip()->isVisibleTo(loading));
    }
    page_.reset();

    // Error: the detection failed.
    detectFails_ = true;
    // Uses View() and not Shown(), which expects a painted detection and would fail here.
    QWidget* failed = Page().View();
    ASSERT_TRUE(WaitUntil([this] { return !page_->Detecting(); }));
    EXPECT_TRUE(testing::SavePagePicture(failed, "games-error"));
    page_.reset();

    // Full: running games, an optimised session, profiles with one opened.
    detectFails_ = false;
    GameProfile cs2 = GameTweaks::Template("competitive").Clone("cs2.exe", "Counter-Strike 2", "C:\\Steam\\cs2.exe");
    cs2.PersistentPriority = true;
    cs2.GpuHighPerformance = true;
    cs2.AppsToClose = {"discord.exe"};
    ASSERT_TRUE(GameProfiles::Save({cs2, Profile("eldenring.exe", "Elden Ring")}));
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, so the picture shows a time with hours,
    // minutes and seconds all in use.
    sessions_ = {GameSession{"cs2.exe", "Counter-Strike 2", 101, 31.4, 3900, 3725, "Alta", ""}};
    QWidget* full = Shown();
    ASSERT_NE(Configure("cs2.exe"), nullptr);
    EXPECT_TRUE(testing::SavePagePicture(full, "games-full"));
}

// The program's own window: the page is built there, its delete asks the
// window's administrator gate, and a live sample repaints the sessions while
// a watcher pass is stuck holding its lock.
class GamesPageWindow : public testing::RealWindow {
protected:
    // The file is cleared before a test saves its own profiles and calls Open().
    void SetUp() override {
        RealWindow::SetUp();
        std::error_code ec;
        fs::remove(GameProfiles::FilePath(), ec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(GameProfiles::FilePath(), ec);
        RealWindow::TearDown();
    }
};

// The persistent priority makes the delete need the gate, and admin_ is set before Open() so the
// window starts without rights. Cancelling must leave no trace: no relaunch and the same profile
// in the file.
TEST_F(GamesPageWindow, DeletingWhileNotElevatedAsksTheGateAndKeepsTheProfile) {
    GameProfile held = Profile("held.exe", "Con regla");
    held.PersistentPriority = true;
    ASSERT_TRUE(GameProfiles::Save({held}));
    admin_ = false;
    Open();
    auto* page = Show<GamesPage>("games");
    ASSERT_NE(page, nullptr);
    QWidget* card = page->ProfilePanel()->findChild<QWidget*>(QStringLiteral("profile:held.exe"));
    ASSERT_NE(card, nullptr);
    // The delete button is found by its icon name among the card's buttons.
    Btn* trash = nullptr;
    for (Btn* b : card->findChildren<Btn*>())
        if (b->IconName() == QLatin1String("trash-2")) trash = b;
    ASSERT_NE(trash, nullptr);
    Click(trash);
    WaitForConfirmation();
    const testing::Confirmation asked = ShownConfirmation();
    EXPECT_EQ(asked.title, "Se necesitan permisos de administrador");
    // The reason the page gave to the gate, "Quitar Con regla", appears quoted at the start of the
    // dialog's text.
    EXPECT_TRUE(asked.body.startsWith("«Quitar Con regla» cambia la configuración de Windows."));
    CancelWithClick();
    EXPECT_EQ(relaunches_, 0);
    ASSERT_EQ(GameProfiles::Load().size(), 1u);
    EXPECT_EQ(GameProfiles::Load()[0], held);
}

// A blocked pass on another thread holds the tick lock while the test's own thread raises a
// sample. If repainting waited for that lock the test would hang, because the same thread has to
// release the pass later.
TEST_F(GamesPageWindow, ASampleRepaintsTheSessionsWhileAWatcherPassHoldsItsLock) {
    // Two simulated games: the first optimised by a finished pass, the
    // second's set-up (its processor mask) stuck inside the next pass.
    const JsonValue processes = machine_.Get("/system/processes");
    std::vector<std::pair<std::uint32_t, std::string>> games;
    for (const JsonValue& p : processes) {
        const std::string name = p.value("name", "");
        if (GameProfiles::IsKnownGame(name)) games.emplace_back(p.value("pid", 0u), name);
    }
    ASSERT_GE(games.size(), 1u) << "the seed runs a known game";
    GameProfile first = Profile(games[0].second, "Primero");
    // With an empty list the passes have no apps to close in the simulated machine.
    first.AppsToClose.clear();

    Open();
    auto watcher = std::make_shared<GameWatcher>();
    // The window's hooks are pointed at this watcher. The lambdas hold it by shared_ptr, so it
    // lives on while the window keeps them, even after the test body has ended.
    window_->Watcher.tick = [watcher](const std::vector<GameProfile>& profiles,
                                      const std::optional<GameProfile>& tmpl) { return watcher->Tick(profiles, tmpl); };
    window_->Watcher.sessions = [watcher] { return watcher->Sessions(); };
    watcher->Tick({first}, std::nullopt);
    ASSERT_EQ(watcher->Sessions().size(), 1u);

    auto* page = Show<GamesPage>("games");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Texts(page->SessionsPanel()).value(0), "Primero");

    // The next pass: the same game now wants a processor mask, set up as a new
    // instance would be; it stops inside the change and holds the tick lock.
    GameProfile pinned = first;
    // The new name tells the two passes apart: the last check must still find "Primero", the
    // session left by the finished pass.
    pinned.Name = "Primero fijado";
    // Bit 0 alone, so the game is limited to processor 0.
    pinned.Affinity = 1;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> inside = false;
    // Installed after the first Tick, which ran on the test's own thread and could not have been
    // released from there if it had stopped in this hook.
    Processes::testing::SetBetweenCheckAndChange([gate, &inside] {
        inside = true;
        gate.wait();
    });
    // Undoes the blocked pass on every way out, including a failed ASSERT. It must be declared
    // after pass so that it is destroyed first: the future from std::async waits for its thread
    // when destroyed, and without the release that wait would not end.
    struct Reset {
        std::promise<void>& p;
        std::shared_ptr<GameWatcher> w;
        std::future<std::vector<std::string>>& pass;
        ~Reset() {
            // The order matters. The pass is released, then waited for, and then the hook is
            // removed, since it refers to the local flag inside. The watcher is stopped last.
            p.set_value();
            if (pass.valid()) pass.wait();
            Processes::testing::SetBetweenCheckAndChange({});
            w->Stop();
        }
    };
    // A second game process from a fresh start: the watcher sees a new instance.
    JsonValue list = machine_.Get("/system/processes");
    JsonValue copy;
    // Copies the first game's process under another pid, giving the same exe name as a new
    // instance. The list is put back before the pass starts, so that pass is sure to see it.
    for (const JsonValue& p : list)
        if (p.value("pid", 0u) == games[0].first) copy = p;
    copy["pid"] = games[0].first + 1000;
    list.push_back(copy);
    machine_.Set("/system/processes", list);
    // The launch policy is explicit because a deferred task would not run until someone waited for
    // it, and the flag inside would stay false.
    std::future<std::vector<std::string>> pass =
        std::async(std::launch::async, [watcher, pinned] { return watcher->Tick({pinned}, std::nullopt); });
    Reset reset{release, watcher, pass};
    // From here until the release the pass is stopped in the middle of a change.
    ASSERT_TRUE(WaitUntil([&inside] { return inside.load(); }));

    const int paints = page->SessionPaints();
    LiveSample sample;
    window_->Sampled.Raise(sample);
    // Checked right after Raise with no waiting, so the repaint must happen within the call, and
    // exactly once.
    EXPECT_EQ(page->SessionPaints(), paints + 1);
    EXPECT_EQ(Texts(page->SessionsPanel()).value(0), "Primero");
}

}  // namespace
}  // namespace kz::ui
