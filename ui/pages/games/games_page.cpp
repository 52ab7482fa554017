/*
 * Builds the games page: its settings, the games found open, the active sessions and an editable
 * card per profile. profiles_ is a working copy of the stored list; cards refer to it by index,
 * edits change it and save it, and Refresh reloads it and rebuilds the cards. Detection and
 * changes to Windows run through U::Run, and their results are matched against a guard on context_
 * that clears when the page dies. Outside services are reached through host_, so the constructor
 * must have filled its gaps before anything else runs.
 */
#include "ui/pages/games/games_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/base/ascii.h"
#include "core/engine/modes.h"
#include "core/games/exe_set.h"
#include "core/games/game_tweaks.h"
#include "core/games/processes.h"
#include "core/platform/processors.h"
#include "core/storage/app_prefs.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/pages/games/fitted_combo.h"
#include "ui/pages/games/games_rules.h"
#include "ui/pages/optimization/lazy_expander.h"
#include "ui/pages/optimization/row_layout.h"
#include "ui/progress.h"
#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text) {
    return text.toStdString();
}

// The returned container starts empty. The paint methods clear and refill its layout, while the
// panel itself stays in place in the page.
QWidget* Panel(const QString& name, int spacing) {
    auto* panel = new QWidget;
    panel->setObjectName(name);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return panel;
}

// An icon at the top left of a text column that takes the rest of the width.
QWidget* WithIcon(const QString& icon, QWidget* column) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new Icon(icon, 18, QBrush(Th::Text2)), 0, Qt::AlignTop);
    layout->addWidget(column, 1);
    return box;
}

// The file name of a path in either separator.
std::string FileName(const std::string& path) {
    // Searching for both separators lets "C:\Games\a.exe" and "C:/Games/a.exe" both give "a.exe".
    // A bare name comes back whole.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

QString Joined(const std::vector<std::string>& lines) {
    QStringList parts;
    for (const std::string& line : lines) parts << Q(line);
    return parts.join(QLatin1Char(' '));
}

}  // namespace

// Callbacks the caller left empty get the application's own implementation here, so later code
// calls them without a test. toast, sessions and subscribeSampled stay optional and are tested
// where they are used. requireAdmin gets no default and is called directly when Windows settings
// change, so the caller has to supply it.
GamesPage::GamesPage(MainWindowRules::PageEntry entry, GamesHost host)
    : entry_(std::move(entry)), host_(std::move(host)), strip_(new Progress), context_(std::make_unique<QObject>()) {
    if (!host_.detect) host_.detect = [] { return GameDetector::Detect(); };
    if (!host_.applyPersistent)
        host_.applyPersistent = [](const GameProfile& p) { return GameTweaks::ApplyPersistent(p); };
    if (!host_.modeId) host_.modeId = [] { return Modes::CurrentId(); };
    if (!host_.prefs) host_.prefs = [] { return App::Prefs(); };
    if (!host_.setPref)
        host_.setPref = [](const std::string& key, JsonValue value) { App::SetPref(key, std::move(value)); };
    if (!host_.processors) host_.processors = [] { return Processors::LogicalCount(); };
    if (!host_.pickFile) {
        host_.pickFile = [this](const QString& title, const QString& filter) -> std::optional<QString> {
            const QString path = QFileDialog::getOpenFileName(View(), title, {}, filter);
            // A cancelled dialog returns an empty path, which becomes nullopt so that PickExe can
            // tell it from a choice.
            return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        };
    }
}

// Once Build has laid the strip out, its Qt parent owns it and deleting it here as well would free
// it twice. context_ goes with the page, which clears the guards held by callbacks still waiting.
GamesPage::~GamesPage() {
    // A strip never placed in the view is still ours.
    if (strip_ && !strip_->parent()) delete strip_.data();
}

QLineEdit* GamesPage::NameBox() const {
    return nameBox_;
}

Progress* GamesPage::Strip() const {
    return strip_;
}

void GamesPage::Toast(const QString& message, const QString& kind) {
    if (host_.toast) host_.toast(message, kind);
}

std::string GamesPage::ModeId() const {
    return host_.modeId();
}

// Returns null past the end, which a card's callback can meet if the list has shrunk since the
// card was built. The pointer holds only until profiles_ is reloaded, grown or erased from, so
// fetch it again in each callback rather than keep it.
GameProfile* GamesPage::At(std::size_t index) {
    return index < profiles_.size() ? &profiles_[index] : nullptr;
}

// The key serves as both preference name and object name. The stored value is read once, when the
// switch is made; after that each toggle is written straight away.
QWidget* GamesPage::PrefSwitch(const std::string& key, bool fallback) {
    auto* toggle = new Switch(Json::Bool(host_.prefs(), key, fallback));
    toggle->setObjectName(Q(key));
    toggle->Toggled([this, key](bool on) { host_.setPref(key, on); });
    return toggle;
}

