/*
 * Builds the tools page and ties its buttons to the functions in host_.services. An action that
 * needs elevation goes from its button through requireAdmin, then to U::Run, and its result comes
 * back as a toast and, where a card or list depends on it, a new read. Callbacks that touch the
 * page hold a weak_ptr to alive_ and give up once it has expired. The strip and three panels are
 * made once and move from view to view, while cards_ describes only the newest view. Panel reads
 * are numbered, so a late answer cannot paint over a newer one.
 */
#include "ui/pages/tools/tools_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <system_error>
#include <utility>
#include <vector>

#include "core/platform/clock.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/progress.h"
#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {
namespace {

// Reads the bytes as UTF-8. The length is passed along because a string_view need not end in a
// null character.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// In C++20 u8string() gives a string of char8_t, which does not convert to std::string, so the
// characters are copied across. path.string() would not do on Windows: it goes through the
// system's narrow encoding and can fail on characters outside it.
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

QString Kind(bool ok) {
    return ok ? QStringLiteral("ok") : QStringLiteral("bad");
}

// The widget comes back without a parent. The layout it is later placed in gives it one, and until
// then the caller has to keep track of it.
QWidget* Column(int spacing) {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return panel;
}

// An error that escaped a worker: the strip goes, the runner reports it.
std::function<void(const RunError&)> Dropping(QPointer<Progress> strip) {
    return [strip](const RunError& error) {
        // The QPointer reads null once the strip has been deleted, so this handler needs no look
        // at the page, and the error is still reported when the strip is gone.
        if (strip) strip->Dismiss();
        U::ReportError(error);
    };
}

// `top`: a card stretched to its neighbour's height keeps its content at the top.
QWidget* ToolCard(const std::vector<QWidget*>& content, bool top = false) {
    QWidget* column = U::Col(10, content);
    // The cast relies on U::Col giving its widget a QVBoxLayout; static_cast checks nothing at run
    // time, so a change of layout there has to be matched here. The stretch takes the spare height
    // below the content.
    if (top) static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    return U::Card(column, false, 18, std::nullopt, 14);
}

}  // namespace

// Every member is filled here. The tests for an empty function, such as those for lastFix and
// updateMode, serve hosts that leave a member out.
ToolsServices ToolsServices::System() {
    ToolsServices s;
    s.lastFix = [](const std::string& id) { return WinTools::LastFix(id); };
    s.fixLogPath = [](const std::string& id) { return WinTools::FixLogPath(id); };
    s.runFix = [](const std::string& id) { return WinTools::RunFix(id); };
    s.updateMode = [] { return WinTools::UpdateMode(); };
    s.setUpdateMode = [](const std::string& mode) { return WinTools::SetUpdateMode(mode); };
    s.featureStates = [] { return WinTools::FeatureStates(); };
    s.setFeature = [](const std::string& name, bool enable) { return WinTools::SetFeature(name, enable); };
    s.installedBloat = [] { return WinTools::InstalledBloat(); };
    s.removeApp = [](const std::string& package) { return WinTools::RemoveApp(package); };
    s.optimizeDrives = [] { return WinTools::OptimizeDrives(); };
    s.listRestorePoints = [] { return RestorePoints::List(); };
    s.createRestorePoint = [](const std::string& description) { return RestorePoints::Create(description); };
    s.openSystemRestore = [] { RestorePoints::OpenSystemRestore(); };
    return s;
}

// The strip and the panels are created with the page and not in Build, so a read or an action
// begun under one view can still paint after the next view is built. They have no parent until
// Build places them.
ToolsPage::ToolsPage(ToolsHost host)
    : host_(std::move(host)),
      strip_(new Progress),
      featurePanel_(Column(6)),
      preinstalledPanel_(Column(6)),
      restorePanel_(Column(6)) {
    featurePanel_->setObjectName(QStringLiteral("featurePanel"));
    preinstalledPanel_->setObjectName(QStringLiteral("preinstalledPanel"));
    restorePanel_->setObjectName(QStringLiteral("restorePanel"));
    // Read only on request: until then it takes no room in its card.
    restorePanel_->setVisible(false);
}

// A panel that has a parent is left for the view holding it to delete. One that already went with
// its view reads as null through its QPointer and is skipped.
ToolsPage::~ToolsPage() {
    // Panels never placed in a view are still ours.
    for (QWidget* panel :
         {static_cast<QWidget*>(strip_.data()), featurePanel_.data(), preinstalledPanel_.data(), restorePanel_.data()})
        if (panel && !panel->parent()) delete panel;
}

