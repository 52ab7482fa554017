/*
 * Builds the start page's widgets and keeps them current from the host's cached snapshot, figures
 * worked out on a worker, and live load samples. Build creates the tree, stores pointers to the
 * parts that change, calls Refresh and then subscribes to the host's events. Refresh writes the
 * hardware summary straight away and hands the slow figures to a worker, whose result reaches
 * Paint if no newer refresh has started. OnSample touches just the three load tiles. Late
 * callbacks first test a weak pointer to alive_, and the widget pointers turn null if Qt deletes
 * the view, so the paths that update the page return early in both cases.
 */
#include "ui/pages/home/dashboard_page.h"

#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/analysis/diagnostics.h"
#include "core/base/case_mapping.h"
#include "core/base/version.h"
#include "core/engine/modes.h"
#include "core/platform/culture.h"
#include "core/storage/state.h"
#include "core/tools/startup.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/icons.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// The size is passed along because a string_view need not end in a null character.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Numbers go through the current culture with a pattern that has no decimal places, so the summary
// and the live tiles format their figures alike.
QString Whole(double value) {
    return Q(Culture::Current().Format(value, "0"));
}

// Runs an action when the pointer is released over the watched control (or
// any of its children that leave the pointer to it).
class ReleaseAction : public QObject {
public:
    // The target becomes the parent, so Qt deletes the filter together with the control and the
    // caller does not have to keep the pointer.
    ReleaseAction(QWidget* target, std::function<void()> action) : QObject(target), action_(std::move(action)) {
        target->installEventFilter(this);
    }

protected:
    // A left press is swallowed here, so neither the control nor its parent handles it. The action
    // waits for the release; other event types pass through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast holds because the constructor installs this filter on a QWidget and nowhere
        // else.
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseButtonPress)
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The position is relative to the widget, so dragging off before letting go cancels
            // the click: on a card 200 pixels wide, a release at x = 210 runs nothing. An empty
            // action is skipped too.
            if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint()) && action_)
                action_();
            return true;
        }
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

// A default host has empty functions. Each use on this page tests the function first, so the page
// can be built and shown without a main window behind it.
DashboardPage::DashboardPage(DashboardHost host) : host_(std::move(host)) {}

// Destroying alive_ expires the weak pointers held by the subscriptions and the worker callbacks.
// That is what stops them from using this page later, because nothing here unsubscribes.
DashboardPage::~DashboardPage() = default;

// The words are compared exactly, so "Aviso" with a capital letter would come out as "info".
QString DashboardPage::Sev(const std::string& severity) {
    if (severity == "importante") return QStringLiteral("bad");
    if (severity == "aviso") return QStringLiteral("warn");
    return QStringLiteral("info");
}

// Static and free of page state, so a worker can finish it even after the page has been destroyed.
// Without a snapshot the start-up list is not read and Findings stays empty, which Paint treats
// differently from a list with no entries.
DashboardFigures DashboardPage::Figures(const std::optional<Snapshot>& snapshot) {
    DashboardFigures figures;
    const std::vector<std::string> ids = State::AppliedIds();
    const Presets::IdSet applied(ids.begin(), ids.end());
    // The score gets a pointer into the caller's optional, valid for the length of this call, or
    // null when there is no snapshot.
    figures.Score = Presets::OptimizationScore(applied, snapshot ? &*snapshot : nullptr);
    figures.ModeId = Modes::CurrentId();
    if (snapshot) {
        const std::vector<StartupItem> startup = Startup::List();
        // Entries that are switched off do not count: a list of 10 with 4 disabled passes 6 to the
        // diagnosis.
        const int enabled = static_cast<int>(
            std::count_if(startup.begin(), startup.end(), [](const StartupItem& i) { return i.Enabled; }));
        figures.Findings = Diagnostics::Findings(*snapshot, enabled);
    }
    return figures;
}

// Joins the pieces with a middle dot. A processor "A", 16 GB and two graphics cards "B" and "C"
// start the line as "A · 16 GB RAM · B, C", since the cards are first joined into one piece of
// their own.
QString DashboardPage::Summary(const Snapshot& s) {
    QStringList gpus;
    for (const Gpu& gpu : s.Gpus)
        if (!gpu.Name.empty()) gpus << Q(gpu.Name);
    // Pieces the inventory left empty are skipped rather than shown as gaps.
    QStringList parts;
    // The test uses the trimmed text but the piece is kept as it came. A name made of spaces is
    // therefore dropped and leaves no doubled separator.
    auto add = [&parts](const QString& part) {
        if (!part.trimmed().isEmpty()) parts << part;
    };
    add(Q(s.Cpu));
    add(Whole(s.RamGb) + QStringLiteral(" GB RAM"));
    add(gpus.join(QStringLiteral(", ")));
    add(Q(s.OsName));
    add(Q(s.SystemDriveMedia) + QStringLiteral(" con ") + Whole(s.SystemDriveFreeGb) + QStringLiteral(" GB libres"));
    return parts.join(QStringLiteral(" · "));
}

