/*
 * Builds the tweak page and turns switch changes into pending marks that run together when the
 * user applies them. Controls change fields such as the open section, the filters or the marks,
 * and Paint rebuilds the section list and the rows from those fields, the catalog, the saved
 * preferences and the last results. applied_ starts from the state document and is widened by a
 * background check. Apply::Run carries out the changes, and its callback reloads applied_ and
 * repaints. Background callbacks hold a weak pointer to alive_ and must test it before touching
 * the page.
 */
#include "ui/pages/optimization/tweaks_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "core/engine/catalog_run.h"
#include "core/engine/presets.h"
#include "core/storage/app_prefs.h"
#include "core/storage/state.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/pages/optimization/apply.h"
#include "ui/pages/optimization/lazy_expander.h"
#include "ui/pages/optimization/row_layout.h"
#include "ui/progress.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The catalog, or nothing when the embedded documents are broken (a build
// fault the engine reports on its own; the page then lists nothing).
const std::vector<Tweak>& Tweaks() {
    static const std::vector<Tweak> none;
    try {
        return Catalog::All();
    } catch (const CatalogError&) {
        return none;
    }
}

TweakRules::IdSet StateApplied() {
    const std::vector<std::string> ids = State::AppliedIds();
    return TweakRules::IdSet(ids.begin(), ids.end());
}

// A surface that runs an action when the pointer is released on it.
class ClickBorder : public Border {
public:
    explicit ClickBorder(QWidget* child, std::function<void()> released)
        : Border(child), released_(std::move(released)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that took the press even if the pointer has moved off
        // it, so the position test lets the user cancel by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // The action repaints the list holding this entry: run it after
            // the event is done with us.
            QTimer::singleShot(0, this, released_);
            event->accept();
            return;
        }
        Border::mouseReleaseEvent(event);
    }

private:
    std::function<void()> released_;
};

QWidget* Section(const QString& title, QWidget* content) {
    return U::Col(3, {U::T(title, 12, Th::Text, 600), content});
}

QString Join(const std::vector<std::string>& parts, const QString& separator) {
    QStringList list;
    for (const std::string& p : parts) list << Q(p);
    return list.join(separator);
}

}  // namespace

TweaksPage::TweaksPage(WindowServices window) : window_(std::move(window)) {}

TweaksPage::~TweaksPage() = default;