QWidget* GamesPage::SettingsCard() {
    // The mode name is read while the card is built, so the text keeps that name until the card is
    // built again. An id that matches no mode shows as "Gaming".
    const UsageMode* mode = Modes::ById(ModeId());
    const QString modeName = mode ? Q(mode->Name) : QStringLiteral("Gaming");

    nameBox_ = new QLineEdit;
    nameBox_->setObjectName(QStringLiteral("gameExeName"));
    nameBox_->setPlaceholderText(QStringLiteral("o escribe el nombre: juego.exe"));
    nameBox_->setFont(Th::Font(Th::Sans, 12.5));
    nameBox_->setFixedWidth(240);
    // The box is also the connection's context object, so the connection ends when the box is
    // destroyed. Enter takes the same path as the "Añadir" button.
    QObject::connect(nameBox_, &QLineEdit::returnPressed, nameBox_, [this] { AddTyped(); });

    QWidget* add = U::Row(8, {new Btn(
                                  QStringLiteral("Elegir .exe del juego…"), [this] { PickExe(); }, BtnKind::Secondary,
                                  QStringLiteral("folder-open"), QStringLiteral("md")),
                              nameBox_,
                              new Btn(
                                  QStringLiteral("Añadir"), [this] { AddTyped(); }, BtnKind::Primary,
                                  QStringLiteral("check"), QStringLiteral("md"))});
    return U::Card(
        U::Col(14, {U::SettingRow(
                        QStringLiteral("Detectar juegos mientras KORVANE está abierto"),
                        QStringLiteral("Reconoce los juegos de Steam, Epic, Riot, Xbox, EA, Ubisoft y Battle.net, "
                                       "y cualquier juego en pantalla completa."),
                        PrefSwitch("game_watcher_enabled", true)),
                    U::SettingRow(QStringLiteral("Optimizar automáticamente los juegos sin perfil"),
                                  QStringLiteral("Usa la plantilla del modo activo (") + modeName +
                                      QStringLiteral("): prioridad, plan de energía y 0,5 ms. Competitivo y Ultimate "
                                                     "añaden prioridad alta, fondo en modo eficiencia y RAM liberada."),
                                  PrefSwitch("auto_game_boost", true)),
                    U::SettingRow(QStringLiteral("Mostrar el overlay al detectar un juego"),
                                  QStringLiteral("FPS, tirones y ping encima del juego (Ctrl+Mayús+O lo alterna)."),
                                  PrefSwitch("overlay_auto", false)),
                    add}),
        true, 20, std::nullopt, 14);
}

QWidget* GamesPage::Build() {
    QWidget* card = SettingsCard();
    auto* again = new Btn(
        QStringLiteral("Buscar otra vez"), [this] { RefreshRunning(); }, BtnKind::Ghost, QStringLiteral("refresh-cw"),
        QStringLiteral("sm"));
    // The three panels have to exist before Refresh and PaintSessions below, since those methods
    // return without painting when their panel is missing.
    running_ = Panel(QStringLiteral("runningGames"), 8);
    sessionsPanel_ = Panel(QStringLiteral("gameSessions"), 8);
    profilePanel_ = Panel(QStringLiteral("gameProfiles"), 12);
    QWidget* body = U::Col(16, {card, strip_, U::Spread(U::H2(QStringLiteral("Juegos abiertos ahora")), again),
                                running_, U::H2(QStringLiteral("Sesiones activas")), sessionsPanel_,
                                U::H2(QStringLiteral("Perfiles")), profilePanel_});
    // This also starts the first search for open games, because Refresh ends by calling
    // RefreshRunning.
    Refresh();
    PaintSessions();
    justBuilt_ = true;
    if (host_.subscribeSampled) {
        // The host keeps this callback and may call it after the page is gone. The guard is then
        // null and the call does nothing.
        QPointer<QObject> alive = context_.get();
        host_.subscribeSampled([this, alive] {
            if (alive) PaintSessions();
        });
    }
    return body;
}

void GamesPage::OnShow() {
    // The first visit's build has just refreshed.
    if (justBuilt_) {
        // The flag is used up by the first show, so each later one reloads the profiles and
        // searches again.
        justBuilt_ = false;
        return;
    }
    if (HasView()) Refresh();
}

