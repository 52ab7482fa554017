/*
 * Builds the network page's cards and runs their measurements without blocking the interface. The
 * constructor prepares the service functions and the controls that exist before any view, and
 * Build arranges them into cards. The measuring methods share one pattern: take a guard from
 * context_, copy the services into a worker run, and paint the result if the guard is still alive.
 * Progress raised during a run is posted back to the interface before it touches a widget.
 * Counters in ends_ record finished runs, and the ping and stability tests take their destination
 * from the same combo.
 */
#include "ui/pages/network/network_page.h"

#include <QComboBox>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "core/platform/culture.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/main_window_rules.h"
#include "ui/pages/network/network_rules.h"
#include "ui/panels.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives access to calls that a plain QLayout lacks, such as a stretch or an aligned widget. The
// panel must have a vertical layout, because the cast is not checked.
QVBoxLayout* Column(QWidget* panel) {
    return static_cast<QVBoxLayout*>(panel->layout());
}

QWidget* Panel(double spacing, const char* name) {
    QWidget* panel = U::Col(spacing, {});
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

// Takes ownership of `content`. If the panel is already gone the content is deleted, as nobody
// else would do it; a null content just empties the panel.
void Replace(QWidget* panel, QWidget* content) {
    if (!panel) {
        delete content;
        return;
    }
    U::ClearLayout(panel->layout());
    if (content) panel->layout()->addWidget(content);
}

// A card's column that keeps its content at the top when its row of the
// grid is taller than it.
QWidget* TopAligned(QWidget* column) {
    Column(column)->addStretch(1);
    return column;
}

// What a ping run hands from the worker to the page. `previous` is none when the target has no
// stored history.
struct PingRun {
    LatencyResult result;
    std::optional<JsonValue> previous;
};

}  // namespace

// Returns a copy in which missing functions are replaced by the real ones while those supplied are
// kept. A host that sets just `ping` therefore gets its own ping and the standard rest. The page's
// methods rely on this and call the services without testing them.
NetworkServices NetworkServices::Completed() const {
    NetworkServices s = *this;
    if (!s.ping)
        s.ping = [](const std::string& host, int count, int pauseMs, const Network::PingProgress& progress) {
            return Network::Ping(host, count, pauseMs, progress);
        };
    if (!s.history) s.history = [](const std::string& key, int n) { return Network::History(key, n); };
    if (!s.record)
        s.record = [](const std::string& key, const std::string& host, const LatencyResult& result) {
            (void)Network::Record(key, host, result, "");
        };
    if (!s.stability)
        s.stability = [](const std::string& host, int seconds, const Network::StabilityProgress& progress,
                         std::stop_token cancel) { return Network::Stability(host, seconds, progress, cancel); };
    if (!s.bufferbloat)
        s.bufferbloat = [](const std::string& host, int seconds, const Network::StageProgress& stage) {
            return Network::Bufferbloat(host, seconds, stage);
        };
    if (!s.currentDns) s.currentDns = [] { return Network::CurrentDns(); };
    if (!s.dnsBenchmark) s.dnsBenchmark = [](int rounds) { return Network::DnsBenchmark(rounds); };
    if (!s.audit) s.audit = [] { return Network::Audit(); };
    if (!s.diagnose) s.diagnose = [] { return Network::Diagnose(); };
    if (!s.countries) s.countries = [] { return GameNetwork::Countries(); };
    if (!s.pingCountry)
        s.pingCountry = [](const CountryRow& row, int count, std::stop_token cancel) {
            return GameNetwork::PingCountry(row, count, cancel);
        };
    if (!s.valveRelays) s.valveRelays = [] { return GameNetwork::ValveRelays(); };
    if (!s.pingValve)
        s.pingValve = [](const RelayEntry& relay, std::stop_token cancel) {
            return GameNetwork::PingValve(relay, cancel);
        };
    if (!s.regions) s.regions = [] { return PlayerTests::Regions(); };
    if (!s.measureRegion)
        s.measureRegion = [](const CloudRegion& region, int count, std::stop_token cancel) {
            return PlayerTests::MeasureRegion(region, count, cancel);
        };
    if (!s.adapters) s.adapters = [] { return Network::Adapters(); };
    if (!s.properties) s.properties = [](const std::string& adapter) { return Network::Properties(adapter); };
    if (!s.changedProperties)
        s.changedProperties = [](const std::string& adapter) { return Network::ChangedProperties(adapter); };
    if (!s.setProperty)
        s.setProperty = [](const std::string& adapter, const AdapterProperty& property, const std::string& value) {
            return Network::SetProperty(adapter, property, value);
        };
    if (!s.restoreDefaults)
        s.restoreDefaults = [](const std::string& adapter) { return Network::RestoreDefaults(adapter); };
    if (!s.bloatHost) s.bloatHost = [] { return Network::DefaultTarget(); };
    return s;
}