QWidget* TweaksPage::Build() {
    // The id is captured as a bare pointer, so it must be a string literal or something else that
    // outlives the button. Without a known preset name the description stays empty.
    auto presetButton = [this](const char* id, const QString& text, BtnKind kind, const QString& icon) {
        const Presets::PresetName* name = Presets::NameOf(id);
        return new Btn(
            text, [this, id] { Preset(id); }, kind, icon, QStringLiteral("md"),
            name ? Q(name->Description) : QString());
    };
    QWidget* presets = U::Row(
        8, {presetButton("optimal", QStringLiteral("Óptimo"), BtnKind::Secondary, QStringLiteral("sparkles")),
            presetButton("maximum", QStringLiteral("Máximo"), BtnKind::Secondary, QStringLiteral("flame")),
            presetButton("default", QStringLiteral("Predeterminado"), BtnKind::Ghost, QStringLiteral("rotate-ccw")),
            new Btn(
                QStringLiteral("Descartar"),
                [this] {
                    // Clearing the marks is enough to put the switches back: Paint builds each one
                    // from IsOn, which then falls through to applied_.
                    marks_.Clear();
                    Paint();
                },
                BtnKind::Ghost, QStringLiteral("x"), QStringLiteral("md"))});

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("tweakSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar ajuste…"));
    search_->setFixedWidth(240);
    search_->setFont(Th::Font(Th::Sans, 12.5));
    QObject::connect(search_, &QLineEdit::textChanged, search_, [this] { Paint(); });
    applyButton_ = new Btn(
        QStringLiteral("Aplicar cambios"), [this] { ApplyPending(); }, BtnKind::Primary, QStringLiteral("check"),
        QStringLiteral("md"));
    applyButton_->setObjectName(QStringLiteral("tweakApply"));
    applyButton_->setEnabled(false);
    QWidget* top = U::Spread(presets, U::Row(8, {search_, applyButton_}));

    // The keys go straight into riskFilter_ and must match what TweakRules::Visible compares:
    // "all" or a group returned by RiskGroup.
    QComboBox* risk = U::Combo(
        {{"all", "Cualquier riesgo"}, {"low", "Riesgo bajo"}, {"medium", "Riesgo medio"}, {"high", "Riesgo alto"}},
        QStringLiteral("all"),
        [this](const QString& key) {
            riskFilter_ = key.toStdString();
            Paint();
        },
        170);
    risk->setObjectName(QStringLiteral("tweakRiskFilter"));
    auto* gaming = new Switch(false);
    gaming->setObjectName(QStringLiteral("tweakGamingOnly"));
    gaming->Toggled([this](bool on) {
        gamingOnly_ = on;
        Paint();
    });
    QWidget* filters = U::Row(10, {U::T(QStringLiteral("Filtrar:"), 12.5, Th::Muted, 400), risk, gaming,
                                   U::T(QStringLiteral("Solo los que ayudan en juegos"), 12.5, Th::Text2, 400)});

    progress_ = new Progress;
    progress_->setObjectName(QStringLiteral("tweakProgress"));

    sectionHost_ = new QWidget;
    sectionHost_->setObjectName(QStringLiteral("tweakSections"));
    sectionList_ = new QVBoxLayout(sectionHost_);
    sectionList_->setContentsMargins(0, 0, 0, 0);
    sectionList_->setSpacing(2);
    auto* sectionBorder = new Border(sectionHost_);
    sectionBorder->setFixedWidth(230);

    heading_ = U::H2(QString());
    heading_->setObjectName(QStringLiteral("tweakHeading"));
    subheading_ = U::P(QString(), 12);
    subheading_->setObjectName(QStringLiteral("tweakSubheading"));
    rowHost_ = new QWidget;
    rowHost_->setObjectName(QStringLiteral("tweakRows"));
    rowList_ = new QVBoxLayout(rowHost_);
    rowList_->setContentsMargins(0, 0, 0, 0);
    rowList_->setSpacing(8);
    QWidget* right = U::Col(12, {U::Spread(U::Col(4, {heading_, subheading_})), rowHost_});

    auto* grid = new QWidget;
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(22);
    gridLayout->addWidget(sectionBorder, 0, 0, Qt::AlignTop);
    gridLayout->addWidget(right, 0, 1, Qt::AlignTop);
    gridLayout->setColumnStretch(1, 1);

    QWidget* body = U::Col(14, {top, filters, progress_, grid});
    // root_ and applied_ must be set before StartPreCheck, which skips ids already applied and
    // whose callback paints only when root_ is set. The Paint below shows the saved state without
    // waiting for those checks.
    root_ = body;
    applied_ = StateApplied();
    StartPreCheck();
    Paint();
    return body;
}

// Finds tweaks already in force although the state document does not list them. The candidates are
// picked here and the worker gets just pointers into the catalog list, so it does not read the
// page's fields while the user changes them.
void TweaksPage::StartPreCheck() {
    std::vector<const Tweak*> candidates;
    for (const Tweak& t : Tweaks())
        if (!applied_.contains(t.Id) && TweakRules::PreCheckable(t)) candidates.push_back(&t);
    std::weak_ptr<int> alive = alive_;
    U::Run(
        [candidates] {
            std::vector<std::string> inForce;
            for (const Tweak* t : candidates)
                if (Catalog::RunCheck(t->Check)) inForce.push_back(t->Id);
            return inForce;
        },
        [this, alive](const std::vector<std::string>& inForce) {
            // The page may be destroyed while the checks run; an expired pointer then means `this`
            // is gone.
            if (alive.expired()) return;
            // Merged, not assigned: ids already in the applied set were left out of the checks and
            // must stay.
            applied_.insert(inForce.begin(), inForce.end());
            preCheckDone_ = true;
            if (root_) Paint();
        });
}

void TweaksPage::OnShow() {
    if (!HasView()) return;
    ReloadApplied();
    Paint();
}

// Replaces the whole set, so an id undone since the last read drops out. The caller must Paint
// afterwards for the change to show.
void TweaksPage::ReloadApplied() {
    applied_ = StateApplied();
}

// A pending mark wins over the applied set, so an applied tweak marked false reads as off before
// anything has run.
bool TweaksPage::IsOn(const Tweak& tweak) const {
    if (std::optional<bool> mark = marks_.Get(tweak.Id)) return *mark;
    return applied_.contains(tweak.Id);
}