// Reads the stored list again, then rebuilds all the cards, because each card holds an index into
// that list. Anything changed in profiles_ but not yet saved is lost here, so callers save first.
// Pointers and references into the old list are invalid afterwards.
void GamesPage::Refresh() {
    if (!profilePanel_) return;
    profiles_ = GameProfiles::Load();
    QLayout* layout = profilePanel_->layout();
    U::ClearLayout(layout);
    if (profiles_.empty()) {
        TextBlock* none = U::P(QStringLiteral("Todavía no hay perfiles. Abre un juego y pulsa «Optimizar», elige su "
                                              ".exe o escribe su nombre. Sin perfil, los juegos detectados igualmente "
                                              "reciben la optimización automática del modo activo."),
                               12.5);
        none->setObjectName(QStringLiteral("profilesNone"));
        layout->addWidget(none);
    }
    // An empty list skips this loop but still reaches the search below, so open games are shown
    // even when there are no profiles.
    for (std::size_t i = 0; i < profiles_.size(); ++i) layout->addWidget(ProfileCard(i));
    RefreshRunning();
}

void GamesPage::RefreshRunning() {
    if (!running_) return;
    // Numbers each search so that only the latest one paints. If a second search starts while the
    // first is running, the first returns with ticket 1, finds the counter at 2 and is dropped;
    // the strip stays up until ticket 2 comes back.
    const int ticket = ++detectionsAsked_;
    if (strip_) strip_->Set(0.5, QStringLiteral("Buscando juegos abiertos…"));
    QPointer<QObject> alive = context_.get();
    auto finish = [this, alive, ticket] {
        // The guard has to be tested first: reading the counter is already an access to the page,
        // and the short circuit prevents it once the page is gone.
        if (!alive || ticket != detectionsAsked_) return false;
        detectionsSeen_ = ticket;
        if (strip_) strip_->Dismiss();
        return true;
    };
    // detect is copied into the job, so the search itself does not depend on the page or its host_
    // staying alive.
    U::Run([detect = host_.detect] { return detect(); },
           [this, finish](const std::vector<DetectedGame>& games) {
               if (!finish()) return;
               PaintRunning(games);
               ++detectionsPainted_;
           },
           [this, finish](const RunError& error) {
               if (finish() && running_) {
                   U::ClearLayout(running_->layout());
                   TextBlock* failed =
                       U::P(QStringLiteral("No se pudieron buscar los juegos abiertos. Pulsa «Buscar otra "
                                           "vez» para intentarlo de nuevo."),
                            12.5, Th::Warn);
                   failed->setObjectName(QStringLiteral("runningFailed"));
                   running_->layout()->addWidget(failed);
               }
               Toast(QStringLiteral("No se pudo completar: ") + QString::fromStdString(error.message),
                     QStringLiteral("bad"));
           });
}

// Replaces the whole list of open games. The profile badge and button texts come from profiles_ as
// last loaded, which is why Refresh loads the profiles before it starts a search.
void GamesPage::PaintRunning(const std::vector<DetectedGame>& games) {
    if (!running_) return;
    QLayout* layout = running_->layout();
    U::ClearLayout(layout);
    if (games.empty()) {
        TextBlock* none = U::P(QStringLiteral("No se detecta ningún juego abierto. Si tu juego no aparece, ábrelo en "
                                              "primer plano y pulsa «Buscar otra vez», o elige su .exe arriba."),
                               12.5);
        none->setObjectName(QStringLiteral("runningNone"));
        layout->addWidget(none);
        return;
    }
    for (const DetectedGame& game : games) {
        // This decides only what the row shows. AddProfile looks the game up again in the stored
        // list when a button is pressed, so a row painted earlier does not create a second
        // profile.
        const bool hasProfile = GameProfiles::FindProfile(profiles_, game.Exe) != nullptr;
        TextBlock* name = U::T(Q(game.Name), 13, Th::Text, 600);
        name->setObjectName(QStringLiteral("runningName"));
        TextBlock* detail = U::T(Q(game.Exe) + QStringLiteral(" · ") + Q(game.Reason), 11, Th::Muted);
        QWidget* left = WithIcon(QStringLiteral("gamepad"), U::Col(2, {name, detail}));
        std::vector<QWidget*> right;
        if (hasProfile) right.push_back(U::Badge(QStringLiteral("Con perfil"), Th::Good, QStringLiteral("check")));
        // The callbacks hold their own copy of game, since the list is only borrowed for this
        // paint. The last argument tells AddProfile whether to optimize as well; with an existing
        // profile it goes on to Optimize without creating anything.
        right.push_back(new Btn(
            hasProfile ? QStringLiteral("Optimizar otra vez") : QStringLiteral("Optimizar"),
            [this, game] { AddProfile(game.Exe, game.Name, game.Path, true); }, BtnKind::Primary, QStringLiteral("zap"),
            QStringLiteral("sm")));
        if (!hasProfile) {
            right.push_back(new Btn(
                QStringLiteral("Solo crear perfil"),
                [this, game] { AddProfile(game.Exe, game.Name, game.Path, false); }, BtnKind::Secondary, {},
                QStringLiteral("sm")));
        }
        auto* row = new Border(SideBySide(left, U::Row(8, right), 12));
        row->setObjectName(QStringLiteral("running:") + Q(game.Exe));
        row->SetFill(Th::WithAlpha(Th::Surface2, 0.60));
        row->SetStroke(Th::Line, 1);
        row->SetRadius(10);
        row->SetPadding(QMargins(12, 10, 12, 10));
        layout->addWidget(row);
    }
}