// Does nothing when the host gave no navigation function.
void DashboardPage::Navigate(const QString& key) {
    if (host_.navigate) host_.navigate(key);
}

// Returns the finished card and hands its two changing parts back through `value` and `chart`.
// Build stores them so that OnSample can update them. `chart` must not be null, as it is written
// without a test.
QWidget* DashboardPage::Live(const QString& label, const QString& icon, const QColor& color, TextBlock** value,
                             LiveChart** chart) {
    auto* c = new LiveChart(60, 46);
    c->Color = color;
    c->Grid = false;
    // The dash stays until the first sample arrives. On the graphics tile it stays for as long as
    // samples carry no graphics load.
    QWidget* stat = U::Stat(label, QStringLiteral("—"), icon, value);
    *chart = c;
    return U::Card(U::Col(8, {stat, c}), false, 16, std::nullopt, 14);
}

QWidget* DashboardPage::Quick(const QString& title, const QString& description, const QString& icon,
                              std::function<void()> action) {
    auto* box = new Border;
    box->setFixedSize(34, 34);
    box->SetRadius(9);
    box->SetFill(Th::WithAlpha(Th::Accent, 0.10));
    box->SetStroke(Th::WithAlpha(Th::Accent, 0.35), 1);
    // Relies on Border having a vertical layout: the static cast is not checked at run time, and
    // it is needed for the overload that takes an alignment.
    static_cast<QVBoxLayout*>(box->layout())->addWidget(new Icon(icon, 17, QBrush(Th::Accent)), 0, Qt::AlignCenter);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(box, 0, Qt::AlignLeft);
    layout->addWidget(U::T(title, 13.5, Th::Text, 600, true));
    layout->addWidget(U::P(description, 12));
    // The stretch takes up spare height, so icon and text stay at the top when the card is taller
    // than its content.
    layout->addStretch(1);
    QWidget* card = U::Card(column, false, 16, std::nullopt, 14);
    // The shortcut cards all carry this same name, so a lookup by name has to expect several
    // matches.
    card->setObjectName(QStringLiteral("quick"));
    card->setCursor(Qt::PointingHandCursor);
    // Not a leak: the card is the parent of the filter and deletes it.
    new ReleaseAction(card, std::move(action));
    return card;
}