Progress* ToolsPage::Strip() const {
    return strip_;
}

// Null has two causes: the current view has no card for the id, or the card's host widget has been
// deleted and its QPointer has cleared itself. Callers need to handle both the same way.
QWidget* ToolsPage::FixHost(const std::string& id) const {
    const auto found = cards_.find(id);
    return found == cards_.end() ? nullptr : found->second.data();
}

// ---- Texts ----

QString ToolsPage::FixStatus(const std::optional<FixRecord>& last) {
    if (!last) return QStringLiteral("info");
    return last->Ok ? QStringLiteral("ok") : QStringLiteral("bad");
}

QString ToolsPage::FixHeading(const WinFix& fix) {
    return Q(fix.Title) + QStringLiteral(" · ") + Q(fix.Minutes);
}

QString ToolsPage::FixDetail(const WinFix& fix) {
    return Q(fix.Detail) + (fix.Reboot ? QStringLiteral(" Requiere reiniciar.") : QString());
}

// When is taken as Unix seconds. A failed run with the message "x" ends in "falló · x", a good one
// in "correcto · x".
QString ToolsPage::LastLine(const FixRecord& last) {
    const QString when = Q(Clock::FormatLocal(Clock::FromUnixSeconds(last.When), "dd/MM HH:mm"));
    return QStringLiteral("Última vez (") + when + QStringLiteral("): ") +
           (last.Ok ? QStringLiteral("correcto") : QStringLiteral("falló")) + QStringLiteral(" · ") + Q(last.Message);
}

QString ToolsPage::Working(const WinFix& fix) {
    return Q(fix.Title) + QStringLiteral("… puede tardar ") + Q(fix.Minutes) +
           QStringLiteral(". Puedes seguir usando KORVANE.");
}

// The whole word has to match, in upper or lower case: "Enabled" and "ENABLED" count as on, while
// "Disabled", an empty word or a longer state that merely contains it count as off.
bool ToolsPage::FeatureOn(const std::string& state) {
    return QString::fromStdString(state).compare(QStringLiteral("ENABLED"), Qt::CaseInsensitive) == 0;
}

// ---- View ----

// The page's own strip and panels are placed in every new view: a layout
// takes them out of the older view, whose deletion then leaves them alone.
QWidget* ToolsPage::Build() {
    // Emptied before FixCard fills it again, so that PaintFix reaches the hosts of the view being
    // built and not those of the one it replaces.
    cards_.clear();

    std::vector<QWidget*> fixCards;
    for (const WinFix& fix : WinTools::Fixes()) fixCards.push_back(FixCard(fix));
    QWidget* repairs = ToolCard({U::H3(QStringLiteral("Reparaciones")), U::Col(8, fixCards)});

    QWidget* storageButtons =
        U::Row(8, {new Btn(
                       QStringLiteral("Optimizar unidades (TRIM / desfragmentar)"), [this] { OptimizeDrives(); },
                       BtnKind::Secondary, QStringLiteral("hard-drive"), QStringLiteral("md")),
                   new Btn(
                       QStringLiteral("Puntos de restauración"), [this] { LoadRestore(); }, BtnKind::Ghost,
                       QStringLiteral("save"), QStringLiteral("md")),
                   new Btn(
                       QStringLiteral("Crear punto ahora"), [this] { CreatePoint(); }, BtnKind::Ghost,
                       QStringLiteral("check"), QStringLiteral("md")),
                   new Btn(
                       QStringLiteral("Restaurar sistema…"),
                       [this] {
                           // Calling an empty std::function throws std::bad_function_call, so a
                           // host without this service gets a button that does nothing.
                           if (host_.services.openSystemRestore) host_.services.openSystemRestore();
                       },
                       BtnKind::Ghost, QStringLiteral("rotate-ccw"), QStringLiteral("md"))});
    QWidget* storage =
        ToolCard({U::H3(QStringLiteral("Almacenamiento y restauración")), storageButtons, restorePanel_.data()});

    // Asked directly and not through U::Run, because the rows below need the answer to mark the
    // current mode. Without the service, "default" is taken as current.
    const std::string current = host_.services.updateMode ? host_.services.updateMode() : std::string("default");
    std::vector<QWidget*> modeRows;
    for (const UpdateModeInfo& mode : WinTools::UpdateModes()) {
        const bool isCurrent = mode.Id == current;
        // Stays null for the current mode, whose row then offers no button. If the current mode
        // matches no known Id, every row gets "Usar" and none is marked.
        Btn* use = nullptr;
        if (!isCurrent) {
            use = new Btn(
                QStringLiteral("Usar"), [this, id = mode.Id] { UseMode(id); }, BtnKind::Secondary, QString(),
                QStringLiteral("sm"));
        }
        modeRows.push_back(U::Finding(isCurrent ? QStringLiteral("ok") : QStringLiteral("info"),
                                      isCurrent ? Q(mode.Label) + QStringLiteral(" · actual") : Q(mode.Label),
                                      Q(mode.Description), use));
    }
    QWidget* update = ToolCard({U::H3(QStringLiteral("Windows Update")), U::Col(8, modeRows)}, true);
    QWidget* features = ToolCard({U::H3(QStringLiteral("Componentes opcionales")), featurePanel_.data()}, true);

    QWidget* preinstalled =
        ToolCard({U::H3(QStringLiteral("Apps preinstaladas")),
                  U::P(QStringLiteral("Se quitan solo para tu usuario y se pueden reinstalar gratis desde Microsoft "
                                      "Store."),
                       12),
                  preinstalledPanel_.data()});

    QWidget* body = U::Col(16, {strip_.data(), repairs, storage, U::Columns(2, 14, {update, features}), preinstalled});
    // Both reads start once the panels sit in the new body. Each also takes a new read number, so
    // an answer still on its way for an earlier view is ignored.
    LoadFeatures();
    LoadBloat();
    return body;
}