// Runs once from Build and then on each sample the host reports, rebuilding the rows every time. A
// host without a sessions callback is treated as having no active session.
void GamesPage::PaintSessions() {
    if (!sessionsPanel_) return;
    const std::vector<GameSession> sessions = host_.sessions ? host_.sessions() : std::vector<GameSession>{};
    QLayout* layout = sessionsPanel_->layout();
    U::ClearLayout(layout);
    if (sessions.empty()) {
        TextBlock* none = U::P(QStringLiteral("Ningún juego optimizado está abierto ahora."), 12.5);
        none->setObjectName(QStringLiteral("sessionsNone"));
        layout->addWidget(none);
    }
    for (const GameSession& s : sessions)
        layout->addWidget(U::Finding(QStringLiteral("ok"), Q(s.Name), GamesRules::SessionDetail(s)));
    ++sessionPaints_;
}

// Writes the complete list, not one profile. After a failed write the change remains in profiles_
// until the next load replaces it with what the file holds.
void GamesPage::Save() {
    if (!GameProfiles::Save(profiles_))
        Toast(QStringLiteral("No se pudieron guardar los perfiles de juego."), QStringLiteral("bad"));
}

// For settings that also live in Windows: stores the profile, asks for administrator rights, then
// applies it and shows each returned message as its own toast.
void GamesPage::SavePersistent(std::size_t index) {
    Save();
    const GameProfile* p = At(index);
    if (!p) return;
    // The rights prompt and the job may finish long after this call, when profiles_ could have
    // been reloaded, so they work on a copy instead of the pointer.
    const GameProfile copy = *p;
    QPointer<QObject> alive = context_.get();
    // Taken out of host_ now so that the job can run without touching the page.
    auto apply = host_.applyPersistent;
    host_.requireAdmin(QStringLiteral("Cambiar ") + Q(copy.Name), [this, alive, apply, copy] {
        U::Run([apply, copy] { return apply(copy); },
               [this, alive](const std::vector<std::string>& messages) {
                   if (!alive) return;
                   for (const std::string& message : messages) Toast(Q(message), QStringLiteral("info"));
                   ++worksDone_;
               });
    });
}

// Shared by typed names, picked files and open games. It creates a missing profile, fills in a
// missing path or reports that nothing was needed, and then optimizes if asked. A failed save ends
// the call before that last step.
void GamesPage::AddProfile(const std::string& exe, const std::string& name, const std::string& path, bool optimize) {
    if (!GameProfiles::ValidExe(exe)) {
        Toast(QStringLiteral("Nombre no válido: debe terminar en .exe (por ejemplo VALORANT-Win64-Shipping.exe)."),
              QStringLiteral("warn"));
        return;
    }
    // Loading first makes the duplicate check run against what is stored now, not against the list
    // from the last repaint.
    profiles_ = GameProfiles::Load();
    const GameProfile* found = GameProfiles::FindProfile(profiles_, exe);
    // Turns the pointer into an index by its distance from the start of the list: the third
    // profile gives 2. A missing profile gives the size, the place push_back will fill.
    std::size_t index = found ? static_cast<std::size_t>(found - profiles_.data()) : profiles_.size();
    if (!found) {
        const std::string mode = ModeId();
        // The template of the active mode supplies the settings and Clone puts in the game's own
        // name, file and path. Without an active mode the "gaming" template is used.
        GameProfile profile = GameTweaks::Template(mode.empty() ? "gaming" : mode).Clone(exe, name, path);
        profile.Auto = false;
        profiles_.push_back(std::move(profile));
        if (!GameProfiles::Save(profiles_)) {
            Toast(QStringLiteral("No se pudieron guardar los perfiles de juego."), QStringLiteral("bad"));
            // Reloading drops the profile that could not be stored, so the page shows what the
            // file really holds.
            Refresh();
            return;
        }
        Refresh();
        Toast(QStringLiteral("Perfil creado para ") + Q(name) + QLatin1Char('.'), QStringLiteral("ok"));
    } else if (!path.empty() && found->ExePath.empty()) {
        // Only an empty path is filled in. A profile that already has one keeps it, even when the
        // game was now found somewhere else.
        profiles_[index].ExePath = path;
        // Copied before Refresh, which replaces the list this name belongs to.
        const QString profileName = Q(profiles_[index].Name);
        if (!GameProfiles::Save(profiles_)) {
            Toast(QStringLiteral("No se pudieron guardar los perfiles de juego."), QStringLiteral("bad"));
            Refresh();
            return;
        }
        Refresh();
        Toast(QStringLiteral("Ruta de ") + profileName + QStringLiteral(" guardada."), QStringLiteral("ok"));
    } else {
        // Reached when the profile already has a path or the caller brought none. Optimizing can
        // still follow.
        Toast(QStringLiteral("Ese juego ya tiene perfil."), QStringLiteral("info"));
    }
    if (optimize) {
        // Refresh read the file again: the profile is found there anew.
        const GameProfile* again = GameProfiles::FindProfile(profiles_, exe);
        // A fresh lookup also covers a profile that did not come back from the reload: it is then
        // simply not optimized.
        if (again) Optimize(static_cast<std::size_t>(again - profiles_.data()));
    }
}