// services_ is derived from host_, and members are initialised in the order of their declaration,
// so host_ has to be declared first in the class. The object in context_ does no work; its
// lifetime tells callbacks whether the page still exists.
NetworkPage::NetworkPage(NetworkHost host)
    : host_(std::move(host)), services_(host_.services.Completed()), context_(std::make_unique<QObject>()) {
    auto* chart = new LiveChart(40, 120);
    chart->FixedMax = false;
    chart->Unit = QStringLiteral("ms");
    chart->Format = QStringLiteral("0.0");
    chart->setObjectName(QStringLiteral("pingChart"));
    pingChart_ = chart;
    bloatPanel_ = Panel(8, "bloatPanel");
    dnsPanel_ = Panel(6, "dnsPanel");
    auditPanel_ = Panel(6, "auditPanel");
    adapterPanel_ = Panel(8, "adapterPanel");
    pageProgress_ = new Progress;
    pageProgress_->setObjectName(QStringLiteral("pageProgress"));
}

NetworkPage::~NetworkPage() {
    // Inside a destructor a virtual call does not reach a further derived class, so this runs the
    // version known to NetworkPage.
    OnHide();
    // The controls made before any view belong to the page until a view takes them.
    for (QWidget* w :
         std::initializer_list<QWidget*>{pingChart_, bloatPanel_, dnsPanel_, auditPanel_, adapterPanel_, pageProgress_})
        if (w && !w->parent()) delete w;
}

// Looks the text up in the main window's page table by this page's key, and returns an empty
// string if the key is not listed.
QString NetworkPage::Subtitle() const {
    for (const MainWindowRules::PageEntry& entry : MainWindowRules::PageTable())
        if (entry.key == Key()) return entry.subtitle;
    return {};
}

// Translates the combo's key into the host to measure. An unknown or missing key falls back to the
// first target, so the list of targets must never be empty.
std::string NetworkPage::Host() const {
    const std::string key = U::ComboKey(targetCombo_).toStdString();
    for (const Network::Target& t : Network::Targets)
        if (t.Key == key) return std::string(t.Host);
    return std::string(Network::Targets.front().Host);
}

// Title and text on the left, with `right` at the other side. A caller that wants to change the
// text later passes `paragraph` and gets the text block back.
QWidget* NetworkPage::Header(const QString& title, const QString& text, QWidget* right, TextBlock** paragraph,
                             double textSize) {
    TextBlock* p = U::P(text, textSize);
    if (paragraph) *paragraph = p;
    return U::Spread(U::Col(2, {U::H3(title), p}), right);
}

QWidget* NetworkPage::Build() {
    QWidget* note =
        U::Card(U::P(QStringLiteral("Si tu ping sube cuando alguien descarga, activa «QoS» o «Smart Queue» en "
                                    "tu router: eso no se puede hacer desde Windows."),
                     12, Th::Muted),
                false, 14, std::nullopt, 14);
    // The elements of a braced list are evaluated from left to right, so PingCard has created the
    // target combo before the later cards are made.
    QWidget* body = U::Col(16, {PingCard(), pageProgress_, StabilityCard(), U::Columns(2, 14, {BloatCard(), DnsCard()}),
                                CountriesCard(), GamesCard(), AuditCard(), AdapterCard(), note});
    // Has to come after DnsCard, which creates the label that the answer is written to.
    ReadCurrentDns();
    return body;
}