// ---- Repairs ----

QWidget* ToolsPage::FixCard(const WinFix& fix) {
    auto* host = Column(0);
    host->setObjectName(QStringLiteral("fix-") + Q(fix.Id));
    host->setProperty("fixId", Q(fix.Id));
    // The host has to be registered before PaintFix runs, since PaintFix finds it by id through
    // FixHost and returns without painting when there is none.
    cards_[fix.Id] = host;
    PaintFix(fix.Id);
    return host;
}

// Replaces the card inside its host, which keeps its place in the column. The last record, the log
// file and the running state are looked up anew on each call, so callers pass only the id and call
// again after any of these changes.
void ToolsPage::PaintFix(const std::string& id) {
    QWidget* host = FixHost(id);
    if (!host) return;
    const WinFix* fix = nullptr;
    for (const WinFix& f : WinTools::Fixes())
        if (f.Id == id) fix = &f;
    if (!fix) return;

    const std::optional<FixRecord> last = host_.services.lastFix ? host_.services.lastFix(id) : std::nullopt;
    const QString status = FixStatus(last);
    // One failed record changes several parts of the card: with Ok false the status is "bad", the
    // hint for this id is added if there is one, the button reads "Reintentar" in the primary
    // style, and the border turns red. With no record or a good one the button reads "Ejecutar".
    const bool failed = status == u"bad";

    std::vector<QWidget*> texts{U::T(FixHeading(*fix), 13.5, Th::Text, 600, true), U::P(FixDetail(*fix), 12)};
    if (last) {
        TextBlock* line = U::T(LastLine(*last), 12, last->Ok ? Th::Good : Th::Bad, 400, true);
        line->setObjectName(QStringLiteral("fixLast"));
        texts.push_back(line);
    }
    if (failed) {
        const auto& hints = WinTools::FixHints();
        if (const auto hint = hints.find(id); hint != hints.end()) {
            TextBlock* line = U::T(QStringLiteral("Si no funciona: ") + Q(hint->second), 12, Th::Warn, 400, true);
            line->setObjectName(QStringLiteral("fixHint"));
            texts.push_back(line);
        }
    }
    QWidget* textColumn = U::Col(4, texts);

    auto* left = new QWidget;
    auto* h = new QHBoxLayout(left);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* icon = new Icon(U::StatusIcon(status), 16, QBrush(U::StatusColor(status)));
    icon->setObjectName(QStringLiteral("fixStatus"));
    h->addWidget(icon, 0, Qt::AlignTop);
    h->addWidget(textColumn, 1);

    // Remains null unless a log file exists, and U::Row below is given that null in the button's
    // place.
    Btn* log = nullptr;
    const std::filesystem::path logPath =
        host_.services.fixLogPath ? host_.services.fixLogPath(id) : std::filesystem::path();
    // This overload of exists reports trouble through ec and returns false instead of throwing, so
    // a path that cannot be checked just leaves the card without a log button.
    std::error_code ec;
    if (!logPath.empty() && std::filesystem::exists(logPath, ec)) {
        log = new Btn(
            QStringLiteral("Ver registro"),
            [this, path = Utf8(logPath)] {
                if (host_.open) host_.open(path);
            },
            BtnKind::Ghost, QStringLiteral("file-text"), QStringLiteral("sm"));
    }
    // The button lives on after this call, so its handler keeps a WinFix of its own and not the
    // local pointer.
    const WinFix copy = *fix;
    auto* run = new Btn(
        failed ? QStringLiteral("Reintentar") : QStringLiteral("Ejecutar"), [this, copy] { RunFix(copy); },
        failed ? BtnKind::Primary : BtnKind::Secondary, failed ? QStringLiteral("refresh-cw") : QStringLiteral("play"),
        QStringLiteral("sm"));
    run->setObjectName(QStringLiteral("fixRun"));
    // A run started from an earlier view still owns its repair.
    run->setEnabled(!Running(id));

    auto* card = new Border(U::Spread(left, U::Row(6, {log, run})));
    card->setObjectName(QStringLiteral("fixCard"));
    card->SetFill(Th::WithAlpha(Th::Surface2, 0.60));
    card->SetStroke(failed ? Th::WithAlpha(Th::Bad, 0.5) : Th::Line, 1);
    card->SetRadius(10);
    card->SetPadding(QMargins(12, 12, 12, 12));

    // Only the old card goes; the host and its layout stay, so the pointer in cards_ remains good.
    U::ClearLayout(host->layout());
    host->layout()->addWidget(card);
}