void GamesPage::AddTyped() {
    if (!nameBox_) return;
    // Text that yields no file name leaves the box as it is, so the user can go on typing.
    const std::optional<QString> exe = GamesRules::TypedExe(nameBox_->text());
    if (!exe) return;
    const std::string file = S(*exe);
    // A typed name carries no path. The profile is stored without one, and its graphics card and
    // fullscreen switches stay disabled until a path is known.
    AddProfile(file, GameDetector::NiceName(file, ""), "", false);
    if (nameBox_) nameBox_->clear();
}

void GamesPage::PickExe() {
    std::optional<QString> chosen;
    // The picker comes from the host and may throw. The exception is turned into a toast here so
    // that it does not escape into the button's click handler.
    try {
        chosen = host_.pickFile(QStringLiteral("Elige el ejecutable del juego"), QStringLiteral("Programas (*.exe)"));
    } catch (const std::exception& e) {
        Toast(QStringLiteral("No se pudo abrir el selector: ") + Q(e.what()), QStringLiteral("bad"));
        return;
    }
    if (!chosen || chosen->isEmpty()) return;
    // Windows' own form of the path: the watcher and the registry compare it
    // with the process's image path.
    const std::string path = S(QDir::toNativeSeparators(*chosen));
    const std::string file = FileName(path);
    // A picked file is optimized at once, unlike a typed name, because its full path is known.
    AddProfile(file, GameDetector::NiceName(file, path), path, true);
}

// Overwrites the tuning fields with the template of the active mode, then saves and applies them.
// Affinity, the fullscreen flag, the mains-only option and the apps to close are left as the user
// set them.
void GamesPage::Optimize(std::size_t index) {
    GameProfile* p = At(index);
    if (!p) return;
    std::string mode = ModeId();
    // "normal" is replaced as well as an empty id, so pressing "Optimizar" in normal mode uses the
    // gaming template.
    if (mode.empty() || mode == "normal") mode = "gaming";
    const GameProfile t = GameTweaks::Template(mode);
    p->Priority = t.Priority;
    p->HighPerformancePlan = t.HighPerformancePlan;
    p->UseTimerResolution = t.UseTimerResolution;
    p->EcoBackground = t.EcoBackground;
    p->TrimOnStart = t.TrimOnStart;
    p->Enabled = true;
    p->PersistentPriority = true;
    // The graphics preference is switched on only for a profile with a full path, the same
    // condition that enables its switch in Configure.
    if (!p->ExePath.empty()) p->GpuHighPerformance = true;
    // The copy has to be made before Refresh below, which reloads profiles_ and leaves p dangling.
    const GameProfile copy = *p;
    // Saving must come before Refresh, or the reload would bring back the old values.
    Save();
    Refresh();
    QPointer<QObject> alive = context_.get();
    auto apply = host_.applyPersistent;
    host_.requireAdmin(QStringLiteral("Optimizar ") + Q(copy.Name), [this, alive, apply, copy] {
        U::Run([apply, copy] { return apply(copy); },
               [this, alive, copy](const std::vector<std::string>& messages) {
                   if (!alive) return;
                   // The toast is built from the copy that was applied, so it describes that state
                   // even if the profile has been edited meanwhile.
                   const GamesRules::Toast toast = GamesRules::OptimizeToast(copy, messages);
                   Toast(toast.text, toast.kind);
                   ++worksDone_;
                   Refresh();
               });
    });
}