QWidget* DashboardPage::Build() {
    // ---- Hero
    TextBlock* level = U::T(QString(), 22, Th::Text, 700, false, Th::Display);
    TextBlock* applied = U::P(QString(), 13);
    // This text remains until a refresh finds a snapshot; a refresh without one leaves it alone.
    TextBlock* summary = U::P(QStringLiteral("Leyendo tu equipo…"), 12.5);
    level->setObjectName(QStringLiteral("level"));
    applied->setObjectName(QStringLiteral("applied"));
    summary->setObjectName(QStringLiteral("summary"));
    QWidget* buttons =
        U::Row(8, {new Btn(
                       QStringLiteral("Optimizar con el Asistente"), [this] { Navigate(QStringLiteral("guide")); },
                       BtnKind::Primary, QStringLiteral("rocket"), QStringLiteral("md")),
                   new Btn(
                       QStringLiteral("Elegir un modo"), [this] { Navigate(QStringLiteral("modes")); },
                       BtnKind::Secondary, QStringLiteral("flame"), QStringLiteral("md")),
                   new Btn(
                       QStringLiteral("Analizar el PC"), [this] { Navigate(QStringLiteral("pc_analysis")); },
                       BtnKind::Ghost, QStringLiteral("stethoscope"), QStringLiteral("md"))});
    QWidget* heroText =
        U::Col(12, {U::Eyebrow(QStringLiteral("Tu equipo"), Th::Accent), level, applied, buttons, summary});
    auto* ring = new Ring(156);
    ring->setObjectName(QStringLiteral("score"));
    ring->Label = QStringLiteral("OPTIMIZACIÓN");
    QWidget* hero = U::Card(U::Spread(heroText, ring), true, 24, std::nullopt, 18);

    // ---- Live tiles
    TextBlock *cpuText = nullptr, *ramText = nullptr, *gpuText = nullptr;
    // Live fills these during the construction of the row below, so they can be used without a
    // test right after it.
    LiveChart *cpuChart = nullptr, *ramChart = nullptr, *gpuChart = nullptr;
    QWidget* live =
        U::Columns(3, 14,
                   {Live(QStringLiteral("Procesador"), QStringLiteral("cpu"), Th::Accent, &cpuText, &cpuChart),
                    Live(QStringLiteral("Memoria"), QStringLiteral("memory-stick"), Th::Good, &ramText, &ramChart),
                    Live(QStringLiteral("Gráficos"), QStringLiteral("monitor"), Th::Warn, &gpuText, &gpuChart)});
    cpuText->setObjectName(QStringLiteral("cpuValue"));
    ramText->setObjectName(QStringLiteral("ramValue"));
    gpuText->setObjectName(QStringLiteral("gpuValue"));
    cpuChart->setObjectName(QStringLiteral("cpuChart"));
    ramChart->setObjectName(QStringLiteral("ramChart"));
    gpuChart->setObjectName(QStringLiteral("gpuChart"));

    // ---- Shortcuts
    auto go = [this](const char* key) { return [this, key] { Navigate(QString::fromLatin1(key)); }; };
    QWidget* quick = U::Columns(
        4, 14,
        {Quick(QStringLiteral("Medir FPS y cuello de botella"), QStringLiteral("PresentMon + CPU/GPU a la vez"),
               QStringLiteral("gamepad"), go("game_analysis")),
         Quick(QStringLiteral("Overlay en juego"), QStringLiteral("FPS, tirones y ping encima del juego"),
               QStringLiteral("monitor-play"),
               [this] {
                   // This shortcut acts in place instead of opening a page. The host function is
                   // tested at click time, so it may be set after the view is built.
                   if (host_.toggleOverlay) host_.toggleOverlay();
               }),
         Quick(QStringLiteral("Microtirones y DPC"), QStringLiteral("Qué controlador frena tu PC"),
               QStringLiteral("activity"), go("pc_analysis")),
         Quick(QStringLiteral("Latencia y temporizador"), QStringLiteral("Timer, MSI, prioridad"),
               QStringLiteral("timer"), go("latency")),
         Quick(QStringLiteral("Ping, jitter y bufferbloat"), QStringLiteral("Mide tu red de verdad"),
               QStringLiteral("wifi"), go("network")),
         Quick(QStringLiteral("Limpieza"), QStringLiteral("Mide primero, borra lo que elijas"),
               QStringLiteral("trash-2"), go("cleaner")),
         Quick(QStringLiteral("Centro de juegos"), QStringLiteral("Perfiles automáticos por juego"),
               QStringLiteral("trophy"), go("games")),
         Quick(QStringLiteral("Historial"), QStringLiteral("Deshaz cualquier cambio"), QStringLiteral("history"),
               go("backup"))});

    // ---- Mode and news
    TextBlock* modeName = U::T(QStringLiteral("Normal"), 17, Th::Text, 600, false, Th::Display);
    // Empty until the first Paint, which fills in the description of the active mode or the
    // default text.
    TextBlock* modeDescription = U::P(QString(), 12.5);
    modeName->setObjectName(QStringLiteral("modeName"));
    modeDescription->setObjectName(QStringLiteral("modeDescription"));
    QWidget* modeRow = U::Spread(U::Col(4, {U::Eyebrow(QStringLiteral("Modo activo")), modeName, modeDescription}),
                                 new Btn(
                                     QStringLiteral("Cambiar"), [this] { Navigate(QStringLiteral("modes")); },
                                     BtnKind::Secondary, QStringLiteral("chevron-right"), QStringLiteral("sm")));
    // The news card sets the row's height: the mode stays at the top of its card.
    QWidget* modeColumn = U::Col(0, {modeRow});
    static_cast<QVBoxLayout*>(modeColumn->layout())->addStretch(1);
    QWidget* modeCard = U::Card(modeColumn, false, 18, std::nullopt, 14);
    // Eyebrow first, then one paragraph for each line of the loop below. The lines hold accents
    // and bullets, hence the UTF-8 conversion there, while the version string is read as Latin-1.
    std::vector<QWidget*> news{
        U::Eyebrow(QStringLiteral("Novedades de la versión ") + QString::fromLatin1(AppVersion), Th::Accent)};
    for (const char* line :
         {"• Entrenamiento: reacción, puntería (normal, precisión y flick), pulso, teclado, clics y tu progreso con "
          "gráfica.",
          "• Ping por país (Colombia, México, Perú, Canadá…) y a los servidores de CS2, Dota 2, Fortnite y Apex.",
          "• Problemas y conflictos: pantallazos, errores de disco y hardware, overlays y optimizadores que chocan.",
          "• Controladores con su antigüedad y enlace oficial, Hz reales del monitor y calculadora de sensibilidad.",
          "• Desinstalar aplicaciones y protección de Windows en el Centro de salud."})
        news.push_back(U::P(QString::fromUtf8(line), 12.5));
    QWidget* newsCard = U::Card(U::Col(8, news), false, 18, std::nullopt, 14);
    QWidget* modeAndNews = U::Columns(2, 14, {modeCard, newsCard});

    // ---- Findings
    auto* findings = new QWidget;
    findings->setObjectName(QStringLiteral("findings"));
    auto* findingsLayout = new QVBoxLayout(findings);
    findingsLayout->setContentsMargins(0, 0, 0, 0);
    findingsLayout->setSpacing(8);

    // These members must be set before Refresh runs, because it takes a null ring_ to mean that
    // there is no view. All the widgets sit in the one tree returned below and go away together,
    // which is why one pointer can be tested on behalf of the others.
    ring_ = ring;
    level_ = level;
    applied_ = applied;
    summary_ = summary;
    cpuText_ = cpuText;
    ramText_ = ramText;
    gpuText_ = gpuText;
    cpuChart_ = cpuChart;
    ramChart_ = ramChart;
    gpuChart_ = gpuChart;
    modeName_ = modeName;
    modeDescription_ = modeDescription;
    findings_ = findings;

    QWidget* body = U::Col(18, {hero, live, U::H2(QStringLiteral("Accesos rápidos")), quick, modeAndNews,
                                U::H2(QStringLiteral("Lo que conviene revisar")), findings});
    // Fills the placeholders at once where a snapshot is already cached. Called any earlier, it
    // would return at its first test.
    Refresh();

    std::weak_ptr<int> alive = alive_;
    if (host_.subscribeSampled) {
        // Each run of Build adds another pair of handlers to the host, so building twice would
        // push each sample twice. The handler tests `alive` before using `this`, because the host
        // may keep it longer than the page lives.
        host_.subscribeSampled([this, alive](const DashboardSample& sample) {
            if (!alive.expired()) OnSample(sample);
        });
    }
    if (host_.subscribeSnapshotReady) {
        // A new snapshot can change the summary, the score and the findings, so the whole refresh
        // runs again.
        host_.subscribeSnapshotReady([this, alive] {
            if (!alive.expired()) Refresh();
        });
    }
    return body;
}