// ---- Ping

QWidget* NetworkPage::PingCard() {
    U::ComboItems targets;
    for (const Network::Target& t : Network::Targets) targets.emplace_back(Q(t.Key), Q(t.Label));
    // The empty handler means that choosing another target starts nothing; the tests read the
    // combo when they begin.
    QComboBox* combo = U::Combo(targets, QStringLiteral("cloudflare"), {}, 220);
    combo->setObjectName(QStringLiteral("targetCombo"));
    targetCombo_ = combo;
    auto* measure = new Btn(
        QStringLiteral("Medir 40 paquetes"), [this] { Ping(); }, BtnKind::Primary, QStringLiteral("play"),
        QStringLiteral("md"));
    QWidget* header = U::Spread(U::Row(10, {U::Eyebrow(QStringLiteral("Latencia por paquete")), combo}), measure);

    // The order must match that of NetworkRules::PingTiles, because Ping fills the tiles by index.
    // The labels hold accents and are read as UTF-8; the icon names are plain ASCII.
    const std::array<std::pair<const char*, const char*>, 4> tiles{
        {{"Ping medio", "activity"}, {"Jitter", "waves"}, {"Pérdida", "circle-x"}, {"Mín / máx / p95", ""}}};
    std::vector<QWidget*> stats;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        TextBlock* value = nullptr;
        stats.push_back(U::Stat(QString::fromUtf8(tiles[i].first), QStringLiteral("—"),
                                QString::fromLatin1(tiles[i].second), &value));
        value->setObjectName(QStringLiteral("pingStat%1").arg(i));
        pingStats_[i] = value;
    }
    TextBlock* note = U::P(QString(), 12);
    note->setObjectName(QStringLiteral("pingNote"));
    note->setVisible(false);  // no blank line under the tiles before the first run
    pingNote_ = note;
    // The four tiles stay on one line at the page's usual widths.
    QWidget* grid = U::Columns(4, 14, stats);
    // If the grid has some other kind of layout the cast gives null and the default cell width
    // stays.
    if (auto* layout = qobject_cast<AutoGrid*>(grid->layout())) layout->SetMinCell(150);
    return U::Card(U::Col(14, {header, pingChart_, grid, note}), true, 20, std::nullopt, 14);
}