bool TweaksPage::Visible(const Tweak& tweak) const {
    return TweakRules::Visible(tweak, riskFilter_, gamingOnly_);
}

namespace {
// Collects the layout's widgets with that object name, in display order. A null layout gives an
// empty list, and items that hold no widget are skipped.
std::vector<QWidget*> Named(QVBoxLayout* layout, const QString& name) {
    std::vector<QWidget*> out;
    if (!layout) return out;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget(); w && w->objectName() == name) out.push_back(w);
    return out;
}
}  // namespace

std::vector<QWidget*> TweaksPage::Rows() const {
    return Named(rowList_, QStringLiteral("tweakRow"));
}

std::vector<QWidget*> TweaksPage::SectionEntries() const {
    return Named(sectionList_, QStringLiteral("sectionEntry"));
}

// Null when the tweak is not listed at the moment, for example filtered out, so the caller must
// test it. The pointer is good only until the next Paint, which rebuilds the rows.
QWidget* TweaksPage::RowOf(const std::string& tweakId) const {
    for (QWidget* w : Rows())
        if (w->property("tweakId").toString() == Q(tweakId)) return w;
    return nullptr;
}

QWidget* TweaksPage::SectionEntry(const CatalogSection& section, int on, int count) {
    const bool current = section.Id == section_;
    auto* icon = new Icon(Q(section.Icon), 15, QBrush(current ? Th::Accent : Th::Text2));
    TextBlock* label = U::T(Q(section.Label), 12.5, current ? Th::Text : Th::Text2, current ? 600 : 400);
    TextBlock* counts = U::Mono(QStringLiteral("%1/%2").arg(on).arg(count), 11, Th::Muted);
    const std::string id = section.Id;
    auto* entry = new ClickBorder(U::Spread(U::Row(9, {icon, label}), counts), [this, id] {
        section_ = id;
        // Choosing a section ends the focus on a single tweak; left set, the repaint could outline
        // that row and scroll to it again.
        focused_.reset();
        Paint();
    });
    entry->setObjectName(QStringLiteral("sectionEntry"));
    entry->setProperty("sectionId", Q(id));
    entry->SetPadding(QMargins(10, 8, 10, 8));
    entry->SetRadius(9);
    entry->SetFill(current ? Th::WithAlpha(Th::Accent, 0.10) : QColor(Qt::transparent));
    return entry;
}

namespace {
// Shown now: a control added to the layout of a visible list is shown only at
// the next turn of the event loop, and a layout pass before that measures the
// list without the rows just put back, so the scroll view drops to the top.
void AddShown(QVBoxLayout* layout, QWidget* w) {
    layout->addWidget(w);
    w->show();
}
}  // namespace

