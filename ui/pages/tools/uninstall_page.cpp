/*
 * Shows the installed programs and Store apps and runs one removal at a time. Build lays out the
 * controls and calls Load, which reads the programs and then the Store apps through
 * host_.services, painting as the lists arrive. Paint passes apps_ through Filtered with the
 * current search, kind and sort, and draws the first shown_ matches as rows. Remove asks first,
 * then runs the service with the strip's stop token and calls Load again when a result comes back.
 * The static functions hold the ordering and text rules and touch no page state.
 */
#include "ui/pages/tools/uninstall_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "core/base/date_time.h"
#include "core/platform/culture.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// Takes UTF-8 with its length, so the view need not end in a null character.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The date sort compares this tuple: year first, then month, then day, so 2024-03-01 ranks above
// 2024-02-28. Two installs on the same day tie, whatever else the value holds.
std::tuple<int, int, int> Day(const LocalDateTime& d) {
    return {d.year, d.month, d.day};
}

}  // namespace

UninstallServices UninstallServices::System() {
    UninstallServices s;
    s.listPrograms = [] { return Uninstaller::ListPrograms(); };
    s.listStore = [] { return Uninstaller::ListStore(); };
    s.remove = [](const InstalledApp& app, std::stop_token cancel) { return Uninstaller::Remove(app, cancel); };
    return s;
}

// The list, status and strip are created here without a parent, so that Strip(), List() and
// StatusText() have something to return before Build runs. Build later places them in the widget
// tree.
UninstallPage::UninstallPage(UninstallHost host)
    : host_(std::move(host)),
      status_(U::P(QStringLiteral("Leyendo lo que tienes instalado…"), 12.5)),
      strip_(new Progress) {
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    list->setObjectName(QStringLiteral("appList"));
    list_ = list;
    status_->setObjectName(QStringLiteral("uninstallStatus"));
}

// Deletes the widgets that still have no parent, which is the case when Build never placed them.
// One with a parent is deleted by that parent, and a QPointer whose widget is already gone reads
// null, so nothing is deleted twice.
UninstallPage::~UninstallPage() {
    for (QWidget* w : {list_.data(), static_cast<QWidget*>(status_.data()), static_cast<QWidget*>(strip_.data())})
        if (w && !w->parent()) delete w;
}

Progress* UninstallPage::Strip() const {
    return strip_;
}

TextBlock* UninstallPage::StatusText() const {
    return status_;
}

// Null until Build has made the box.
QLineEdit* UninstallPage::SearchBox() const {
    return searchBox_;
}

// ---- Rules ----

std::vector<InstalledApp> UninstallPage::Filtered(const std::vector<InstalledApp>& apps, const QString& search,
                                                  const QString& kind, const QString& sort) {
    // One culture serves the whole pass, so the search and the name sort follow the same rules.
    const Culture culture = Culture::Current();
    const std::string part = search.toStdString();
    std::vector<InstalledApp> out;
    for (const InstalledApp& app : apps) {
        // The right side tells whether the app is of the other sort: with "programs" the
        // comparison with "store" is false, so an app whose Store is true is skipped. Any key
        // other than "all" and "store" therefore acts as "programs".
        if (kind != u"all" && (kind == u"store") != app.Store) continue;
        // An empty search keeps the app; otherwise one match, in the name or in the publisher, is
        // enough.
        if (!part.empty() && !culture.ContainsIgnoreCase(app.Name, part) &&
            !culture.ContainsIgnoreCase(app.Publisher, part))
            continue;
        out.push_back(app);
    }
    if (sort == u"size") {
        // The comparison must stay strict: with >= two equal sizes would each come before the
        // other, which the sort does not allow.
        std::stable_sort(out.begin(), out.end(),
                         [](const InstalledApp& a, const InstalledApp& b) { return a.SizeMb > b.SizeMb; });
    } else if (sort == u"date") {
        std::stable_sort(out.begin(), out.end(), [](const InstalledApp& a, const InstalledApp& b) {
            // Must come before the dereferences below. A dated app goes before an undated one, and
            // two undated apps give false both ways, so they tie.
            if (!a.Installed || !b.Installed) return a.Installed.has_value() && !b.Installed.has_value();
            return Day(*a.Installed) > Day(*b.Installed);
        });
    } else {
        // Also the fallback for a sort key that is neither "size" nor "date".
        std::stable_sort(out.begin(), out.end(), [&culture](const InstalledApp& a, const InstalledApp& b) {
            return culture.LessIgnoreCase(a.Name, b.Name);
        });
    }
    return out;
}