// Removes a profile in one of two ways: directly when it left nothing in Windows, otherwise after
// its Windows settings have been undone.
void GamesPage::Delete(std::size_t index) {
    const GameProfile* p = At(index);
    if (!p) return;
    const GameProfile original = *p;
    // These are the three flags whose switches write to Windows. With all of them off there is
    // nothing to undo and no need for administrator rights.
    if (!original.PersistentPriority && !original.GpuHighPerformance && !original.DisableFso) {
        profiles_.erase(profiles_.begin() + static_cast<std::ptrdiff_t>(index));
        Save();
        Refresh();
        return;
    }
    // The profile is the only record of the rule, the GPU preference and the
    // flag: it goes only once Windows has them removed.
    GameProfile off = original;
    off.PersistentPriority = false;
    off.GpuHighPerformance = false;
    off.DisableFso = false;
    QPointer<QObject> alive = context_.get();
    auto apply = host_.applyPersistent;
    host_.requireAdmin(QStringLiteral("Quitar ") + Q(original.Name), [this, alive, apply, off, original] {
        U::Run([apply, off] { return apply(off); },
               [this, alive, original](const std::vector<std::string>& messages) {
                   if (!alive) return;
                   ++worksDone_;
                   // Any message from the undo counts as a reason to keep the profile, so the user
                   // still has it and can try again.
                   if (!messages.empty()) {
                       Toast(Joined(messages), QStringLiteral("warn"));
                       return;
                   }
                   // The list may have changed while the prompt and the job ran, so the index from
                   // the click is no longer used and the profile is searched for again.
                   profiles_ = GameProfiles::Load();
                   // An identical profile is preferred. If a switch was flipped in the meantime
                   // nothing matches exactly, and the search falls back to the executable name
                   // with case folded.
                   auto it = std::find(profiles_.begin(), profiles_.end(), original);
                   if (it == profiles_.end()) {
                       it = std::find_if(profiles_.begin(), profiles_.end(), [&original](const GameProfile& g) {
                           return ExeSet::Fold(g.Exe) == ExeSet::Fold(original.Exe);
                       });
                   }
                   // If the profile has already gone, nothing is erased or written and the page is
                   // just repainted.
                   if (it != profiles_.end()) {
                       profiles_.erase(it);
                       Save();
                   }
                   Refresh();
               });
    });
}

// Builds one card for the profile at index, which must be in range. The reference p serves only
// while the card is built; the callbacks keep the index and look the profile up again.
QWidget* GamesPage::ProfileCard(std::size_t index) {
    const GameProfile& p = profiles_[index];
    TextBlock* name = U::T(Q(p.Name), 14.5, Th::Text, 600, true);
    name->setObjectName(QStringLiteral("profileName"));
    TextBlock* where = U::T(Q(p.ExePath.empty() ? p.Exe : p.ExePath), 11, Th::Muted, 400, true);
    where->setObjectName(QStringLiteral("profileWhere"));
    TextBlock* summary = U::T(GamesRules::Summary(p), 11.5, Th::Text2, 400, true);
    summary->setObjectName(QStringLiteral("profileSummary"));

    auto* enabled = new Switch(p.Enabled);
    enabled->setObjectName(QStringLiteral("profileEnabled"));
    enabled->Toggled([this, index](bool on) {
        // Switching a profile on or off changes only the stored list. It neither asks for
        // administrator rights nor touches what Windows holds.
        if (GameProfile* g = At(index)) {
            g->Enabled = on;
            Save();
        }
    });
    QWidget* right = U::Row(8, {new Btn(
                                    QStringLiteral("Optimizar"), [this, index] { Optimize(index); }, BtnKind::Secondary,
                                    QStringLiteral("zap"), QStringLiteral("sm")),
                                enabled,
                                new Btn(
                                    QString(), [this, index] { Delete(index); }, BtnKind::Ghost,
                                    QStringLiteral("trash-2"), QStringLiteral("sm"),
                                    QStringLiteral("Eliminar perfil (deshace también la prioridad nativa y la GPU)"))});
    QWidget* header =
        SideBySide(WithIcon(QStringLiteral("gamepad"), U::Col(3, {name, where, summary})), right, 12, true);
    // The settings are passed as a callback that keeps the index, so Configure reads the profile
    // as it stands when the section is made, not as it was when the card was.
    auto* configure = new LazyExpander(QStringLiteral("Configurar"), [this, index] { return Configure(index); });
    configure->setObjectName(QStringLiteral("profileConfigure"));
    QWidget* card = U::Card(U::Col(12, {header, configure}), false, 16, std::nullopt, 14);
    // The "profile:" prefix is needed by Configure, whose controls climb to this name to find the
    // card's summary line.
    card->setObjectName(QStringLiteral("profile:") + Q(p.Exe));
    return card;
}