// Measures 40 packets to the chosen target, drawing each as it arrives, then fills the tiles and
// compares with the previous run. Reading the history, storing the result and measuring all happen
// on the worker.
void NetworkPage::Ping() {
    if (!pingChart_ || !pageProgress_) return;
    pingChart_->SetAll({});
    // The key files the run in the history and the host is what gets measured. Both are read now,
    // so changing the combo during the run cannot store a result under another target.
    const std::string key = U::ComboKey(targetCombo_).toStdString();
    const std::string host = Host();
    pageProgress_->Set(0, QStringLiteral("Midiendo ") + Q(host) + QStringLiteral("…"));
    QPointer<QObject> alive = context_.get();
    // Called from the worker, so it just posts the update. By the time that runs the page may have
    // gone, which is why the test sits inside.
    auto progress = [this, alive](int index, std::optional<double> time) {
        U::Post([this, alive, index, time] {
            if (!alive || !pageProgress_) return;
            // `index` counts from 0: the first packet gives 1/40 = 0.025 and the last, 39, gives
            // exactly 1. The 40 must stay equal to the count passed to the ping service below.
            pageProgress_->Set((index + 1) / 40.0, QStringLiteral("Paquete %1/40").arg(index + 1));
            // A lost packet has no time: the bar still advances, but the chart gets no point.
            if (time) pingChart_->Push(*time);
        });
    };
    U::Run(
        [s = services_, key, host, progress] {
            // The pause is in milliseconds, so 40 packets at 250 ms spend up to about 10 seconds
            // waiting.
            LatencyResult result = s.ping(host, 40, 250, progress);
            // The earlier entry is read before this run is stored.
            std::vector<JsonValue> last = s.history(key, 1);
            std::optional<JsonValue> previous;
            // One entry at most was asked for; an empty history leaves `previous` as none, which
            // PingNote receives as it is.
            if (!last.empty()) previous = last.back();
            s.record(key, host, result);
            return PingRun{std::move(result), std::move(previous)};
        },
        [this, alive](const PingRun& run) {
            if (!alive) return;
            if (pageProgress_) pageProgress_->Dismiss();
            const std::array<QString, 4> tiles = NetworkRules::PingTiles(run.result);
            for (std::size_t i = 0; i < tiles.size(); ++i)
                if (pingStats_[i]) pingStats_[i]->setText(tiles[i]);
            // The note was hidden when the card was built and is shown from the first finished run
            // on.
            if (pingNote_) {
                pingNote_->setText(NetworkRules::PingNote(run.previous));
                pingNote_->setVisible(true);
            }
            ++ends_.ping;
        });
}

// ---- Stability

QWidget* NetworkPage::StabilityCard() {
    auto* button = new Btn(
        QStringLiteral("Probar 60 s"), [this] { Stability(); }, BtnKind::Secondary, QStringLiteral("activity"),
        QStringLiteral("md"));
    // Kept so that Stability can disable the button during a run and enable it again afterwards.
    stabilityButton_ = button;
    auto* strip = new Progress;
    strip->setObjectName(QStringLiteral("stabilityStrip"));
    stabilityStrip_ = strip;
    auto* chart = new LiveChart(120, 90);
    chart->FixedMax = false;
    chart->Unit = QStringLiteral("ms");
    chart->Format = QStringLiteral("0.0");
    chart->setObjectName(QStringLiteral("stabilityChart"));
    stabilityChart_ = chart;
    stabilityResults_ = Panel(6, "stabilityResults");
    QWidget* header = Header(
        QStringLiteral("Estabilidad de la conexión"),
        QStringLiteral("Un minuto de ping al destino elegido arriba: picos, pérdidas y cortes, medidos."), button);
    return U::Card(U::Col(10, {header, strip, chart, stabilityResults_}), false, 18, std::nullopt, 14);
}

// Pings the chosen target for a minute with its own strip and chart. The run can be cancelled, and
// both a result and an error pass through `end`, so the button is freed in either case.
void NetworkPage::Stability() {
    if (!stabilityStrip_) return;
    const std::string host = Host();
    stabilityChart_->SetAll({});
    U::ClearLayout(stabilityResults_->layout());
    // The token belongs to this run and goes to the service, which is how a cancel on the strip
    // reaches the worker.
    const std::stop_token token = stabilityStrip_->Cancellable();
    stabilityStrip_->Set(0, QStringLiteral("Midiendo ") + Q(host) + QStringLiteral("…"));
    // A second run would write to the same strip and chart, so the button stays off until `end`.
    stabilityButton_->setEnabled(false);
    QPointer<QObject> alive = context_.get();
    auto progress = [this, alive, host](int index, int total, std::optional<double> time) {
        U::Post([this, alive, host, index, total, time] {
            if (!alive || !stabilityStrip_) return;
            // A total of zero shows an empty bar instead of dividing by zero. With a total of 60,
            // index 29 gives 30/60 = 0.5.
            stabilityStrip_->Set(
                total > 0 ? (index + 1) / static_cast<double>(total) : 0,
                QStringLiteral("Midiendo %1: %2 de %3 paquetes").arg(Q(host)).arg(index + 1).arg(total));
            // Unlike the ping chart, a lost packet is drawn as 0, so losses show as drops in the
            // line.
            stabilityChart_->Push(time.value_or(0));
        });
    };
    // The clean-up shared by both outcomes. It returns false when the page is gone, which tells
    // the caller not to touch any member.
    auto end = [this, alive] {
        if (!alive) return false;
        if (stabilityStrip_) stabilityStrip_->Dismiss();
        if (stabilityButton_) stabilityButton_->setEnabled(true);
        ++ends_.stability;
        return true;
    };
    U::Run([s = services_, host, progress, token] { return s.stability(host, 60, progress, token); },
           [this, end](const StabilityResult& result) {
               // `end` must come first in the condition: it frees the button and dismisses the
               // strip even if the results panel no longer exists.
               if (!end() || !stabilityResults_) return;
               stabilityResults_->layout()->addWidget(
                   U::Finding(Q(result.Level), Q(result.Summary), NetworkRules::StabilityDetail(result)));
           },
           [this, end](const RunError& error) {
               // The same order matters here, since the clean-up has to happen also when the host
               // has no toast function.
               if (end() && host_.toast) host_.toast(Q(error.message), QStringLiteral("bad"));
           });
}