// Rebuilds both lists from the current fields; nothing is patched in place, so row widgets must
// not be kept across a call. The preferences and last results are read again each time, so a
// changed risk profile shows at the next paint.
void TweaksPage::Paint() {
    // rowList_ is the last of the widgets used here that Build creates, so once it is set the
    // others exist too.
    if (!rowList_) return;
    const JsonValue prefs = App::Prefs();
    const std::string profile = prefs.is_object() && prefs.contains("risk_profile") && prefs["risk_profile"].is_string()
                                    ? prefs["risk_profile"].get<std::string>()
                                    : "safe";
    last_ = Engine::LastResults();
    const std::vector<Tweak>& tweaks = Tweaks();

    // "applied" is a view over the applied set rather than a value of Sec, so an applied tweak
    // belongs both to it and to its own section.
    auto inSection = [this](const Tweak& t, const std::string& section) {
        return section == "applied" ? applied_.contains(t.Id) : t.Sec == section;
    };

    U::ClearLayout(sectionList_);
    for (const CatalogSection& s : Catalog::Sections()) {
        int count = 0, on = 0;
        for (const Tweak& t : tweaks)
            if (inSection(t, s.Id)) {
                ++count;
                // Pending marks count too: in "applied", 4 applied tweaks with one marked off read
                // "3/4". The risk and gaming filters do not change these numbers.
                if (IsOn(t)) ++on;
            }
        // Empty sections are left out, but "applied" stays so that it can be opened before
        // anything is applied.
        if (count == 0 && s.Id != "applied") continue;
        AddShown(sectionList_, SectionEntry(s, on, count));
    }

    const QString typed = search_->text();
    const QString query = TweakRules::Normalize(typed);
    std::vector<const Tweak*> kept;
    for (const Tweak& t : tweaks) {
        // A search looks through the whole catalog and ignores the open section, while the risk
        // and gaming filters hold in both cases. The query is folded like SearchText, so case and
        // accents do not matter.
        const bool candidate = query.isEmpty() ? inSection(t, section_) : TweakRules::SearchText(t).contains(query);
        if (candidate && Visible(t)) kept.push_back(&t);
    }

    if (query.isEmpty()) {
        QString label;
        for (const CatalogSection& s : Catalog::Sections())
            if (s.Id == section_) label = Q(s.Label);
        heading_->setText(label);
    } else {
        heading_->setText(QStringLiteral("Resultados de «") + typed + QStringLiteral("»"));
    }
    if (!query.isEmpty() || section_ == "applied") {
        subheading_->setText(QStringLiteral("%1 ajustes").arg(kept.size()));
    } else {
        const SectionRiskInfo risk = Catalog::SectionRisk(section_);
        subheading_->setText(QStringLiteral("Riesgo ") + Q(risk.Level).toLower() + QStringLiteral(": ") +
                             Q(risk.Description));
    }

    U::ClearLayout(rowList_);
    for (const Tweak* t : kept) AddShown(rowList_, Row(*t, profile));
    if (kept.empty()) {
        TextBlock* empty =
            U::P(section_ == "applied" && query.isEmpty() ? QStringLiteral("Todavía no aplicaste ajustes con KORVANE.")
                                                          : QStringLiteral("Sin resultados."),
                 13);
        empty->setObjectName(QStringLiteral("tweakEmpty"));
        AddShown(rowList_, empty);
    }
    UpdateApplyButton();

    // The scroll waits for a later turn of the event loop, so that the new rows can be laid out
    // first. The row is the timer's context: if it is deleted before then, the call is dropped.
    if (focused_)
        if (QWidget* row = RowOf(*focused_))
            QTimer::singleShot(0, row, [row] {
                for (QWidget* p = row->parentWidget(); p; p = p->parentWidget())
                    if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
                        scroll->ensureWidgetVisible(row, 0, 40);
                        return;
                    }
            });
}

void TweaksPage::UpdateApplyButton() {
    applyButton_->setEnabled(!marks_.Empty());
    applyButton_->Text(TweakRules::ApplyButtonText(marks_.Size()));
}

