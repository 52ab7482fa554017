/*
 * Runs three blocking diagnostics on workers and paints their findings, singly or chained into one
 * scored verdict. Begin claims the page and disables the buttons; a part then does its work,
 * stores and paints the result, and calls the continuation it was given, which leads to the next
 * part or to End. A failing worker goes to Failed instead, which breaks the chain and releases the
 * page. The stored results are what the full run judges at its end. Worker callbacks test a weak
 * reference to alive_ before using the page, because the work can outlast it.
 */
#include "ui/pages/analysis/pc_analysis_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

#include "core/platform/clock.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/icons.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

namespace PR = PcAnalysisRules;

namespace {

// The layout belongs to the panel, so the raw pointer handed back through list is valid only while
// the panel lives.
QWidget* Panel(const char* name, QVBoxLayout** list) {
    auto* panel = new QWidget;
    panel->setObjectName(QString::fromLatin1(name));
    *list = new QVBoxLayout(panel);
    (*list)->setContentsMargins(0, 0, 0, 0);
    (*list)->setSpacing(8);
    return panel;
}

QWidget* FindingOf(const PR::Row& row, QWidget* right = nullptr) {
    QWidget* finding = U::Finding(row.Status, row.Title, row.Detail, right);
    // Keeps the level readable from the plain QWidget as a dynamic property.
    finding->setProperty("status", row.Status);
    return finding;
}

void Show(QVBoxLayout* list, QWidget* widget) {
    if (!list) return;
    U::ClearLayout(list);
    list->addWidget(widget);
}

}  // namespace

// The strip is made here rather than in Build, so Strip() has a widget to return before the view
// exists. It has no parent until Build places it.
PcAnalysisPage::PcAnalysisPage(PcAnalysisHost host) : host_(std::move(host)), strip_(new Progress) {}

// strip_ is a QPointer and reads null if a parent has already deleted the widget, which prevents a
// second delete.
PcAnalysisPage::~PcAnalysisPage() {
    // A strip never placed in the view is still ours.
    if (strip_ && !strip_->parent()) delete strip_.data();
}

// Any level other than "good" and "bad" gets the warning colour.
QColor PcAnalysisPage::LevelColor(const QString& level) {
    if (level == u"good") return Th::Good;
    if (level == u"bad") return Th::Bad;
    return Th::Warn;
}

// Creates the widgets the runs write to. Begin refuses to start until this has set logList_, so
// the parts can rely on their lists and on the gauge texts being there.
QWidget* PcAnalysisPage::Build() {
    ring_ = new Ring(140);
    ring_->setObjectName(QStringLiteral("healthRing"));
    ring_->Label = QStringLiteral("SALUD");
    // Until the first verdict a gauge at 0 would read as a failing PC.
    ring_->hide();
    headline_ = U::T(QStringLiteral("Pulsa «Análisis completo»."), 18, Th::Text, 700, true);
    headline_->setObjectName(QStringLiteral("healthHeadline"));
    sub_ = U::P(QStringLiteral("Tarda alrededor de un minuto."), 12.5);
    sub_->setObjectName(QStringLiteral("healthSubLine"));
    // Each button is tied to one of the page's run methods through a member pointer, and is also
    // kept in buttons_ so that Begin and End can switch them all together.
    auto button = [this](const char* text, BtnKind kind, const char* icon, void (PcAnalysisPage::*run)()) {
        auto* b = new Btn(
            QString::fromUtf8(text), [this, run] { (this->*run)(); }, kind, QString::fromLatin1(icon),
            QStringLiteral("md"));
        buttons_.push_back(b);
        return b;
    };
    QWidget* buttons = U::Row(8, {button("Análisis completo", BtnKind::Primary, "scan", &PcAnalysisPage::RunFull),
                                  button("Solo registros", BtnKind::Ghost, "file-text", &PcAnalysisPage::RunLogs),
                                  button("Solo microtirones", BtnKind::Ghost, "activity", &PcAnalysisPage::RunStutter),
                                  button("DPC por controlador", BtnKind::Ghost, "microchip", &PcAnalysisPage::RunDpc)});
    QWidget* texts = U::Col(10, {U::Eyebrow(QStringLiteral("Diagnóstico completo"), Th::Accent), headline_, sub_});
    static_cast<QVBoxLayout*>(texts->layout())->addStretch(1);  // at the top, beside the taller gauge
    // The buttons take the card's whole width under the gauge's row, so the
    // four stay on one line at the window's usual width.
    QWidget* hero = U::Card(U::Col(14, {U::Spread(texts, ring_), buttons}), true, 22, std::nullopt, 14);

    logPanel_ = Panel("analysisLogs", &logList_);
    stutterPanel_ = Panel("analysisStutter", &stutterList_);
    dpcPanel_ = Panel("analysisDpc", &dpcList_);
    auto card = [](const QString& heading, const QString& text, QWidget* panel) {
        std::vector<QWidget*> items{U::H3(heading)};
        // The log card passes no text and gets its heading and panel only.
        if (!text.isEmpty()) items.push_back(U::P(text, 12));
        items.push_back(panel);
        return U::Card(U::Col(10, items), false, 18, std::nullopt, 14);
    };
    return U::Col(16, {hero, strip_, card(QStringLiteral("Fallos registrados por Windows (14 días)"), {}, logPanel_),
                       card(QStringLiteral("Microtirones del sistema"),
                            QStringLiteral("Comprueba si algo del sistema provoca pequeños cortes mientras juegas."),
                            stutterPanel_),
                       card(QStringLiteral("DPC e ISR por controlador (ETW)"),
                            QStringLiteral("Encuentra el controlador que más tarda en responder. Necesita permisos de "
                                           "administrador."),
                            dpcPanel_)});
}