// ---- Bufferbloat

QWidget* NetworkPage::BloatCard() {
    auto* button = new Btn(
        QStringLiteral("Probar"), [this] { Bufferbloat(); }, BtnKind::Secondary, QStringLiteral("gauge"),
        QStringLiteral("md"));
    bloatButton_ = button;
    QWidget* header = Header(QStringLiteral("Bufferbloat"),
                             QStringLiteral("Cuánto sube tu ping cuando alguien descarga o ve vídeos. Tarda unos 20 "
                                            "segundos."),
                             button);
    return U::Card(TopAligned(U::Col(10, {header, bloatPanel_})), false, 18, std::nullopt, 14);
}

// Runs the load test and shows either a large grade with its figures or the reason why it could
// not be measured. Stage texts replace one another in the panel during the run.
void NetworkPage::Bufferbloat() {
    // The button's enabled state doubles as the mark of a run in progress, so a call from
    // elsewhere is refused too.
    if (!bloatPanel_ || !bloatButton_ || !bloatButton_->isEnabled()) return;
    Replace(bloatPanel_, U::P(QStringLiteral("Midiendo… no uses la red durante la prueba."), 12));
    // Two runs at once would load the line for each other: one at a time.
    bloatButton_->setEnabled(false);
    QPointer<QObject> alive = context_.get();
    // The text arrives as a view that may not outlast the call, so it is turned into a QString
    // before being posted. The second argument is not used.
    auto stage = [this, alive](std::string_view text, double) {
        U::Post([this, alive, text = Q(text)] {
            // No test of the panel is needed, because Replace deletes the new text if the panel
            // has gone.
            if (alive) Replace(bloatPanel_, U::P(text + QStringLiteral("…"), 12));
        });
    };
    auto end = [this, alive] {
        if (!alive) return false;
        if (bloatButton_) bloatButton_->setEnabled(true);
        ++ends_.bloat;
        return true;
    };
    // The host is looked up inside the worker function as well, so finding it does not hold up the
    // interface.
    U::Run([s = services_, stage] { return s.bufferbloat(s.bloatHost(), 8, stage); },
           [this, end](const BufferbloatResult& result) {
               if (!end() || !bloatPanel_) return;
               U::ClearLayout(bloatPanel_->layout());
               // A test that ran but could not measure reports it here, inside a normal result. An
               // exception in the worker goes to the error handler below instead.
               if (result.Error) {
                   bloatPanel_->layout()->addWidget(
                       U::Finding(QStringLiteral("bad"), QStringLiteral("No se pudo medir"), Q(*result.Error)));
                   return;
               }
               TextBlock* grade =
                   U::T(Q(result.Grade), 40, NetworkRules::GradeColor(result.Grade), 700, false, Th::Display);
               grade->setObjectName(QStringLiteral("bloatGrade"));
               std::vector<QWidget*> lines;
               for (const QString& line : NetworkRules::BloatLines(result)) lines.push_back(U::Mono(line, 12));
               QWidget* row = U::Row(16, {grade, U::Col(3, lines)});
               bloatPanel_->layout()->addWidget(row);
               bloatPanel_->layout()->addWidget(U::P(Q(result.Summary), 12.5));
           },
           [end](const RunError& error) {
               // The return value is ignored on purpose of order: the button is freed if the page
               // is there, and the error is reported in either case.
               end();
               U::ReportError(error);
           });
}