// Builds the settings of one profile. Each control looks its profile up again, changes one field
// and saves at once, so there is no confirm step. An index out of range gives an empty widget, so
// the caller still gets something to show.
QWidget* GamesPage::Configure(std::size_t index) {
    const GameProfile* at = At(index);
    if (!at) return new QWidget;
    const GameProfile& p = *at;
    // The graphics card and fullscreen switches are disabled without a path, while native priority
    // stays available because it is offered for a bare file name too.
    const bool hasPath = !p.ExePath.empty();
    // The card's summary line follows the changes.
    auto summaryOf = [this, index](QWidget* from) {
        // Climbs from the changed control to its card. The search has to happen at the time of the
        // change, because the section has no parent yet while it is being built. Without a card
        // above it, nothing is updated.
        QWidget* top = from;
        while (top && !top->objectName().startsWith(QStringLiteral("profile:"))) top = top->parentWidget();
        TextBlock* summary = top ? top->findChild<TextBlock*>(QStringLiteral("profileSummary")) : nullptr;
        if (summary && At(index)) summary->setText(GamesRules::Summary(*At(index)));
    };

    // A switch over one member: `persistent` writes the Windows settings too.
    auto toggle = [this, index, summaryOf](bool value, bool GameProfile::*member, bool persistent, bool enabled,
                                           const char* name) {
        auto* s = new Switch(value);
        s->setObjectName(QString::fromLatin1(name));
        s->setEnabled(enabled);
        // Held weakly because saving can call into the host. If the control were gone afterwards,
        // the summary step would be skipped.
        QPointer<Switch> self = s;
        s->Toggled([this, index, member, persistent, self, summaryOf](bool on) {
            GameProfile* g = At(index);
            if (!g) return;
            // The member pointer lets this one handler serve all eight switches. persistent is set
            // for native priority, graphics card and fullscreen, the same three flags that Delete
            // undoes.
            g->*member = on;
            if (persistent)
                SavePersistent(index);
            else
                Save();
            if (self) summaryOf(self);
        });
        return s;
    };

    U::ComboItems priorities;
    // The label is both the key and the visible text, because the profile stores its priority as
    // that label.
    for (const auto& label : Processes::PriorityLabels) priorities.emplace_back(Q(label.Label), Q(label.Label));
    QComboBox* priority = U::Combo(priorities, Q(p.Priority), {}, 200);
    // Made 200 wide first, then widened if the longest label needs more room.
    FitLabels(priority);
    priority->setObjectName(QStringLiteral("profilePriority"));
    QPointer<QComboBox> priorityGuard = priority;
    QObject::connect(priority, &QComboBox::currentIndexChanged, priority, [this, index, priorityGuard, summaryOf](int) {
        GameProfile* g = At(index);
        if (!g || !priorityGuard) return;
        const QString key = U::ComboKey(priorityGuard);
        // An empty key means there is no usable selection, and the stored priority is kept.
        if (key.isEmpty()) return;
        g->Priority = S(key);
        // With native priority on, Windows holds the old value too and has to be given the new
        // one. Otherwise saving the profile is enough.
        if (g->PersistentPriority)
            SavePersistent(index);
        else
            Save();
        summaryOf(priorityGuard);
    });

    U::ComboItems masks;
    for (const auto& [value, label] : GamesRules::ProcessorMasks(host_.processors())) masks.emplace_back(value, label);
    // The processor mask travels through the list as decimal text: a mask of 15, the lowest four
    // bits, has the key "15" and is parsed back to 15 when chosen.
    QComboBox* affinity = U::Combo(masks, QString::number(static_cast<qulonglong>(p.Affinity)), {}, 280);
    affinity->setObjectName(QStringLiteral("profileAffinity"));
    QPointer<QComboBox> affinityGuard = affinity;
    QObject::connect(affinity, &QComboBox::currentIndexChanged, affinity, [this, index, affinityGuard](int) {
        GameProfile* g = At(index);
        if (!g || !affinityGuard) return;
        bool ok = false;
        const qulonglong mask = U::ComboKey(affinityGuard).toULongLong(&ok);
        // A key that is not a number leaves the stored mask alone; without this test it would be
        // overwritten with 0.
        if (!ok) return;
        g->Affinity = mask;
        Save();
    });

    // Added to the descriptions of the graphics card and fullscreen rows, the two whose switches
    // depend on the path.
    const QString note = GamesRules::PathNote(p);
    std::vector<QWidget*> rows{
        U::SettingRow(QStringLiteral("Prioridad del juego"),
                      QStringLiteral("«Por encima de lo normal» es lo más estable; «Alta» ayuda en CPU justas."),
                      priority),
        U::SettingRow(QStringLiteral("Prioridad nativa de Windows"),
                      QStringLiteral("El juego se abre siempre con su prioridad, aunque KORVANE esté cerrado. "
                                     "Recomendado para juegos con anticheat."),
                      toggle(p.PersistentPriority, &GameProfile::PersistentPriority, true, true, "persistentPriority")),
        U::SettingRow(
            QStringLiteral("GPU dedicada"),
            QStringLiteral("Windows usa la tarjeta gráfica de alto rendimiento para este juego (portátiles "
                           "con dos GPU).") +
                note,
            toggle(p.GpuHighPerformance, &GameProfile::GpuHighPerformance, true, hasPath, "gpuHighPerformance")),
        U::SettingRow(QStringLiteral("Sin optimizaciones de pantalla completa"),
                      QStringLiteral("Para juegos antiguos de DirectX 9-11 con input lag en pantalla completa.") + note,
                      toggle(p.DisableFso, &GameProfile::DisableFso, true, hasPath, "disableFso")),
        U::SettingRow(QStringLiteral("Núcleos del procesador"),
                      QStringLiteral("Fija el juego en unos núcleos y deja el resto para Discord, OBS o el sistema."),
                      affinity),
        U::SettingRow(
            QStringLiteral("Plan de alto rendimiento mientras juegas"),
            QStringLiteral("Vuelve al plan anterior al cerrar el juego."),
            toggle(p.HighPerformancePlan, &GameProfile::HighPerformancePlan, false, true, "highPerformancePlan")),
        U::SettingRow(QStringLiteral("Solo enchufado"),
                      QStringLiteral("En portátil con batería no fuerza el alto rendimiento."),
                      toggle(p.OnlyOnAc, &GameProfile::OnlyOnAc, false, true, "onlyOnAc")),
        U::SettingRow(
            QStringLiteral("Temporizador de 0,5 ms"), QStringLiteral("Mientras el juego esté abierto."),
            toggle(p.UseTimerResolution, &GameProfile::UseTimerResolution, false, true, "useTimerResolution")),
        U::SettingRow(
            QStringLiteral("Fondo en modo eficiencia"),
            QStringLiteral("Navegadores, launchers y apps de mensajería usan núcleos eficientes y menos CPU."),
            toggle(p.EcoBackground, &GameProfile::EcoBackground, false, true, "ecoBackground")),
        U::SettingRow(QStringLiteral("Liberar RAM al abrir"),
                      QStringLiteral("Pide a Windows recortar la memoria de los programas en segundo plano."),
                      toggle(p.TrimOnStart, &GameProfile::TrimOnStart, false, true, "trimOnStart")),
    };

    auto* apps = new QWidget;
    apps->setObjectName(QStringLiteral("profileApps"));
    auto* wrap = new WrapRow(6, 6, apps);
    for (const auto& [exe, friendly] : GameProfiles::AppNames) {
        auto* box = new QCheckBox(Q(friendly));
        // An owned copy of the name, so the toggle handler below can carry it for as long as the
        // box exists.
        const std::string file(exe);
        box->setObjectName(QStringLiteral("close:") + Q(file));
        box->setFont(Th::Font(Th::Sans, 12));
        // Case is ignored, so a profile that stores "Discord.exe" ticks the box of "discord.exe".
        box->setChecked(std::any_of(p.AppsToClose.begin(), p.AppsToClose.end(),
                                    [&file](const std::string& a) { return Ascii::EqualsIgnoreCase(a, file); }));
        // Connected after the initial tick is set, so building the section does not itself trigger
        // a save.
        QObject::connect(box, &QCheckBox::toggled, box, [this, index, file](bool checked) {
            GameProfile* g = At(index);
            if (!g) return;
            auto same = [&file](const std::string& a) { return Ascii::EqualsIgnoreCase(a, file); };
            if (checked) {
                // Added only when no spelling of the name is present, which keeps the list free of
                // repeats.
                if (std::none_of(g->AppsToClose.begin(), g->AppsToClose.end(), same)) g->AppsToClose.push_back(file);
            } else {
                // Removes every spelling of the name, so the box is clear the next time the
                // section is built.
                std::erase_if(g->AppsToClose, same);
            }
            Save();
        });
        wrap->addWidget(box);
    }
    rows.push_back(U::Col(
        6, {U::T(QStringLiteral("Cerrar al abrir el juego (se reabren al salir)"), 13, Th::Text, 400, true), apps}));
    QWidget* section = U::Col(12, rows);
    section->layout()->setContentsMargins(0, 10, 0, 4);
    return section;
}

}  // namespace kz::ui