QString UninstallPage::Size(double megabytes) {
    // Written as a negated comparison so that NaN gives an empty text too.
    if (!(megabytes > 0)) return {};
    const Culture culture = Culture::Current();
    // 1536 becomes 1536 / 1024 = 1.5 and is shown in GB with one decimal, while 512 stays in MB
    // without decimals.
    if (megabytes >= 1024) return Q(culture.Format(megabytes / 1024, "0.0")) + QStringLiteral(" GB");
    return Q(culture.Format(megabytes, "0")) + QStringLiteral(" MB");
}

QString UninstallPage::Avatar(const std::string& name) {
    // Decoded before cutting: the first byte of the UTF-8 name could be just half of a letter such
    // as "é".
    const QString text = Q(name);
    if (text.isEmpty()) return QStringLiteral("?");
    // A whole code point: a character outside the basic plane is two units.
    const qsizetype units = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return Q(Culture::Current().ToUpper(text.left(units).toStdString()));
}

// The counts cover all of apps, not just the matches: 120 apps with 80 programs give "120
// aplicaciones (80 programas y 40 de la Microsoft Store)" under any filter.
QString UninstallPage::Status(const std::vector<InstalledApp>& apps, std::size_t filtered, bool loadingStore) {
    const std::size_t total = apps.size();
    std::size_t programs = 0;
    double megabytes = 0;
    for (const InstalledApp& app : apps) {
        if (!app.Store) ++programs;
        megabytes += app.SizeMb;
    }
    QString text = QStringLiteral("%1 aplicaciones (%2 programas y %3 de la Microsoft Store)")
                       .arg(total)
                       .arg(programs)
                       .arg(total - programs);
    // The figure and its unit stay on one line when the status wraps.
    if (megabytes > 0)
        text += QStringLiteral(" · ") + Size(megabytes).replace(QLatin1Char(' '), QChar(0x00A0)) +
                QStringLiteral(" en programas");
    // Added when the filter left something out. Matches still behind the "Mostrar más" button
    // count as shown here, since Paint passes the number of matches and not of rows drawn.
    if (filtered < total) text += QStringLiteral(" · mostrando %1").arg(filtered);
    if (loadingStore) text += QStringLiteral(" · leyendo las apps de la Microsoft Store…");
    return text;
}

// Collects the known facts first and joins them afterwards, so a missing one leaves no stray
// separator. With nothing known the result is empty, and Row then leaves the line out.
QString UninstallPage::Detail(const InstalledApp& app) {
    QStringList parts;
    if (!app.Publisher.empty()) parts << Q(app.Publisher);
    if (!app.Version.empty()) parts << QStringLiteral("versión ") + Q(app.Version);
    if (const QString size = Size(app.SizeMb); !size.isEmpty()) parts << size;
    if (app.Installed) parts << QStringLiteral("instalada el ") + Q(DateTime::Format(*app.Installed, "dd/MM/yyyy"));
    return parts.join(QStringLiteral(" · "));
}

// The body of the question that Remove asks. The two forms differ because a Store app is taken
// away directly, while a program hands over to its own uninstaller, whose steps the user has to
// follow.
QString UninstallPage::Question(const InstalledApp& app) {
    QString body = app.Store
                       ? QStringLiteral("Se quitará ") + Q(app.Name) +
                             QStringLiteral(" de tu usuario. Puedes volver a instalarla desde la Microsoft Store.")
                       : QStringLiteral("Se abrirá el desinstalador de ") + Q(app.Name) + QStringLiteral(" (") +
                             Q(app.Publisher) +
                             QStringLiteral("). Sigue sus pasos; KORVANE comprueba al final si se quitó.");
    // The warning adds text for either kind of app; it does not block the removal.
    if (app.Sensitive()) {
        body += QStringLiteral(
            "\n\nOjo: otros programas o juegos pueden necesitarlo (controladores, runtimes o componentes de "
            "Windows). Quítalo solo si sabes que no lo usas.");
    }
    return body + QStringLiteral("\n\nEsto no se puede deshacer desde KORVANE.");
}

