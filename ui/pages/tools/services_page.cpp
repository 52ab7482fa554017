/*
 * Shows Windows services as cards and lets the user change or restore a service's start type.
 * Build lays out the search box, the switch and the list, then calls Load; a worker reads the
 * rows, and its continuation stores them and calls Paint, which filters the stored rows and makes
 * a Card for each one shown. A card's controls lead to ChangeStart or Restore, which pass through
 * the host's administrator gate when there is one and then run on a worker. Continuations test a
 * guarded pointer to context_ before they touch the page.
 */
#include "ui/pages/tools/services_page.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QVBoxLayout>

#include <utility>

#include "core/base/ascii.h"
#include "ui/btn.h"
#include "ui/main_window_rules.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// The size is passed explicitly, so the text need not end in a null character; its bytes are read
// as UTF-8.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Walks the descriptions instead of looking up a key, because Windows service names ignore case:
// "spooler" and "Spooler" are the same service.
bool Described(const std::string& name) {
    for (const auto& [described, text] : ServiceManager::Descriptions())
        if (Ascii::EqualsIgnoreCase(described, name)) return true;
    return false;
}

// Ignores case as well, so a remembered name still matches when the service list spells it with
// other capitals.
bool ChangedBefore(const std::map<std::string, std::string>& changed, const std::string& name) {
    for (const auto& [changedName, original] : changed)
        if (Ascii::EqualsIgnoreCase(changedName, name)) return true;
    return false;
}

// A wheel over a start-type choice that does not have the focus scrolls the
// list rather than picking another start type: scrolling past a service must
// never change it.
class WheelScrollsPast : public QObject {
public:
    explicit WheelScrollsPast(QComboBox* combo) : QObject(combo) {
        // StrongFocus accepts focus by Tab or click but not by wheel. Under a combo box's usual
        // WheelFocus, the wheel itself could give the focus that eventFilter takes as leave to
        // change the value.
        combo->setFocusPolicy(Qt::StrongFocus);
        combo->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* combo = static_cast<QComboBox*>(watched);
        // Returning false lets the combo handle the event: everything that is not a wheel, and the
        // wheel too once the choice has the focus.
        if (event->type() != QEvent::Wheel || combo->hasFocus()) return false;
        // Climbs to the nearest enclosing scroll area and hands the event to its viewport, which
        // is where a scroll area takes wheel input.
        for (QWidget* w = combo->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
                QCoreApplication::sendEvent(area->viewport(), event);
                break;
            }
        }
        // The event is consumed even when no scroll area was found, so the combo still does not
        // see it.
        return true;
    }
};

QWidget* Column(double spacing, const QString& name) {
    auto* panel = new QWidget;
    panel->setObjectName(name);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(spacing));
    return panel;
}

}  // namespace

// The list is created here without a parent; it gets one when Build places it in the view's
// column.
ServicesPage::ServicesPage(ServicesHost host)
    : host_(std::move(host)), list_(Column(6, QStringLiteral("serviceList"))), context_(std::make_unique<QObject>()) {}

// The QPointer turns null if the list was destroyed along with its view, and a list with a parent
// is left to that parent, so it is not deleted twice.
ServicesPage::~ServicesPage() {
    // A list never placed in a view is still ours.
    if (list_ && !list_->parent()) delete list_.data();
}

// Returns indexes rather than copies, so Paint can look the rows up in rows_. The loop stops once
// kMaxShown are found: 400 matching rows give indexes 0 to 149. Only the row's text is normalised
// here, so a raw query could miss rows it should match.
std::vector<std::size_t> ServicesPage::Filter(const std::vector<ServiceInfo>& rows, const QString& query,
                                              bool commonOnly, const std::map<std::string, std::string>& changed) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < rows.size() && shown.size() < kMaxShown; ++i) {
        const ServiceInfo& s = rows[i];
        // Joining both names with a space lets one search cover the internal name and the display
        // name.
        if (!query.isEmpty() &&
            !MainWindowRules::Normalize(Q(s.Name) + QLatin1Char(' ') + Q(s.Display)).contains(query))
            continue;
        if (commonOnly && query.isEmpty() && !Described(s.Name) && !ChangedBefore(changed, s.Name)) continue;
        shown.push_back(i);
    }
    return shown;
}

std::string ServicesPage::ModeOf(const QString& comboKey) {
    return comboKey == QLatin1String("automatic") ? std::string("auto") : comboKey.toStdString();
}

