/*
 * Shows the saved profiles as cards and runs the actions on them. Listing, comparing, capturing
 * and restoring games run on a worker through U::Run, and their continuations come back to the
 * page, which repaints or reports with a toast. Export, import and delete call the profile store
 * directly from the interface. Continuations that use the page are tied to context_, so they stop
 * once it is destroyed. Build must set the list panel before the first Paint, because painting
 * without it does nothing.
 */
#include "ui/pages/optimization/profiles_page.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/modes.h"
#include "core/storage/app_prefs.h"
#include "ui/btn.h"
#include "ui/pages/optimization/apply.h"
#include "ui/pages/optimization/row_layout.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

// One card's data: a profile together with its comparison against the machine. The worker in Paint
// makes the rows and Fill reads them on the interface side.
struct ProfilesPage::Row {
    ConfigProfile Profile;
    ProfileDiff Diff;
};

namespace {

// Limits the rows drawn for one group of a comparison, not the count in its heading.
constexpr std::size_t kDiffRows = 40;
constexpr double kDiffWidth = 680;

// The length is passed along, so the view does not have to end in a null character.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Goes through char8_t so that the path constructor reads the bytes as UTF-8. Plain chars would be
// read in the system's narrow encoding on Windows, and a name with accents could point to another
// file.
std::filesystem::path LocalPath(const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
}

// An id the catalog of modes does not have is shown as "Normal" instead of leaving a gap in the
// text.
QString ModeName(const std::string& id) {
    const UsageMode* mode = Modes::ById(id);
    return mode ? Q(mode->Name) : QStringLiteral("Normal");
}

QString Quoted(const QString& name) {
    return QStringLiteral("«") + name + QStringLiteral("»");
}

// The blocked and unknown counts are added independently of the first part. With 3 to apply, 1 to
// revert, none blocked and 2 unknown, the line reads "Diferencias: 3 por activar, 1 por desactivar
// · 2 ya no existen en esta versión".
QString DiffLine(const ProfileDiff& diff) {
    QString line = diff.Empty() ? QStringLiteral("Coincide con tu estado actual")
                                : QStringLiteral("Diferencias: %1 por activar, %2 por desactivar")
                                      .arg(diff.ToApply.size())
                                      .arg(diff.ToRevert.size());
    if (!diff.Blocked.empty())
        line += QStringLiteral(" · %1 no se aplicarían (riesgo alto, solo manual o no disponibles en este equipo)")
                    .arg(diff.Blocked.size());
    if (!diff.Unknown.empty()) line += QStringLiteral(" · %1 ya no existen en esta versión").arg(diff.Unknown.size());
    return line;
}

// A heading with the count, then at most kDiffRows tweaks with their risk.
QWidget* DiffGroup(const QString& title, const std::vector<const Tweak*>& tweaks, const QColor& color) {
    std::vector<QWidget*> rows{U::T(title + QStringLiteral(" (%1)").arg(tweaks.size()), 13, Th::Text, 600)};
    // With 55 tweaks the heading says (55) and the loop stops after 40 rows; the rest are not
    // listed.
    for (std::size_t i = 0; i < tweaks.size() && i < kDiffRows; ++i) {
        TextBlock* name = U::T(Q(Catalog::DisplayTitle(*tweaks[i])), 12.5, Th::Text2, 400);
        name->setObjectName(QStringLiteral("profileDiffTweak"));
        QWidget* row = U::Row(8, {U::Badge(Q(tweaks[i]->RiskLevel()), color), name});
        rows.push_back(row);
    }
    return U::Col(4, rows);
}

}  // namespace