// Marks the repair as running, repaints its card so that the button is disabled, shows the strip
// and hands the work to a worker. The finish callback undoes these steps in turn.
void ToolsPage::RunFix(const WinFix& fix) {
    std::weak_ptr<int> alive = alive_;
    // The action holds its own copy of fix. The reference passed in can belong to the button's
    // handler, and PaintFix below replaces the card that button sits in.
    host_.requireAdmin(Q(fix.Title), [this, alive, fix] {
        // Tested inside the action, because the host decides when it runs. Running turns away a
        // second start of the same repair, even if two actions were queued before either began; a
        // repair with another id passes.
        if (alive.expired() || Running(fix.Id)) return;
        running_.insert(fix.Id);
        PaintFix(fix.Id);
        // The value is set once and does not move: runFix tells nothing until it returns.
        strip_->Set(0.5, Working(fix));
        // A copy of the function, so the worker does not reach into the page, which may be gone
        // before the repair ends.
        auto run = host_.services.runFix;
        // Shared by the result and the error callback, so the id leaves running_ even when an
        // error escapes the worker. Otherwise the repair could not be started again while this
        // page lives.
        auto finish = [this, alive, id = fix.Id](const QString& message, const QString& kind) {
            if (alive.expired()) return;
            // Has to come before PaintFix, which enables the button only when the id is no longer
            // in running_.
            running_.erase(id);
            strip_->Dismiss();
            host_.toast(message, kind);
            PaintFix(id);
        };
        U::Run([run, id = fix.Id] { return run(id); }, [finish](ToolResult r) { finish(Q(r.Message), Kind(r.Ok)); },
               [finish](const RunError& e) { finish(Q(e.message), QStringLiteral("bad")); });
    });
}

// ---- Windows Update ----

void ToolsPage::UseMode(const std::string& mode) {
    std::weak_ptr<int> alive = alive_;
    host_.requireAdmin(QStringLiteral("Cambiar Windows Update"), [this, alive, mode] {
        auto set = host_.services.setUpdateMode;
        U::Run([set, mode] { return set(mode); },
               [this, alive](ToolResult r) {
                   if (alive.expired()) return;
                   host_.toast(Q(r.Message), Kind(r.Ok));
                   // Everything the mode touches is read again.
                   DropView();
                   // Key() is this page's own key, so the user stays here. The next Build asks
                   // updateMode again and places the "· actual" mark by its answer.
                   if (host_.navigate) host_.navigate(Key());
               });
    });
}

// ---- Optional features ----