// The label starts as the mode word itself, so a mode that StartModes does not list still gives a
// sentence: display name "Foo" with an unlisted "Boot" gives "Foo: boot."
QString ServicesPage::ChangedText(const ServiceInfo& service, const std::string& mode) {
    QString label = Q(mode);
    for (const auto& [word, text] : ServiceManager::StartModes())
        if (word == mode) label = Q(text);
    return Q(service.Display) + QStringLiteral(": ") + label.toLower() + QStringLiteral(".");
}

void ServicesPage::Toast(const QString& message, const QString& kind) {
    if (host_.toast) host_.toast(message, kind);
}

QWidget* ServicesPage::Build() {
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("serviceSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar servicio…"));
    search_->setFixedWidth(260);
    search_->setFont(Th::Font(Th::Sans, 12.5));
    search_->setClearButtonEnabled(true);
    QObject::connect(search_, &QLineEdit::textChanged, search_, [this] { Paint(); });
    // Starts from commonOnly_, so the switch agrees with the filter that Paint applies.
    common_ = new Switch(commonOnly_);
    common_->setObjectName(QStringLiteral("serviceCommon"));
    common_->setAccessibleName(QStringLiteral("Solo los que se suelen cambiar"));
    common_->Toggled([this](bool on) {
        commonOnly_ = on;
        Paint();
    });
    QWidget* filters = U::Row(
        12,
        {search_.data(), U::T(QStringLiteral("Solo los que se suelen cambiar"), 12.5, Th::Text2, 400), common_.data()});
    list_->layout()->addWidget(U::T(QStringLiteral("Leyendo servicios…"), 13, Th::Text2, 400));
    Load();
    return U::Col(12, {filters, list_.data()});
}

void ServicesPage::Load() {
    if (!list_) return;
    // Each read takes a new number. If a second Load starts before the first returns, the tickets
    // are 1 and 2; the first reply then finds asked_ at 2 and is dropped.
    const int ticket = ++asked_;
    QPointer<QObject> alive = context_.get();
    U::Run(host_.work.list, [this, alive, ticket](std::vector<ServiceInfo> rows) {
        // The guard comes first, because asked_ is a member and cannot be read once the page is
        // gone.
        if (!alive || ticket != asked_) return;
        rows_ = std::move(rows);
        // Must be raised before Paint, which does nothing while the count is zero.
        ++loaded_;
        Paint();
    });
}

QWidget* ServicesPage::Card(const ServiceInfo& s, bool changedBefore) {
    TextBlock* display = U::T(Q(s.Display), 13, Th::Text, 600);
    display->setObjectName(QStringLiteral("serviceDisplay"));
    // Stays null for an unprotected service and goes into the heading row that way, as `original`
    // does further down.
    QWidget* lock = s.Protected ? U::Badge(QStringLiteral("Protegido"), Th::Muted, QStringLiteral("lock")) : nullptr;
    if (lock) lock->setObjectName(QStringLiteral("serviceProtected"));
    // Any status other than "running" is shown as stopped, including one in between.
    const bool running = s.Status == "running";
    QWidget* state =
        U::Badge(running ? QStringLiteral("En ejecución") : QStringLiteral("Detenido"), running ? Th::Good : Th::Muted);
    QWidget* heading = U::Row(8, {display, lock, state});
    QString line = Q(s.Name);
    if (!s.Description.empty()) line += QStringLiteral(" · ") + Q(s.Description);
    TextBlock* detail = U::P(line, 11.5);
    detail->setObjectName(QStringLiteral("serviceDetail"));
    QWidget* left = U::Col(2, {heading, detail});
    left->layout()->setContentsMargins(0, 0, 16, 0);

    Btn* original = nullptr;
    QPointer<QObject> alive = context_.get();
    if (changedBefore) {
        // The handler holds its own copy of the service, since a later read replaces rows_ while
        // this button may still exist.
        original = new Btn(
            QStringLiteral("Original"),
            [this, alive, s] {
                if (alive) Restore(s);
            },
            BtnKind::Ghost, QStringLiteral("rotate-ccw"), QStringLiteral("sm"));
    }
    // The choice shows the service's start type before it listens: showing
    // it is never a pick.
    QComboBox* choice = U::Combo(
        {{QStringLiteral("automatic"), QStringLiteral("Automático")},
         {QStringLiteral("manual"), QStringLiteral("Manual")},
         {QStringLiteral("disabled"), QStringLiteral("Deshabilitado")}},
        Q(s.StartType),
        [this, alive, s](const QString& key) {
            if (alive) ChangeStart(s, key);
        },
        150);
    choice->setObjectName(QStringLiteral("start:") + Q(s.Name));
    choice->setAccessibleName(Q(s.Display));
    // A protected service still shows its start type, but the choice cannot be operated.
    choice->setEnabled(!s.Protected);
    new WheelScrollsPast(choice);
    QWidget* card = U::Card(U::Spread(left, U::Row(8, {original, choice})), false, 12, std::nullopt, 14);
    card->setObjectName(QStringLiteral("service:") + Q(s.Name));
    return card;
}