// ---- DNS

QWidget* NetworkPage::DnsCard() {
    auto* button = new Btn(
        QStringLiteral("Medir"), [this] { Dns(); }, BtnKind::Secondary, QStringLiteral("signal"), QStringLiteral("md"));
    TextBlock* current = U::P(QStringLiteral("Leyendo tu DNS…"), 12, Th::Muted);
    current->setObjectName(QStringLiteral("currentDns"));
    currentDnsText_ = current;
    QWidget* header = Header(QStringLiteral("DNS más rápido"),
                             QStringLiteral("Compara varios servidores DNS y te dice cuál responde antes."), button);
    return U::Card(TopAligned(U::Col(10, {header, current, dnsPanel_})), false, 18, std::nullopt, 14);
}

// Fills the line that DnsCard left as "reading". Success and failure both go through `show`, so
// the waiting text is replaced either way; a failure shows a fixed line and not the error's
// message.
void NetworkPage::ReadCurrentDns() {
    QPointer<QObject> alive = context_.get();
    auto show = [this, alive](const QString& text) {
        if (!alive) return;
        if (currentDnsText_) currentDnsText_->setText(text);
        ++ends_.currentDns;
    };
    U::Run([s = services_] { return s.currentDns(); },
           [show](const Network::DnsServers& servers) { show(NetworkRules::CurrentDnsLine(servers)); },
           [show](const RunError&) { show(NetworkRules::kCurrentDnsUnread); });
}

// Times the DNS servers on a worker and lists them in the order received, with the best one
// highlighted. Choosing a server is left to the host through an action word.
void NetworkPage::Dns() {
    if (!dnsPanel_) return;
    Replace(dnsPanel_, U::P(QStringLiteral("Midiendo servidores…"), 12));
    QPointer<QObject> alive = context_.get();
    U::Run([s = services_] { return s.dnsBenchmark(3); },
           [this, alive](const std::vector<DnsResult>& results) {
               if (!alive || !dnsPanel_) return;
               ++ends_.dns;
               U::ClearLayout(dnsPanel_->layout());
               const std::optional<std::size_t> best = NetworkRules::BestDns(results);
               for (std::size_t i = 0; i < results.size(); ++i) {
                   const DnsResult& r = results[i];
                   // `best` may be none, in which case no row is highlighted; it is tested before
                   // being read.
                   const bool isBest = best && *best == i;
                   TextBlock* label = U::T(NetworkRules::DnsLabel(r), 12.5, isBest ? Th::Accent : Th::Text);
                   label->setObjectName(QStringLiteral("dnsLabel"));
                   QWidget* left = U::Row(10, {label, U::Mono(NetworkRules::DnsFigures(r), 11.5, Th::Text2)});
                   Btn* use = nullptr;
                   // The automatic entry gets no button of its own, since the one under the list
                   // does that job.
                   if (r.Provider() != "auto") {
                       // A provider called "example" becomes the action "dns:example".
                       const QString action = QStringLiteral("dns:") + Q(r.Provider());
                       use = new Btn(
                           QStringLiteral("Usar"),
                           [this, action] {
                               if (host_.runAction) host_.runAction(action);
                           },
                           isBest ? BtnKind::Primary : BtnKind::Ghost, QString(), QStringLiteral("sm"));
                   }
                   dnsPanel_->layout()->addWidget(U::Spread(left, use));
               }
               auto* automatic = new Btn(
                   QStringLiteral("Volver al DNS automático"),
                   [this] {
                       if (host_.runAction) host_.runAction(QStringLiteral("dns:auto"));
                   },
                   BtnKind::Ghost, QStringLiteral("rotate-ccw"), QStringLiteral("sm"));
               // The alignment keeps the button at its own width instead of stretching it across
               // the card.
               Column(dnsPanel_)->addWidget(automatic, 0, Qt::AlignLeft);
           });
}