// The pointer is null before Build and after Qt has deleted the view; in both cases there is
// nothing to clear.
void DashboardPage::ClearFindings() {
    if (!findings_) return;
    U::ClearLayout(findings_->layout());
}

void DashboardPage::Refresh() {
    // OnShow can call this with no view in place; there is nothing to paint then, and Build
    // refreshes by itself.
    if (!ring_) return;
    // A host without a snapshot function is treated like one whose snapshot is not ready. The
    // value is a copy, so the worker below does not depend on the window's cache.
    const std::optional<Snapshot> snapshot = host_.snapshot ? host_.snapshot() : std::nullopt;
    // With a snapshot the old findings stay visible until Paint has new ones, so the list does not
    // blink empty on each visit. Without one, they give way to the waiting line.
    if (snapshot) {
        summary_->setText(Summary(*snapshot));
    } else {
        ClearFindings();
        findings_->layout()->addWidget(U::P(QStringLiteral("Analizando el equipo…"), 13));
    }
    // The score walks the catalog and the start-up list reads the registry:
    // both run on a worker and the newest refresh's figures are painted.
    const int generation = ++generation_;
    // Copied out of the host, so the worker never reads host_ and a later change to it does not
    // affect a run already under way.
    auto compute = host_.figures ? host_.figures : &DashboardPage::Figures;
    std::weak_ptr<int> alive = alive_;
    // Remembered from this moment so that Paint judges the figures by the snapshot they were
    // computed from, not by one that arrived meanwhile.
    const bool haveSnapshot = snapshot.has_value();
    // The work captures copies and not `this`; the page is used again in the completion callback
    // alone.
    U::Run([compute, snapshot] { return compute(snapshot); },
           [this, alive, generation, haveSnapshot](DashboardFigures figures) {
               // `alive` has to be tested first, since generation_ and ring_ are members and
               // cannot be read once the page is gone. If refresh 5 is still computing when
               // refresh 6 starts, generation_ is 6 by the time the figures of 5 arrive, and they
               // are dropped even if they come last.
               if (alive.expired() || generation != generation_ || !ring_) return;
               Paint(figures, haveSnapshot);
           });
}