void ToolsPage::LoadFeatures() {
    // The notice goes below whatever the panel already shows; the answer then clears both before
    // it adds the rows.
    featurePanel_->layout()->addWidget(U::T(QStringLiteral("Leyendo componentes…"), 12, Th::Text2));
    // If reads 1 and 2 are both under way, featureReads_ is 2: the answer to 1 is dropped whenever
    // it arrives, and only the answer to 2 paints.
    const int read = ++featureReads_;
    std::weak_ptr<int> alive = alive_;
    U::Run([states = host_.services.featureStates] { return states(); },
           [this, alive, read](std::map<std::string, std::string> states) {
               if (alive.expired() || read != featureReads_ || !featurePanel_) return;
               QLayout* layout = featurePanel_->layout();
               U::ClearLayout(layout);
               for (const OptionalFeature& feature : WinTools::Features()) {
                   const auto found = states.find(feature.Name);
                   // A feature missing from the answer is still listed, with a note in its
                   // description and a switch that is off and disabled, so the user sees that it
                   // exists but cannot change it.
                   const bool known = found != states.end();
                   QString description = Q(feature.Description);
                   if (!known) description += QStringLiteral(" (no disponible en esta edición o sin administrador)");
                   // The test of known comes first because found->second must not be read when
                   // found is the end of the map.
                   auto* toggle = new Switch(known && FeatureOn(found->second));
                   toggle->setObjectName(QStringLiteral("feature-") + Q(feature.Name));
                   toggle->setEnabled(known);
                   // Attached after the starting position was given to the constructor, so showing
                   // the present state does not set off a change.
                   toggle->Toggled([this, feature](bool on) { ToggleFeature(feature, on); });
                   layout->addWidget(U::SettingRow(Q(feature.Label), description, toggle));
               }
           });
}

void ToolsPage::ToggleFeature(const OptionalFeature& feature, bool enable) {
    std::weak_ptr<int> alive = alive_;
    host_.requireAdmin(QStringLiteral("Cambiar componente"), [this, alive, feature, enable] {
        // The page is checked for twice: here, since the action may run after the click has
        // returned, and again in the result callback, since the worker takes time.
        if (alive.expired()) return;
        // The strip comes down in the result callback or, when an error escapes the worker, in
        // Dropping. Without the latter it would stay up after such an error.
        strip_->Set(0.5, Q(feature.Label) + QStringLiteral("…"));
        U::Run([set = host_.services.setFeature, name = feature.Name, enable] { return set(name, enable); },
               [this, alive](ToolResult r) {
                   if (alive.expired()) return;
                   strip_->Dismiss();
                   host_.toast(Q(r.Message), Kind(r.Ok));
               },
               Dropping(strip_));
    });
}

// ---- Preinstalled apps ----

void ToolsPage::LoadBloat() {
    preinstalledPanel_->layout()->addWidget(U::T(QStringLiteral("Buscando apps…"), 12, Th::Text2));
    // Numbered separately from the feature reads, so a new read of one panel does not cancel an
    // answer meant for the other.
    const int read = ++bloatReads_;
    std::weak_ptr<int> alive = alive_;
    U::Run(
        [installed = host_.services.installedBloat] { return installed(); },
        [this, alive, read](std::set<std::string> installed) {
            if (alive.expired() || read != bloatReads_ || !preinstalledPanel_) return;
            QLayout* layout = preinstalledPanel_->layout();
            U::ClearLayout(layout);
            std::vector<const StoreApp*> shown;
            // Walks the known list and not the installed set: the buttons keep the order of that
            // list, and an installed package that is not on it is not offered.
            for (const StoreApp& app : WinTools::Preinstalled())
                if (installed.count(app.Package)) shown.push_back(&app);
            if (shown.empty()) {
                layout->addWidget(U::P(QStringLiteral("No queda ninguna de las apps preinstaladas de la lista."), 12));
                return;
            }
            auto* wrap = new QWidget;
            auto* flow = new WrapRow(8, 8, wrap);
            for (const StoreApp* app : shown) {
                // The handler copies the app because the pointers in shown are meant for this
                // callback alone, while the button stays.
                flow->addWidget(new Btn(
                    QStringLiteral("Quitar ") + Q(app->Label), [this, copy = *app] { RemoveApp(copy); }, BtnKind::Ghost,
                    QStringLiteral("trash-2"), QStringLiteral("sm")));
            }
            layout->addWidget(wrap);
        });
}