QString UninstallPage::Waiting(const InstalledApp& app) {
    return app.Store ? QStringLiteral("Quitando ") + Q(app.Name) + QStringLiteral("…")
                     : QStringLiteral("Esperando al desinstalador de ") + Q(app.Name) + QStringLiteral("…");
}

// ---- View ----

QWidget* UninstallPage::Build() {
    // May be pressed while a load is still running: the load number makes the older one drop its
    // results.
    auto* refresh = new Btn(
        QStringLiteral("Actualizar lista"), [this] { Load(); }, BtnKind::Ghost, QStringLiteral("refresh-cw"),
        QStringLiteral("sm"));
    auto* settings = new Btn(
        QStringLiteral("Abrir en Configuración"),
        [this] {
            // The host's function may be empty, as in a default UninstallHost; the button then
            // does nothing.
            if (host_.open) host_.open(kSettingsAddress);
        },
        BtnKind::Ghost, QStringLiteral("external-link"), QStringLiteral("sm"));

    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("uninstallSearch"));
    search->setFixedWidth(280);
    search->setPlaceholderText(QStringLiteral("Buscar por nombre o fabricante…"));
    search->setFont(Th::Font(Th::Sans, 12.5));
    // Set before the signal is connected, so putting back the earlier search neither paints nor
    // resets shown_.
    search->setText(search_);
    QObject::connect(search, &QLineEdit::textChanged, search, [this](const QString& text) {
        // Trimmed, so that blanks alone count as no search. The row limit goes back to the first
        // page because the matches are now others.
        search_ = text.trimmed();
        shown_ = kPageRows;
        Paint();
    });
    searchBox_ = search;
    // The keys here and in the sort box must stay the ones Filtered compares with; an unknown key
    // falls into its default branches without an error.
    QComboBox* kind = U::Combo(
        {{QStringLiteral("all"), QStringLiteral("Todas")},
         {QStringLiteral("programs"), QStringLiteral("Programas")},
         {QStringLiteral("store"), QStringLiteral("Microsoft Store")}},
        kind_, [this](const QString& key) { SetKind(key); }, 170);
    kind->setObjectName(QStringLiteral("uninstallKind"));
    QComboBox* sort = U::Combo(
        {{QStringLiteral("name"), QStringLiteral("Nombre (A-Z)")},
         {QStringLiteral("size"), QStringLiteral("Tamaño (mayor primero)")},
         {QStringLiteral("date"), QStringLiteral("Más recientes")}},
        sort_, [this](const QString& key) { SetSort(key); }, 200);
    sort->setObjectName(QStringLiteral("uninstallSort"));

    QWidget* head =
        U::Col(10, {U::Spread(status_.data(), U::Row(8, {refresh, settings})), U::Row(8, {search, kind, sort})});
    QWidget* card = U::Card(head, false, 16, std::nullopt, 14);
    QWidget* body = U::Col(14, {card, strip_.data(), list_.data()});
    // Building the view starts the first reading; the constructor reads nothing.
    Load();
    return body;
}

// Another kind gives another set of matches, so the list starts again at its first page.
void UninstallPage::SetKind(const QString& kind) {
    kind_ = kind;
    shown_ = kPageRows;
    Paint();
}

// Keeps shown_: the same matches are just put in another order, so pages already opened stay open.
void UninstallPage::SetSort(const QString& sort) {
    sort_ = sort;
    Paint();
}