// ---- One run at a time

bool PcAnalysisPage::Begin() {
    // The flag is the real guard: the run methods are public and can be called while the buttons
    // are disabled. A null logList_ means the view has not been built.
    if (running_ || !logList_) return false;
    running_ = true;
    for (Btn* b : buttons_) b->setEnabled(false);
    return true;
}

// Each run that Begin accepted has to reach this, directly or through Failed; otherwise the
// buttons stay disabled and later runs are refused.
void PcAnalysisPage::End() {
    running_ = false;
    for (Btn* b : buttons_) b->setEnabled(true);
}

// The error callbacks don't call next, so a failure in the second part of a full run means no
// third part and no verdict. The strip is dismissed here for single and full runs alike.
void PcAnalysisPage::Failed() {
    if (strip_) strip_->Dismiss();
    End();
}

void PcAnalysisPage::RunLogs() {
    if (Begin()) Logs([this] { End(); });
}

void PcAnalysisPage::RunStutter() {
    // True means the part runs alone, so it moves and dismisses the strip itself.
    if (Begin()) Stutter(true, [this] { End(); });
}

void PcAnalysisPage::RunDpc() {
    if (Begin()) Dpc(true, [this] { End(); });
}

void PcAnalysisPage::RunFull() {
    // Each part starts inside the previous one's continuation, so they never overlap. The strip
    // advances in thirds, 0, 0.33 and 0.66, and the parts get false so that their own 0..1
    // progress doesn't make it jump.
    if (!Begin()) return;
    strip_->Set(0, QStringLiteral("Revisando los registros de Windows…"));
    Logs([this] {
        strip_->Set(0.33, QStringLiteral("Midiendo microtirones (10 s)…"));
        Stutter(false, [this] {
            strip_->Set(0.66, QStringLiteral("DPC por controlador (15 s)…"));
            Dpc(false, [this] {
                strip_->Dismiss();
                // The verdict is painted before End, so the buttons come back only once the result
                // is visible.
                Finish(PR::Judge(events_, stutter_, dpc_));
                End();
            });
        });
    });
}

void PcAnalysisPage::Finish(const PR::Verdict& verdict) {
    ring_->show();
    ring_->Color = LevelColor(verdict.Level);
    ring_->Value(verdict.Score);
    headline_->setText(verdict.Headline);
    sub_->setText(verdict.SubLine);
    // Score and time are copied into the worker's lambda, which therefore needs nothing from the
    // page and no alive check. The time is that of the verdict, not of the write.
    const int score = verdict.Score;
    const double when = Clock::UnixSeconds();
    // Counted before the record is saved, so a higher Verdicts() doesn't mean the state document
    // has it yet.
    ++verdicts_;
    U::Run(
        [score, when] {
            State::Update([&](JsonValue& doc) {
                JsonValue record = JsonValue::object();
                record["when"] = when;
                record["score"] = score;
                // Replaces the previous record, so only the latest verdict is kept under this key.
                doc[StateKeys::kLastHealth] = std::move(record);
            });
        },
        [] {});
}

// ---- The three parts

void PcAnalysisPage::Logs(Next next) {
    Show(logList_, U::P(QStringLiteral("Leyendo registros…"), 12));
    std::weak_ptr<int> alive = alive_;
    // The scan function is copied out of host_, so the worker never reads a page that may be
    // destroyed meanwhile.
    U::Run([scan = host_.scanLogs] { return scan(); },
           [this, alive, next](std::vector<HealthEvent> events) {
               // A destroyed page also means next must not run, because the continuations capture
               // this.
               if (alive.expired()) return;
               events_ = std::move(events);
               U::ClearLayout(logList_);
               if (events_.empty()) logList_->addWidget(FindingOf(PR::NoEvents()));
               for (const HealthEvent& e : events_) logList_->addWidget(FindingOf(PR::EventRow(e)));
               next();
           },
           [this, alive](const RunError& error) {
               if (!alive.expired()) Failed();
               // Reported even when the page is gone; only Failed needs the page alive.
               U::ReportError(error);
           });
}