// Called by Refresh after its checks, so the widgets are used here without testing them again.
void DashboardPage::Paint(const DashboardFigures& f, bool haveSnapshot) {
    const Presets::Score& score = f.Score;
    ring_->Value(score.Percent);
    // The level is lowered because it follows a colon in the middle of a sentence.
    level_->setText(QStringLiteral("Nivel de optimización: ") + Q(CaseMapping::Lower(score.Level, false)));
    // With 12 applied out of 40 the line begins "12 de 40 ajustes recomendados".
    applied_->setText(Whole(score.Applied) + QStringLiteral(" de ") + Whole(score.Total) +
                      QStringLiteral(" ajustes recomendados para tu equipo están activos. Todo es reversible desde "
                                     "Historial."));

    // An empty or unknown mode id gives a null pointer, and the texts go back to the default. They
    // must be reset here because an earlier paint may have left the name of another mode.
    if (const UsageMode* mode = Modes::ById(f.ModeId)) {
        modeName_->setText(Q(mode->Name));
        modeDescription_->setText(Q(mode->Description));
    } else {
        modeName_->setText(QStringLiteral("Normal"));
        modeDescription_->setText(
            QStringLiteral("Windows como lo dejaste. Elige un modo para jugar, trabajar o ahorrar batería."));
    }

    // Without a snapshot the list keeps the waiting line that Refresh put there, while score and
    // mode above are still painted.
    if (haveSnapshot && f.Findings) {
        ClearFindings();
        QLayout* layout = findings_->layout();
        const std::vector<Finding>& list = *f.Findings;
        // Shows at most the first four in the order of the list: with 7 findings, the last 3 are
        // left out.
        for (std::size_t i = 0; i < list.size() && i < 4; ++i) {
            const Finding& finding = list[i];
            Btn* resolve = nullptr;
            // A finding with no action word gets a null button, so its row is text alone.
            if (!finding.Action.empty()) {
                // Copied into the click handler, because `f` and its findings are gone by the time
                // the user presses the button.
                const QString action = Q(finding.Action);
                resolve = new Btn(
                    QStringLiteral("Resolver"),
                    [this, action] {
                        if (host_.runAction) host_.runAction(action);
                    },
                    BtnKind::Secondary, QStringLiteral("chevron-right"), QStringLiteral("sm"));
            }
            layout->addWidget(U::Finding(Sev(finding.Severity), Q(finding.Title), Q(finding.Detail), resolve));
        }
        // An empty list means the analysis ran and found nothing, which deserves a line of its
        // own. A missing list never gets this far.
        if (list.empty()) {
            layout->addWidget(U::Finding(QStringLiteral("ok"), QStringLiteral("Todo en orden"),
                                         QStringLiteral("No se detectaron problemas en el último análisis.")));
        }
    }
    // Raised last, so whoever waits on Painted() sees the finished page. Figures dropped by
    // Refresh are not counted.
    ++painted_;
}

// Labels show the load without decimals, while the charts receive the exact value.
void DashboardPage::OnSample(const DashboardSample& sample) {
    // One pointer stands for all six tile widgets, which Build sets together and which belong to
    // the same view.
    if (!cpuText_) return;
    cpuText_->setText(Whole(sample.Cpu) + QStringLiteral(" %"));
    cpuChart_->Push(sample.Cpu);
    ramText_->setText(Whole(sample.Ram) + QStringLiteral(" %"));
    ramChart_->Push(sample.Ram);
    // When the graphics load is unknown, the label and the chart keep their last state. Pushing 0
    // instead would draw an idle card that nobody measured.
    if (sample.Gpu) {
        gpuText_->setText(Whole(*sample.Gpu) + QStringLiteral(" %"));
        gpuChart_->Push(*sample.Gpu);
    }
}

}  // namespace kz::ui