// Builds one row from the state at this moment. The tweak must come from the catalog list, because
// the details callback keeps a pointer to it after this call.
QWidget* TweaksPage::Row(const Tweak& tweak, const std::string& riskProfile) {
    const bool applied = applied_.contains(tweak.Id);
    // An applied tweak stays switchable even when the risk profile does not allow it, or the user
    // could not turn it off here.
    const bool allowed = Apply::Allowed(tweak, riskProfile) || applied;
    const std::string id = tweak.Id;

    auto* toggle = new Switch(IsOn(tweak));
    toggle->setObjectName(QStringLiteral("tweakSwitch"));
    toggle->setEnabled(allowed);
    // Compares with applied_ as it is at the click, which may have changed since the row was
    // built. Only the button is refreshed; a full Paint would rebuild the row whose switch is
    // still handling its signal.
    toggle->Toggled([this, id](bool on) {
        TweakRules::Toggle(marks_, id, on, applied_.contains(id));
        UpdateApplyButton();
    });

    std::vector<QWidget*> badges{U::Badge(Q(tweak.RiskLevel()), Apply::RiskColor(tweak))};
    if (tweak.Restart == "reboot")
        badges.push_back(U::Badge(QStringLiteral("Reinicio"), Th::Text2, QStringLiteral("refresh-cw")));
    else if (tweak.Restart == "session")
        badges.push_back(U::Badge(QStringLiteral("Cerrar sesión"), Th::Text2));
    if (tweak.Manual) badges.push_back(U::Badge(QStringLiteral("Solo manual"), Th::Bad, QStringLiteral("lock")));
    if (tweak.RestorePoint)
        badges.push_back(U::Badge(QStringLiteral("Punto de restauración"), Th::Warn, QStringLiteral("save")));
    badges.push_back(StateBadge(tweak));

    TextBlock* title = U::T(Q(Catalog::DisplayTitle(tweak)), 13.5, Th::Text, 600, true);
    title->setObjectName(QStringLiteral("tweakTitle"));
    TextBlock* desc = tweak.Desc.empty() || tweak.Sec == "servicios" ? nullptr : U::P(Q(tweak.Desc), 12);
    TextBlock* breaks = tweak.Breaks.empty() ? nullptr
                                             : U::T(QStringLiteral("Deja de funcionar: ") + Join(tweak.Breaks, ", "),
                                                    11.5, Th::Warn, 400, true);
    TextBlock* note = nullptr;
    if (!allowed) {
        note = U::T(tweak.RiskLevel() == "Riesgoso"
                        ? QStringLiteral("Activa el perfil «Riesgoso» en Ajustes para usarlo.")
                        : QStringLiteral("Activa el perfil «Avanzado» en Ajustes para usarlo."),
                    11.5, Th::Muted, 400, true);
        note->setObjectName(QStringLiteral("tweakProfileNote"));
    }
    const Tweak* t = &tweak;
    auto* details = new LazyExpander(QStringLiteral("Detalles"), [this, t] { return Details(*t); });
    details->setObjectName(QStringLiteral("tweakDetails"));
    QWidget* left = U::Col(4, {title, desc, breaks, note, U::Row(6, badges), details});
    left->layout()->setContentsMargins(0, 0, 14, 0);

    auto* row = new Border(SideBySide(left, toggle, 12));
    row->setObjectName(QStringLiteral("tweakRow"));
    row->setProperty("tweakId", Q(id));
    row->SetFill(Th::WithAlpha(Th::Surface, 0.80));
    row->SetStroke(focused_ && *focused_ == id ? Th::Accent : Th::Line, 1);
    row->SetRadius(12);
    row->SetPadding(QMargins(16, 12, 16, 12));
    return row;
}

QWidget* TweaksPage::StateBadge(const Tweak& tweak) {
    TweakRules::BadgeInputs in;
    // The id alone is not enough: the strip must be showing too. isHidden asks about the strip
    // itself, whereas isVisible would also be false while a parent is off screen.
    in.inProgress = inProgress_.contains(tweak.Id) && progress_ && !progress_->isHidden();
    in.mark = marks_.Get(tweak.Id);
    in.applied = applied_.contains(tweak.Id);
    if (auto it = last_.find(tweak.Id); it != last_.end()) in.last = it->second;
    in.bootUnix = Engine::BootUnix();
    const TweakRules::Badge b = TweakRules::StateBadge(in);
    QWidget* badge = U::Badge(b.Text, b.Color, b.Icon);
    badge->setObjectName(QStringLiteral("stateBadge"));
    badge->setProperty("badgeText", b.Text);
    return badge;
}

// Fills the expandable panel of a row. The list of changes stops at 8 lines, however many the
// tweak has, and the undo button exists only if the tweak is applied when the panel is built.
QWidget* TweaksPage::Details(const Tweak& tweak) {
    std::vector<QWidget*> lines;
    const std::vector<std::string> described = Catalog::Describe(tweak, true);
    for (std::size_t i = 0; i < described.size() && i < 8; ++i)
        lines.push_back(U::T(Q(described[i]), 11, Th::Text2, 400, true, Th::MonoFont()));

    QWidget* undo = nullptr;
    if (applied_.contains(tweak.Id)) {
        const Tweak* t = &tweak;
        auto* button = new Btn(
            QStringLiteral("Deshacer este ajuste"),
            [this, t] {
                // One tweak in the disable list and none in the enable list: the undo runs on its
                // own, without passing through the marks.
                std::weak_ptr<int> alive = alive_;
                Apply::Run(
                    *progress_, {}, {t}, QStringLiteral("Deshacer: ") + Q(Catalog::DisplayTitle(*t)), window_,
                    [this, alive] {
                        if (alive.expired()) return;
                        ReloadApplied();
                        Paint();
                    },
                    false);
            },
            BtnKind::Secondary, QStringLiteral("undo-2"), QStringLiteral("sm"));
        button->setObjectName(QStringLiteral("tweakUndo"));
        undo = U::Row(0, {button});
    }

    QWidget* sections = U::Col(
        10,
        {Section(QStringLiteral("Qué cambia"), U::Col(2, lines)),
         Section(QStringLiteral("Beneficio posible"),
                 U::P(tweak.Desc.empty() ? QStringLiteral("Ver la descripción del ajuste.") : Q(tweak.Desc), 12)),
         Section(QStringLiteral("Inconvenientes"), U::P(TweakRules::Drawbacks(tweak), 12)),
         Section(QStringLiteral("Requisitos"), U::P(TweakRules::Requirements(tweak), 12)),
         Section(QStringLiteral("Cómo revertirlo"),
                 U::Col(8, {U::P(QStringLiteral("Apaga el interruptor y pulsa «Aplicar», o deshazlo desde Historial. "
                                                "KORVANE guarda el valor anterior antes de cambiarlo."),
                                 12),
                            undo}))});
    auto* panel = new Border(sections);
    panel->setObjectName(QStringLiteral("tweakDetailsPanel"));
    panel->SetPadding(QMargins(12, 10, 12, 10));
    panel->SetRadius(8);
    panel->SetFill(Th::WithAlpha(Th::Surface2, 0.55));
    QWidget* host = U::Col(0, {panel});
    host->layout()->setContentsMargins(0, 6, 0, 0);
    return host;
}