// ---- Audit and diagnosis

QWidget* NetworkPage::AuditCard() {
    QWidget* buttons = U::Row(8, {new Btn(
                                      QStringLiteral("Diagnóstico de Internet"), [this] { Diagnose(); }, BtnKind::Ghost,
                                      QStringLiteral("router"), QStringLiteral("md")),
                                  new Btn(
                                      QStringLiteral("Auditar"), [this] { Audit(); }, BtnKind::Secondary,
                                      QStringLiteral("list-checks"), QStringLiteral("md"))});
    QWidget* header = Header(QStringLiteral("Auditoría de red"),
                             QStringLiteral("Revisa cómo está configurada tu red y te dice qué mejorar."), buttons);
    return U::Card(U::Col(10, {header, auditPanel_}), false, 18, std::nullopt, 14);
}

// Checks the configuration and lists the points found. It shares the panel and the counter with
// Diagnose; each clears the panel before painting, so if both are running the last to finish is
// the one that stays.
void NetworkPage::Audit() {
    if (!auditPanel_) return;
    Replace(auditPanel_, U::P(QStringLiteral("Revisando la configuración…"), 12));
    QPointer<QObject> alive = context_.get();
    U::Run([s = services_] { return s.audit(); },
           [this, alive](const std::vector<AuditItem>& items) {
               if (!alive || !auditPanel_) return;
               ++ends_.audit;
               U::ClearLayout(auditPanel_->layout());
               for (const AuditItem& item : items) {
                   QString detail = Q(item.Detail);
                   // A suggested action is appended to the detail, giving "detail → action";
                   // without one the detail stands alone.
                   if (!item.Action.empty()) detail += QStringLiteral(" → ") + Q(item.Action);
                   auditPanel_->layout()->addWidget(
                       U::Finding(Q(item.Status), Q(item.Area) + QStringLiteral(" · ") + Q(item.Title), detail));
               }
           });
}

// Like Audit, but shows the titles without the area, and offers a network reset if a check failed.
void NetworkPage::Diagnose() {
    if (!auditPanel_) return;
    Replace(auditPanel_, U::P(QStringLiteral("Comprobando adaptador, router, DNS y HTTPS…"), 12));
    QPointer<QObject> alive = context_.get();
    U::Run([s = services_] { return s.diagnose(); },
           [this, alive](const std::vector<AuditItem>& items) {
               if (!alive || !auditPanel_) return;
               ++ends_.audit;
               U::ClearLayout(auditPanel_->layout());
               bool failed = false;
               for (const AuditItem& item : items) {
                   auditPanel_->layout()->addWidget(U::Finding(Q(item.Status), Q(item.Title), Q(item.Detail)));
                   // One item with the status "error" is enough, and later good items do not undo
                   // it. Other statuses, warnings included, do not bring up the reset button.
                   failed = failed || item.Status == "error";
               }
               if (!failed) return;
               auto* reset = new Btn(
                   QStringLiteral("Restablecer la red"),
                   [this] {
                       // The page does not reset anything itself; it passes the action word to the
                       // host.
                       if (host_.runAction) host_.runAction(QStringLiteral("netreset"));
                   },
                   BtnKind::Secondary, QStringLiteral("refresh-cw"), QStringLiteral("sm"));
               Column(auditPanel_)->addWidget(reset, 0, Qt::AlignLeft);
           });
}

}  // namespace kz::ui