// The strip is made here without a parent, so it exists before the view does; Build places it
// later.
ProfilesPage::ProfilesPage(WindowServices services)
    : services_(std::move(services)), strip_(new Progress), context_(std::make_unique<QObject>()) {
    // The dialog returns an empty path when the user cancels. Both pickers turn that into nullopt,
    // so callers have one way to recognise a cancelled choice.
    savePicker_ = [this](const QString& title, const QString& suggested) -> std::optional<QString> {
        const QString path =
            QFileDialog::getSaveFileName(View(), title, suggested, QStringLiteral("Perfil de KORVANE (*.json)"));
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
    openPicker_ = [this](const QString& title) -> std::optional<QString> {
        const QString path =
            QFileDialog::getOpenFileName(View(), title, {}, QStringLiteral("Perfil de KORVANE (*.json)"));
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
}

// After Build the strip belongs to the view's widget tree. If that tree has already deleted it,
// the QPointer reads null and nothing is deleted twice.
ProfilesPage::~ProfilesPage() {
    // A strip never placed in the view is still ours.
    if (strip_ && !strip_->parent()) delete strip_.data();
}

QString ProfilesPage::Subtitle() const {
    return QStringLiteral(
        "Guarda cómo tienes el PC ahora y vuelve a ese estado cuando quieras, o pásalo a otro equipo.");
}

Progress* ProfilesPage::Strip() const {
    return strip_;
}

QLineEdit* ProfilesPage::NameBox() const {
    return nameBox_;
}

// An empty function is accepted as well: Export and Import then behave as if the user had
// cancelled.
void ProfilesPage::SetFilePickers(SavePicker save, OpenPicker open) {
    savePicker_ = std::move(save);
    openPicker_ = std::move(open);
}

// Spaces and punctuation are dropped, which also removes characters a file name cannot hold:
// "Torneo 1/2" gives "KORVANE-perfil-Torneo12.json". A name without letters or digits gives
// "KORVANE-perfil-.json".
QString ProfilesPage::ExportFileName(const QString& name) {
    QString kept;
    // Letters and digits by code point, so a letter outside the basic plane stays whole.
    for (const char32_t c : name.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (QChar::isLetterOrNumber(c)) kept += one;
    }
    return QStringLiteral("KORVANE-perfil-") + kept + QStringLiteral(".json");
}

QString ProfilesPage::CleanName(const QString& typed) {
    QString name = typed.trimmed();
    const auto limit = static_cast<qsizetype>(ConfigProfile::kMaxName);
    // The size test comes first, so at(limit - 1) is in range. If the last unit kept would be the
    // first half of a surrogate pair, one unit less is kept: with a limit of 10 and a pair at
    // indexes 9 and 10, the result has 9 units.
    if (name.size() > limit) name = name.left(name.at(limit - 1).isHighSurrogate() ? limit - 1 : limit);
    return name;
}

// Read anew for each comparison, so a changed preference counts from the next one. Callers read it
// before starting the worker and hand it over by value.
std::string ProfilesPage::RiskProfile() const {
    return Json::Str(App::Prefs(), "risk_profile", "safe");
}

// Builds the view once the page needs it. The name box, list and panel are stored in members
// because the asynchronous steps look them up later.
QWidget* ProfilesPage::Build() {
    nameBox_ = new QLineEdit;
    nameBox_->setObjectName(QStringLiteral("profileName"));
    nameBox_->setPlaceholderText(QStringLiteral("Nombre del perfil (por ejemplo «Torneo» o «Trabajo»)"));
    nameBox_->setFont(Th::Font(Th::Sans, 12.5));
    // 340 wide, or wider when the placeholder would be cut at this text scale.
    const int placeholder = nameBox_->fontMetrics().horizontalAdvance(nameBox_->placeholderText()) + 28;
    // The placeholder is measured with the font set just above, so the font has to be set before
    // this width is computed.
    nameBox_->setFixedWidth(std::max(340, placeholder));
    QObject::connect(nameBox_, &QLineEdit::returnPressed, nameBox_, [this] { SaveCurrent(); });

    QWidget* card = U::Card(
        U::Col(10, {U::H3(QStringLiteral("Nuevo perfil")),
                    U::P(QStringLiteral("Guarda los ajustes activos, el modo, el perfil de riesgo, tus perfiles de "
                                        "juego y las prioridades fijas."),
                         12.5),
                    U::Row(8, {nameBox_,
                               new Btn(
                                   QStringLiteral("Guardar el estado actual"), [this] { SaveCurrent(); },
                                   BtnKind::Primary, QStringLiteral("save"), QStringLiteral("md")),
                               new Btn(
                                   QStringLiteral("Importar…"), [this] { Import(); }, BtnKind::Secondary,
                                   QStringLiteral("folder-open"), QStringLiteral("md"))})}),
        true, 20, std::nullopt, 14);
    card->setObjectName(QStringLiteral("profileNew"));

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("profileList"));
    list_ = new QVBoxLayout(panel);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(10);
    panel_ = panel;
    // Has to follow the assignments of list_ and panel_: Paint returns at once without a panel,
    // and Fill without a list. The rows arrive later, so the view first appears with an empty
    // list.
    Paint();
    return U::Col(16, {card, strip_, U::H2(QStringLiteral("Perfiles guardados")), panel});
}

// The machine may have changed while another page was open, so the comparisons are made again on
// every show. Before the view exists there is nothing to paint, and Build asks for the first paint
// itself.
void ProfilesPage::OnShow() {
    if (HasView()) Paint();
}

// Each call takes a ticket, and only the answer with the newest ticket may fill the list. If
// paints 1 and 2 are asked and 1 comes back last, its ticket no longer equals paintsAsked_ and it
// is dropped: paintsSeen_ is 2 and paintsDone_ is 1.
void ProfilesPage::Paint() {
    if (!panel_) return;
    const int ticket = ++paintsAsked_;
    const std::string risk = RiskProfile();
    // Becomes null when the page destroys context_. The continuations capture a raw `this`, so
    // they must test this pointer before touching any member.
    QPointer<QObject> alive = context_.get();
    U::Run(
        [risk] {
            // Runs off the interface thread, so it works with the captured risk and its own locals
            // and reads no member of the page.
            std::vector<Row> rows;
            for (auto& profile : ConfigProfiles::List()) {
                // The comparison must be finished before the next line moves the profile into its
                // row.
                ProfileDiff diff = ConfigProfiles::Compare(profile, risk);
                rows.push_back(Row{std::move(profile), std::move(diff)});
            }
            // Newest first; profiles of the same time keep their file order.
            std::stable_sort(rows.begin(), rows.end(),
                             [](const Row& a, const Row& b) { return a.Profile.Created > b.Profile.Created; });
            return rows;
        },
        [this, alive, ticket](const std::vector<Row>& rows) {
            if (!alive) return;
            if (ticket == paintsAsked_) {
                paintsSeen_ = ticket;
                Fill(rows);
                ++paintsDone_;
            }
        },
        [this, alive, ticket](const RunError& error) {
            // A failed paint also marks its ticket as seen; otherwise PaintPending would stay true
            // with nothing left to wait for. paintsDone_ does not grow, and the cards of the
            // previous paint stay in place.
            if (alive && ticket == paintsAsked_) paintsSeen_ = ticket;
            U::ReportError(error);
        });
}

// Replaces the whole list rather than updating cards, so no card keeps a comparison from an
// earlier paint. With no rows, a single sentence takes the place of the cards.
void ProfilesPage::Fill(const std::vector<Row>& rows) {
    if (!list_) return;
    U::ClearLayout(list_);
    if (rows.empty()) {
        TextBlock* none = U::P(QStringLiteral("Todavía no guardaste ningún perfil."), 12.5);
        none->setObjectName(QStringLiteral("profileNone"));
        list_->addWidget(none);
        return;
    }
    for (const Row& row : rows) {
        const ConfigProfile& p = row.Profile;
        const bool same = row.Diff.Empty();
        // Each count is filled into its own literal before the pieces are joined, so a "%1" inside
        // the profile's stored texts is not taken for a placeholder.
        const QString info = Q(p.Created) + QStringLiteral(" · versión ") + Q(p.AppVersion) +
                             QStringLiteral(" · %1 ajustes · modo ").arg(p.Tweaks.size()) + ModeName(p.Mode) +
                             QStringLiteral(" · %1 juegos").arg(p.Games.size());
        TextBlock* name = U::T(Q(p.Name), 15, Th::Text, 600, true);
        name->setObjectName(QStringLiteral("profileCardName"));
        TextBlock* meta = U::T(info, 11.5, Th::Muted, 400, true);
        meta->setObjectName(QStringLiteral("profileCardInfo"));
        QWidget* badge = U::Badge(same ? QStringLiteral("Igual que ahora") : QStringLiteral("Distinto"),
                                  same ? Th::Good : Th::Accent);
        badge->setObjectName(QStringLiteral("profileCardBadge"));
        TextBlock* diff = U::P(DiffLine(row.Diff), 12);
        diff->setObjectName(QStringLiteral("profileCardDiff"));

        // The buttons capture the profile by value, because the rows passed to Fill are gone by
        // the time the user clicks.
        auto* restore = new Btn(
            QStringLiteral("Restaurar"), [this, p] { Restore(p); }, BtnKind::Secondary, QStringLiteral("rotate-ccw"),
            QStringLiteral("sm"));
        // Disabled only when there is nothing to put back. A profile whose settings already match
        // can still carry game profiles, and those are restored by the same button.
        restore->setEnabled(!same || !p.Games.empty());
        QWidget* buttons = U::Row(8, {new Btn(
                                          QStringLiteral("Comparar"), [this, p] { ShowDiff(p); }, BtnKind::Ghost,
                                          QStringLiteral("list"), QStringLiteral("sm")),
                                      restore,
                                      new Btn(
                                          QStringLiteral("Exportar…"), [this, p] { Export(p); }, BtnKind::Ghost,
                                          QStringLiteral("file-down"), QStringLiteral("sm")),
                                      new Btn(
                                          QStringLiteral("Eliminar"), [this, p] { Delete(p); }, BtnKind::Ghost,
                                          QStringLiteral("trash-2"), QStringLiteral("sm"))});
        QWidget* card = U::Card(U::Col(8, {SideBySide(U::Col(2, {name, meta}), badge, 12, true), diff, buttons}), false,
                                16, std::nullopt, 14);
        card->setObjectName(QStringLiteral("profile:") + Q(p.Name));
        list_->addWidget(card);
    }
}

// Captures and saves the machine's state under the typed name, which is cleaned first. A name of
// spaces alone ends up empty and stops here with a warning.
void ProfilesPage::SaveCurrent() {
    if (!nameBox_) return;
    const QString name = CleanName(nameBox_->text());
    if (name.isEmpty()) {
        services_.Toast(QStringLiteral("Escribe un nombre para el perfil."), QStringLiteral("warn"));
        return;
    }
    QPointer<QObject> alive = context_.get();
    // The name is converted to a std::string before the worker starts, so the worker does not
    // touch the text box. It returns the profile along with the save result because the toast
    // needs its counts.
    U::Run(
        [name = name.toStdString()] {
            ConfigProfile profile = ConfigProfiles::Capture(name);
            const bool saved = ConfigProfiles::Save(profile);
            return std::make_pair(std::move(profile), saved);
        },
        [this, alive](const std::pair<ConfigProfile, bool>& result) {
            if (!alive) return;
            const auto& [profile, saved] = result;
            // On failure the name stays in the box, so the user can try again without typing it.
            if (!saved) {
                services_.Toast(Q(ConfigProfiles::kNotSaved), QStringLiteral("bad"));
                return;
            }
            if (nameBox_) nameBox_->clear();
            services_.Toast(QStringLiteral("Perfil ") + Quoted(Q(profile.Name)) +
                                QStringLiteral(" guardado: %1 ajustes, modo ").arg(profile.Tweaks.size()) +
                                ModeName(profile.Mode) +
                                QStringLiteral(" y %1 perfiles de juego.").arg(profile.Games.size()),
                            QStringLiteral("ok"));
            Paint();
        });
}

// Compares again instead of using the difference shown on the card, which may be out of date since
// the last paint. The name is copied for the dialog's title, as the reference does not outlive
// this call.
void ProfilesPage::ShowDiff(const ConfigProfile& profile) {
    QPointer<QObject> alive = context_.get();
    U::Run([profile, risk = RiskProfile()] { return ConfigProfiles::Compare(profile, risk); },
           [this, alive, name = Q(profile.Name)](const ProfileDiff& diff) {
               if (!alive) return;
               std::vector<QWidget*> parts;
               // The tests are separate, not alternatives: blocked or unknown tweaks are listed
               // beside whatever else the comparison found.
               if (diff.Empty()) parts.push_back(U::P(QStringLiteral("Tu equipo ya está igual que este perfil."), 13));
               if (!diff.ToApply.empty())
                   parts.push_back(DiffGroup(QStringLiteral("Se activarían"), diff.ToApply, Th::Good));
               if (!diff.ToRevert.empty())
                   parts.push_back(DiffGroup(QStringLiteral("Se desactivarían"), diff.ToRevert, Th::Text2));
               if (!diff.Blocked.empty())
                   parts.push_back(DiffGroup(QStringLiteral("No se aplicarían"), diff.Blocked, Th::Warn));
               if (!diff.Unknown.empty())
                   parts.push_back(U::P(QStringLiteral("%1 ajustes del perfil no existen en esta versión y se ignoran.")
                                            .arg(diff.Unknown.size()),
                                        12, Th::Muted));
               // The dialog only informs, so its answer is discarded below and both of its buttons
               // lead to the same result.
               QWidget* body = U::Col(12, parts);
               body->setObjectName(QStringLiteral("profileDiff"));
               (void)services_.ConfirmView(QStringLiteral("Comparar con ") + Quoted(name), body,
                                           QStringLiteral("Cerrar"), false, QStringLiteral("Volver"), kDiffWidth);
           });
}

// First compares with the machine as it is now, then asks about the game profiles if there are
// any. Without games it goes straight to the settings. The profile and the difference are copied
// into each continuation, because the answer arrives after this call has returned.
void ProfilesPage::Restore(const ConfigProfile& profile) {
    QPointer<QObject> alive = context_.get();
    U::Run([profile, risk = RiskProfile()] { return ConfigProfiles::Compare(profile, risk); },
           [this, alive, profile](const ProfileDiff& diff) {
               if (!alive) return;
               if (profile.Games.empty()) {
                   RestoreSettings(profile, diff);
                   return;
               }
               services_
                   .Confirm(QStringLiteral("Perfiles de juego"),
                            QStringLiteral("¿Restaurar también los %1 perfiles de juego guardados? Sustituyen a los "
                                           "actuales.")
                                .arg(profile.Games.size()),
                            QStringLiteral("Sí, restaurarlos"), false, QStringLiteral("No, solo los ajustes"), {})
                   .then(context_.get(), [this, profile, diff](bool yes) {
                       // "No" refuses the game profiles alone; the settings are still restored.
                       if (!yes) {
                           RestoreSettings(profile, diff);
                           return;
                       }
                       // Not elevated, the gate's question is the one open: the apply
                       // flow's preview would replace it and answer it "no" at once.
                       const bool elevated = services_.IsElevated();
                       // The toast function is copied so that the game restore captures nothing of
                       // the page and can still report its result if the page is destroyed
                       // meanwhile.
                       auto toast = services_.Toast;
                       services_.RequireAdmin(QStringLiteral("Restaurar perfiles de juego"), [profile, toast] {
                           U::Run([profile] { return ConfigProfiles::RestoreGames(profile); },
                                  [toast](const std::vector<std::string>& lines) {
                                      // The restore may report several lines; they are joined with
                                      // spaces into a single toast.
                                      QStringList parts;
                                      for (const auto& line : lines) parts << Q(line);
                                      toast(parts.join(QLatin1Char(' ')), QStringLiteral("ok"));
                                  });
                       });
                       if (elevated) RestoreSettings(profile, diff);
                   });
           });
}

// Hands the tweaks to turn on and off to the shared apply flow in a single run. Restore reaches it
// with or without game profiles, so the difference may be empty, and then a toast says so and no
// flow starts.
void ProfilesPage::RestoreSettings(const ConfigProfile& profile, const ProfileDiff& diff) {
    if (diff.Empty()) {
        services_.Toast(QStringLiteral("Los ajustes ya coinciden con el perfil."), QStringLiteral("info"));
        return;
    }
    // The QPointer is null if the strip was destroyed with its view, and the flow needs a strip to
    // dereference.
    if (!strip_) return;
    View();  // the strip needs its place
    QPointer<QObject> alive = context_.get();
    // The callback repaints so that badges and counts follow the new state, and checks that the
    // page still exists when the flow calls it.
    Apply::Run(
        *strip_, diff.ToApply, diff.ToRevert, QStringLiteral("Restaurar perfil ") + Quoted(Q(profile.Name)), services_,
        [this, alive] {
            if (alive) Paint();
        },
        true);
}

// Asks for the target and writes the file in the same call, without a worker. A cancelled dialog
// ends silently. Failures arrive in two ways, as a returned error text or as an exception, and
// both become the same kind of toast.
void ProfilesPage::Export(const ConfigProfile& profile) {
    try {
        const std::optional<QString> path =
            savePicker_ ? savePicker_(QStringLiteral("Exportar perfil"), ExportFileName(Q(profile.Name)))
                        : std::nullopt;
        if (!path || path->isEmpty()) return;
        if (auto error = ConfigProfiles::Export(profile, LocalPath(*path))) {
            services_.Toast(QStringLiteral("No se pudo exportar: ") + Q(*error), QStringLiteral("bad"));
            return;
        }
        services_.Toast(QStringLiteral("Perfil exportado: ") + QFileInfo(*path).fileName(), QStringLiteral("ok"));
    } catch (const std::exception& e) {
        services_.Toast(QStringLiteral("No se pudo exportar: ") + Q(e.what()), QStringLiteral("bad"));
    }
}

// Adds the profile from the chosen file to the saved ones and leaves the machine as it is; the
// toast tells the user to compare before restoring.
void ProfilesPage::Import() {
    try {
        const std::optional<QString> path = openPicker_ ? openPicker_(QStringLiteral("Importar perfil")) : std::nullopt;
        if (!path || path->isEmpty()) return;
        const ConfigProfiles::ImportResult result = ConfigProfiles::Import(LocalPath(*path));
        // Without a profile the result's Error says why, and the list is not repainted.
        if (!result.Profile) {
            services_.Toast(Q(result.Error), QStringLiteral("bad"));
            return;
        }
        services_.Toast(QStringLiteral("Perfil ") + Quoted(Q(result.Profile->Name)) +
                            QStringLiteral(" importado. Revisa «Comparar» antes de restaurarlo."),
                        QStringLiteral("ok"));
        // Reads the stored profiles again, so the imported card appears in its place by creation
        // time, not necessarily first.
        Paint();
    } catch (const std::exception& e) {
        services_.Toast(Q(e.what()), QStringLiteral("bad"));
    }
}

// The stored profile is found by its name, so that is all the continuation keeps. The continuation
// is bound to context_ and does not run once the page is gone.
void ProfilesPage::Delete(const ConfigProfile& profile) {
    const QString name = Q(profile.Name);
    services_
        .Confirm(QStringLiteral("Eliminar ") + Quoted(name),
                 QStringLiteral("Solo se borra el perfil guardado; tu equipo no cambia."), QStringLiteral("Eliminar"),
                 true, QStringLiteral("Cancelar"), {})
        .then(context_.get(), [this, name = profile.Name](bool yes) {
            if (!yes) return;
            if (!ConfigProfiles::Delete(name))
                services_.Toast(QStringLiteral("No se pudo eliminar el perfil."), QStringLiteral("bad"));
            // Repaints after a failure too, so that the list shows what is really stored.
            Paint();
        });
}

}  // namespace kz::ui