// Opens the tweak's section and outlines its row; an unknown id changes nothing. Before the view
// exists the fields are simply kept, and the first Paint in Build uses them.
void TweaksPage::Focus(const std::string& tweakId) {
    const Tweak* t = Catalog::ById(tweakId);
    if (!t) return;
    section_ = t->Sec;
    focused_ = tweakId;
    if (HasView()) Paint();
}

// Replaces the pending marks with those of the preset and stops there: nothing runs until the user
// presses the apply button.
void TweaksPage::Preset(const std::string& presetId) {
    TweakRules::IdSet ids;
    if (presetId != "default") {
        // CachedSnapshot may be unset or return nothing, and PresetIds then gets a null snapshot.
        // The pointer refers to the local `cached`, so it must not be used beyond this block.
        const std::optional<Snapshot> cached = window_.CachedSnapshot ? window_.CachedSnapshot() : std::nullopt;
        const Snapshot* snapshot = cached ? &*cached : nullptr;
        for (const std::string& id : Presets::PresetIds(presetId, snapshot)) ids.insert(id);
    }
    marks_.Clear();
    const TweakRules::IdSet stateApplied = presetId == "default" ? StateApplied() : TweakRules::IdSet{};
    for (const auto& [id, on] : TweakRules::PresetMarks(presetId, Tweaks(), ids, applied_, stateApplied))
        marks_.Set(id, on);
    Paint();
    window_.ToastWithAction(
        marks_.Empty() ? QStringLiteral("Ya tienes todo lo de este preajuste.")
                       : QStringLiteral("%1 cambios marcados. Revísalos y pulsa «Aplicar cambios».").arg(marks_.Size()),
        QStringLiteral("info"), std::nullopt);
}

// Splits the marks into tweaks to enable and tweaks to disable and hands both to one run. Ids the
// catalog does not know are skipped, and the marks stay until the run's callback.
void TweaksPage::ApplyPending() {
    Apply::TweakList enable, disable;
    for (const auto& [id, on] : marks_.All()) {
        const Tweak* t = Catalog::ById(id);
        if (!t) continue;
        (on ? enable : disable).push_back(t);
        inProgress_.insert(id);
    }
    std::weak_ptr<int> alive = alive_;
    Apply::Run(
        *progress_, enable, disable, QStringLiteral("Optimización manual"), window_,
        [this, alive] {
            if (alive.expired()) return;
            ReloadApplied();
            // StateBadge puts a mark ahead of the last result, so the marks must go before Paint
            // for the outcome of the run to show.
            marks_.Clear();
            inProgress_.clear();
            Paint();
        },
        true);
    // The "Aplicando…" badge needs the strip to be showing, so the rows are painted again after a
    // delay that gives it time to appear. If it is hidden by then, the ids are dropped and no row
    // claims to be in progress. With root_ as context, the timer ends with the view.
    QTimer::singleShot(kInProgressDelayMs, root_, [this, alive] {
        if (alive.expired()) return;
        if (progress_->isHidden()) inProgress_.clear();
        Paint();
    });
}

}  // namespace kz::ui