void ServicesPage::Paint() {
    if (!list_) return;
    // Until the first read arrives the list keeps saying it is reading.
    if (loaded_ == 0) return;
    U::ClearLayout(list_->layout());
    // Load can finish on a page whose search box does not exist; that counts as an empty query.
    const QString query = MainWindowRules::Normalize(search_ ? search_->text() : QString());
    // Fetched once for the whole paint and used both by the filter and to decide which cards get
    // the "Original" button.
    const std::map<std::string, std::string> changed =
        host_.work.changed ? host_.work.changed() : std::map<std::string, std::string>{};
    const std::vector<std::size_t> shown = Filter(rows_, query, commonOnly_, changed);
    if (shown.empty()) {
        // Having no rows at all after a read is reported as a failed read; otherwise the filter is
        // what left nothing to show.
        TextBlock* none = U::P(rows_.empty() ? QStringLiteral("No se pudo leer la lista de servicios.")
                                             : QStringLiteral("Ningún servicio coincide con el filtro."),
                               13, Th::Muted);
        none->setObjectName(QStringLiteral("serviceNone"));
        list_->layout()->addWidget(none);
        return;
    }
    for (std::size_t i : shown) list_->layout()->addWidget(Card(rows_[i], ChangedBefore(changed, rows_[i].Name)));
}

// The change is wrapped in `run` because the host's gate may call it later, or not at all. It
// therefore captures copies and tests the guard again when it starts.
void ServicesPage::ChangeStart(const ServiceInfo& service, const QString& comboKey) {
    const std::string mode = ModeOf(comboKey);
    QPointer<QObject> alive = context_.get();
    // Copied out of the host so that the worker uses no member of the page, which may be destroyed
    // meanwhile.
    auto change = host_.work.changeStart;
    auto run = [this, alive, service, mode, change] {
        if (!alive) return;
        // Counted only once the work really starts, so a request that stays at the gate is not
        // pending. The result and the error continuation each take it back, and just one of them
        // should run per change.
        ++pending_;
        U::Run([change, service, mode] { return change(service, mode); },
               [this, alive, service, mode](bool changed) {
                   if (!alive) return;
                   --pending_;
                   if (changed)
                       Toast(ChangedText(service, mode), QStringLiteral("ok"));
                   else
                       Toast(QStringLiteral("Windows no permitió el cambio."), QStringLiteral("bad"));
               },
               [this, alive](const RunError& error) {
                   if (alive) --pending_;
                   U::ReportError(error);
               });
    };
    if (host_.requireAdmin)
        host_.requireAdmin(QStringLiteral("Cambiar un servicio"), run);
    else
        run();
}

// Follows the same path as ChangeStart, but needs only the service's name, because the original
// start type is remembered elsewhere.
void ServicesPage::Restore(const ServiceInfo& service) {
    QPointer<QObject> alive = context_.get();
    auto restore = host_.work.restore;
    const std::string name = service.Name;
    auto run = [this, alive, restore, name] {
        if (!alive) return;
        ++pending_;
        U::Run([restore, name] { return restore(name); },
               [this, alive](bool restored) {
                   if (!alive) return;
                   --pending_;
                   if (restored)
                       Toast(QStringLiteral("Servicio restaurado."), QStringLiteral("ok"));
                   else
                       Toast(QStringLiteral("No se pudo restaurar."), QStringLiteral("bad"));
                   // Reads again after success and refusal alike, so the cards are rebuilt from
                   // what Windows now reports and from the current record of changes.
                   Load();
               },
               [this, alive](const RunError& error) {
                   if (alive) --pending_;
                   U::ReportError(error);
               });
    };
    if (host_.requireAdmin)
        host_.requireAdmin(QStringLiteral("Restaurar servicio"), run);
    else
        run();
}

}  // namespace kz::ui