void UninstallPage::Load() {
    // Each load keeps its own number, and its continuations give up once loads_ has moved on. If
    // load 3 starts while load 2 is still reading, the latter finds 2 != 3 and leaves apps_ alone.
    const int load = ++loads_;
    // Clears the rows but not apps_, so a search or a filter change before the programs arrive
    // paints the previous list.
    U::ClearLayout(list_->layout());
    status_->setText(QStringLiteral("Leyendo lo que tienes instalado…"));
    loadingStore_ = true;
    QObject* context = context_.get();
    // The context object dies with the page, which turns this pointer null. Continuations must
    // test it before they touch any member, because their captured this may point to a page that
    // is gone.
    QPointer<QObject> guard(context);
    // A copy, so that the whole load uses the same functions even if the host is changed through
    // Host() meanwhile. The workers capture just the function they call, not the page.
    const UninstallServices services = host_.services;
    U::Run([list = services.listPrograms] { return list(); },
           [this, guard, load, services](std::vector<InstalledApp> programs) {
               // The order matters: loads_ is a member and can be read only once the guard has
               // shown that the page exists.
               if (!guard || load != loads_) return;
               apps_ = std::move(programs);
               Paint();
               // Started from the continuation, so the programs are already painted when the Store
               // reading begins.
               U::Run([list = services.listStore] { return list(); },
                      [this, guard, load](std::vector<InstalledApp> store) {
                          if (!guard) return;
                          // Stands between the two checks: it needs a living page, but has to
                          // count a reading that the load number then drops.
                          ++storeBack_;
                          if (load != loads_) return;
                          loadingStore_ = false;
                          std::vector<InstalledApp> all;
                          // Keeps the programs and appends the new Store apps, so Store entries
                          // already in apps_ are replaced and not doubled. This order also decides
                          // ties in Filtered, whose sorts are stable.
                          for (InstalledApp& app : apps_)
                              if (!app.Store) all.push_back(std::move(app));
                          for (InstalledApp& app : store) all.push_back(std::move(app));
                          apps_ = std::move(all);
                          Paint();
                      },
                      [this, guard, load](const RunError&) {
                          // The programs stay; the Store apps are simply missing.
                          if (!guard) return;
                          // A failed reading counts as back too, so that waiting on the counter
                          // does not depend on success.
                          ++storeBack_;
                          if (load != loads_) return;
                          loadingStore_ = false;
                          Paint();
                      });
           },
           [this, guard, load](const RunError& error) {
               if (!guard || load != loads_) return;
               loadingStore_ = false;
               // No Paint here, because it would replace this message with the counts. The Store
               // apps are not read in this case.
               status_->setText(QStringLiteral("No se pudo leer la lista: ") + Q(error.message));
           });
}

void UninstallPage::Paint() {
    // The QPointers turn null when the built widgets are destroyed before the page object.
    if (!list_ || !status_) return;
    QLayout* layout = list_->layout();
    U::ClearLayout(layout);
    // Holds all matches; the row limit is applied further down, so the status gets the full
    // number.
    const std::vector<InstalledApp> shown = Filtered(apps_, search_, kind_, sort_);
    status_->setText(Status(apps_, shown.size(), loadingStore_));
    if (shown.empty()) {
        // With no apps at all, as before the first programs arrive, the line stays blank instead
        // of blaming the search.
        TextBlock* empty =
            U::P(apps_.empty() ? QString() : QStringLiteral("Ninguna aplicación coincide con la búsqueda."), 12.5);
        empty->setObjectName(QStringLiteral("uninstallEmpty"));
        layout->addWidget(empty);
        return;
    }
    // A negative shown_ is raised to 0 before the cast, which would otherwise turn it into a huge
    // count.
    const std::size_t rows = std::min(shown.size(), static_cast<std::size_t>(std::max(shown_, 0)));
    for (std::size_t i = 0; i < rows; ++i) layout->addWidget(Row(shown[i]));
    if (rows < shown.size()) {
        // With 150 matches and 60 rows drawn, 90 remain and the button offers 60. After a click
        // 120 are drawn and it offers the last 30.
        const std::size_t more = std::min(shown.size() - rows, static_cast<std::size_t>(kPageRows));
        auto* button = new Btn(
            QStringLiteral("Mostrar %1 más").arg(more),
            [this] {
                shown_ += kPageRows;
                Paint();
            },
            BtnKind::Ghost, QStringLiteral("chevron-down"), QStringLiteral("md"));
        layout->addWidget(button);
        layout->setAlignment(button, Qt::AlignLeft);
    }
}