namespace {

// A worker's progress fraction, posted to the interface thread.
std::function<void(double)> Posted(std::weak_ptr<int> alive, std::function<void(double)> show) {
    // The returned function runs on the worker and does nothing but post. The alive test sits
    // inside the posted call because the page can be destroyed between posting and running.
    return [alive, show = std::move(show)](double fraction) {
        U::Post([alive, show, fraction] {
            if (!alive.expired()) show(fraction);
        });
    };
}

}  // namespace

void PcAnalysisPage::Stutter(bool alone, Next next) {
    Show(stutterList_,
         U::P(QStringLiteral("Midiendo 10 segundos… deja el PC como cuando notas los tirones (o con el juego "
                             "abierto)."),
              12));
    std::weak_ptr<int> alive = alive_;
    QPointer<Progress> strip = strip_;
    auto progress = Posted(alive, [strip, alone](double f) {
        // In a full run the fraction is dropped here and RunFull's own steps remain on the strip.
        // The QPointer covers a strip deleted while the page object still exists.
        if (alone && strip) strip->Set(f, QStringLiteral("Midiendo microtirones…"));
    });
    U::Run([measure = host_.measureStutter, progress] { return measure(progress); },
           [this, alive, alone, next](StutterResult result) {
               if (alive.expired()) return;
               // Only a part that runs alone may dismiss the strip; in a full run it has to stay
               // for the next step.
               if (alone) strip_->Dismiss();
               stutter_ = std::move(result);
               U::ClearLayout(stutterList_);
               stutterList_->addWidget(FindingOf(PR::StutterRow(*stutter_)));
               for (const std::string& tip : stutter_->Tips) {
                   TextBlock* text = U::T(QString::fromStdString(tip), 12.5, Th::Text2, 400, true);
                   text->setObjectName(QStringLiteral("stutterTip"));
                   // The tip takes the card's width; the icon stays by its first line.
                   auto* row = new QWidget;
                   auto* line = new QHBoxLayout(row);
                   line->setContentsMargins(0, 0, 0, 0);
                   line->setSpacing(8);
                   line->addWidget(new Icon(QStringLiteral("chevron-right"), 13, QBrush(Th::Muted)), 0, Qt::AlignTop);
                   line->addWidget(text, 1);
                   stutterList_->addWidget(row);
               }
               next();
           },
           [this, alive](const RunError& error) {
               if (!alive.expired()) Failed();
               U::ReportError(error);
           });
}

void PcAnalysisPage::Dpc(bool alone, Next next) {
    U::ClearLayout(dpcList_);
    // Without elevation the trace is skipped but the part counts as done: next runs at once, so a
    // full run still reaches its verdict. dpc_ is left as it was, empty if no trace has finished
    // before.
    if (!host_.isElevated()) {
        // The click handler holds its own copy of requireAdmin and doesn't touch the page.
        auto* restart = new Btn(
            QStringLiteral("Reiniciar como administrador"),
            [ask = host_.requireAdmin] { ask(QStringLiteral("DPC por controlador"), {}); }, BtnKind::Secondary,
            QStringLiteral("shield-check"), QStringLiteral("sm"));
        restart->setObjectName(QStringLiteral("dpcRestart"));
        dpcList_->addWidget(FindingOf(PR::AdminRow(), restart));
        next();
        return;
    }
    dpcList_->addWidget(U::P(QStringLiteral("Rastreando 15 segundos…"), 12));
    std::weak_ptr<int> alive = alive_;
    QPointer<Progress> strip = strip_;
    auto progress = Posted(alive, [strip, alone](double f) {
        if (alone && strip) strip->Set(f, QStringLiteral("Rastreando DPC e ISR…"));
    });
    U::Run([trace = host_.traceDpc, progress] { return trace(progress); },
           [this, alive, alone, next](DpcReport report) {
               if (alive.expired()) return;
               if (alone) strip_->Dismiss();
               dpc_ = std::move(report);
               U::ClearLayout(dpcList_);
               const PR::DpcView view = PR::DpcRows(*dpc_);
               dpcList_->addWidget(FindingOf(view.Head));
               // A report carrying an Error is still a finished part, unlike a RunError: its head
               // row is shown without bars, next runs, and a full run passes the report to Judge.
               if (!dpc_->Error) {
                   auto* bars = new BarList;
                   bars->setObjectName(QStringLiteral("dpcBars"));
                   // The bars are drawn against the scale DpcRows returned with them, so lengths
                   // and values come from the same view.
                   bars->Max = view.Scale;
                   bars->RowHeight = 24;
                   std::vector<BarList::Row> rows;
                   for (const PR::Bar& bar : view.Bars) rows.push_back({bar.Label, bar.Value, bar.Text});
                   bars->SetRows(std::move(rows));
                   dpcList_->addWidget(bars);
               }
               next();
           },
           [this, alive](const RunError& error) {
               if (!alive.expired()) Failed();
               U::ReportError(error);
           });
}

}  // namespace kz::ui