// Clears the panel first, unlike LoadBloat, so the old removal buttons cannot be pressed while the
// new read is under way.
void ToolsPage::LoadBloatAgain() {
    if (preinstalledPanel_) U::ClearLayout(preinstalledPanel_->layout());
    LoadBloat();
}

void ToolsPage::RemoveApp(const StoreApp& app) {
    // Per user: no gate, no question.
    std::weak_ptr<int> alive = alive_;
    U::Run([remove = host_.services.removeApp, package = app.Package] { return remove(package); },
           [this, alive](ToolResult r) {
               if (alive.expired()) return;
               host_.toast(Q(r.Message), Kind(r.Ok));
               // Read again after a failure too, so the buttons follow what is installed and not
               // what the result says.
               LoadBloatAgain();
           });
}

// ---- Drives and restore points ----

void ToolsPage::OptimizeDrives() {
    std::weak_ptr<int> alive = alive_;
    host_.requireAdmin(QStringLiteral("Optimizar unidades"), [this, alive] {
        if (alive.expired()) return;
        strip_->Set(0.5, QStringLiteral("Optimizando unidades…"));
        U::Run([optimize = host_.services.optimizeDrives] { return optimize(); },
               [this, alive](ToolResult r) {
                   if (alive.expired()) return;
                   // No read follows, as no panel shows anything about the drives.
                   strip_->Dismiss();
                   host_.toast(Q(r.Message), Kind(r.Ok));
               },
               Dropping(strip_));
    });
}

// Reached from its button and at the end of CreatePoint. The panel is cleared before the notice is
// added, so repeated calls do not pile up notices or leave old rows above them.
void ToolsPage::LoadRestore() {
    restorePanel_->setVisible(true);
    QLayout* layout = restorePanel_->layout();
    U::ClearLayout(layout);
    layout->addWidget(U::T(QStringLiteral("Leyendo puntos de restauración…"), 12, Th::Text2));
    const int read = ++restoreReads_;
    std::weak_ptr<int> alive = alive_;
    U::Run([list = host_.services.listRestorePoints] { return list(); },
           [this, alive, read](RestorePointList list) {
               // Pressing the button again while a read is under way raises restoreReads_, so the
               // earlier answer is left out and the rows are not painted twice.
               if (alive.expired() || read != restoreReads_ || !restorePanel_) return;
               QLayout* panel = restorePanel_->layout();
               U::ClearLayout(panel);
               // Tested before the empty list: a failed read may bring no points either, and would
               // otherwise tell the user that none exist.
               if (list.Error) {
                   panel->addWidget(U::P(Q(*list.Error), 12));
                   return;
               }
               if (list.Points.empty()) {
                   panel->addWidget(U::P(QStringLiteral("No hay puntos de restauración."), 12));
                   return;
               }
               // Shows the first points in the order the service gave them, up to kRestoreRows:
               // with 20 points rows 0 to 7 are added, with 3 all of them. Nothing is sorted here.
               for (std::size_t i = 0; i < list.Points.size() && i < static_cast<std::size_t>(kRestoreRows); ++i) {
                   const RestorePoint& point = list.Points[i];
                   QWidget* row = U::Spread(U::T(Q(point.Description), 12.5, Th::Text2, 400, true),
                                            U::Mono(Q(point.CreatedDisplay()), 11.5));
                   row->setObjectName(QStringLiteral("restorePoint"));
                   panel->addWidget(row);
               }
           });
}

void ToolsPage::CreatePoint() {
    std::weak_ptr<int> alive = alive_;
    host_.requireAdmin(QStringLiteral("Crear punto de restauración"), [this, alive] {
        if (alive.expired()) return;
        strip_->Set(0.5, QStringLiteral("Creando punto de restauración…"));
        U::Run([create = host_.services.createRestorePoint] { return create("KORVANE Zorariviv"); },
               [this, alive](std::optional<std::string> error) {
                   if (alive.expired()) return;
                   strip_->Dismiss();
                   // The optional carries the reason for a failure, so a value means that no point
                   // was created and an empty one means success. A failure is shown as "warn", not
                   // as the "bad" that Kind gives.
                   if (error)
                       host_.toast(Q(*error), QStringLiteral("warn"));
                   else
                       host_.toast(QStringLiteral("Punto de restauración creado."), QStringLiteral("ok"));
                   // Runs after either outcome, and also brings up the restore panel if the user
                   // had not opened it yet.
                   LoadRestore();
               },
               Dropping(strip_));
    });
}

}  // namespace kz::ui