QWidget* UninstallPage::Row(const InstalledApp& app) {
    auto* avatar = new Border;
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setFixedSize(36, 36);
    avatar->SetRadius(9);
    avatar->SetFill(Th::WithAlpha(Th::Accent, 0.12));
    TextBlock* letter = U::T(Avatar(app.Name), 15, Th::Accent, 700);
    letter->setAlignment(Qt::AlignCenter);
    // The cast is unchecked and relies on Border having a QVBoxLayout as its layout.
    static_cast<QVBoxLayout*>(avatar->layout())->addWidget(letter, 0, Qt::AlignCenter);

    auto* nameRow = new QWidget;
    auto* names = new QHBoxLayout(nameRow);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(8);
    TextBlock* name = U::T(Q(app.Name), 13.5, Th::Text, 600);
    name->setObjectName(QStringLiteral("appName"));
    names->addWidget(name, 0);
    // A long name gives way (cut with an ellipsis); the badges keep their size.
    auto badge = [names](QWidget* pill) {
        pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        names->addWidget(pill, 0, Qt::AlignVCenter);
    };
    badge(app.Store ? U::Badge(QStringLiteral("Microsoft Store"), Th::Info)
                    : U::Badge(QStringLiteral("Programa"), Th::Muted));
    // The same test that adds the warning to Question, so the badge and the text agree.
    if (app.Sensitive())
        badge(U::Badge(QStringLiteral("Lo usan otros programas"), Th::Warn, QStringLiteral("triangle-alert")));
    // Takes up the spare width, so the badges stay next to the name.
    names->addStretch(1);
    // Nothing to say leaves no blank line under the name.
    const QString details = Detail(app);
    TextBlock* detail = details.isEmpty() ? nullptr : U::T(details, 11.5, Th::Muted);
    if (detail) detail->setObjectName(QStringLiteral("appDetail"));

    auto* left = new QWidget;
    auto* h = new QHBoxLayout(left);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addWidget(avatar, 0, Qt::AlignVCenter);
    h->addWidget(U::Col(3, {nameRow, detail}), 1);

    // The lambda holds its own copy of the app: the reference points into the list of matches in
    // Paint, which is gone by the time of a click.
    auto* remove = new Btn(
        QStringLiteral("Desinstalar"), [this, app] { Remove(app); }, BtnKind::Ghost, QStringLiteral("trash-2"),
        QStringLiteral("sm"));
    auto* row = new Border(U::Spread(left, remove));
    row->setObjectName(QStringLiteral("appRow"));
    row->SetFill(Th::WithAlpha(Th::Surface2, 0.60));
    row->SetStroke(Th::Line, 1);
    row->SetRadius(10);
    row->SetPadding(QMargins(12, 10, 12, 10));
    return row;
}

// ---- Uninstalling ----

void UninstallPage::Remove(const InstalledApp& app) {
    // Refuses before asking, which spares the user a question whose answer could not be acted on.
    if (busy_) {
        host_.toast(QStringLiteral("Espera a que termine la desinstalación en curso."), QStringLiteral("warn"));
        return;
    }
    // The answer comes after this call has returned, so the app is captured by value. With
    // context_ as the context, the continuation runs in that object's thread and is dropped once
    // the page is destroyed.
    host_
        .confirm(QStringLiteral("Desinstalar ") + Q(app.Name), Question(app), QStringLiteral("Desinstalar"), true,
                 QStringLiteral("Cancelar"))
        .then(context_.get(), [this, app](bool yes) {
            // Two questions may have been answered yes before the first removal started.
            if (!yes) return;
            if (busy_) {
                host_.toast(QStringLiteral("Espera a que termine la desinstalación en curso."), QStringLiteral("warn"));
                return;
            }
            // Set in the same continuation that tested it, and these run one after another in one
            // thread, so two answers cannot both get past the check.
            busy_ = true;
            // No later Set follows during the removal, so the bar stays at half until Dismiss.
            strip_->Set(0.5, Waiting(app));
            // The strip's button requests a stop on this token. busy_ stays true until the service
            // really returns, so a cancelled removal still blocks the next one up to then.
            const std::stop_token cancel = strip_->Cancellable();
            QPointer<QObject> guard(context_.get());
            U::Run([remove = host_.services.remove, app, cancel] { return remove(app, cancel); },
                   [this, guard](std::pair<bool, std::string> result) {
                       if (!guard) return;
                       busy_ = false;
                       strip_->Dismiss();
                       host_.toast(Q(result.second), result.first ? QStringLiteral("ok") : QStringLiteral("warn"));
                       // Reads the list again even when the result is negative, so the rows show
                       // what is installed now.
                       Load();
                   },
                   [this, guard](const RunError& error) {
                       // A failed call leaves the list as it was, without a new load.
                       if (!guard) return;
                       busy_ = false;
                       strip_->Dismiss();
                       host_.toast(QStringLiteral("No se pudo desinstalar: ") + Q(error.message),
                                   QStringLiteral("bad"));
                   });
        });
}

}  // namespace kz::ui
