/*
 * Builds the performance page and runs its two tools, the benchmark and the labelled measurement.
 * Each follows the same path: a button sets the busy flag, U::Run does the work from the host's
 * functions, and the completion callback frees the buttons and repaints from stored results. The
 * Paint methods never receive a result directly; they load everything again, so the work must have
 * saved its outcome first. Callbacks may outlive the page, which is why each one tests a weak
 * pointer to `alive_` before it touches a member or the strip.
 */
#include "ui/pages/performance/performance_page.h"

#include <QVBoxLayout>

#include "core/platform/culture.h"
#include "ui/btn.h"
#include "ui/pages/performance/performance_rules.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// Makes an empty holder with a margin-free column. The layout comes back through the pointer
// because the Paint methods refill it later; the holder has no parent until it is placed in a
// card.
QWidget* Column(QVBoxLayout** layout) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    *layout = column;
    return holder;
}

}  // namespace

// `toast` stays empty here, so the page tests it before each use and the owner may set it through
// Host().
PerformanceHost PerformanceHost::Machine() {
    PerformanceHost h;
    h.runBench = [](const Benchmark::Progress& progress) { return Benchmark::RunAll("", progress); };
    h.loadBench = [] { return Benchmark::Load(); };
    // Measuring and saving form one step, so the new measurement is already stored when
    // PaintMeasure reads the list again.
    h.collect = [](const std::string& label) { Measure::Save(Measure::Collect(label)); };
    h.loadMeasurements = [] { return Measure::Load(); };
    return h;
}

PerformancePage::PerformancePage(MainWindowRules::PageEntry entry, PerformanceHost host)
    : entry_(std::move(entry)), host_(std::move(host)) {}

// Running work holds only weak pointers to `alive_`. They expire when the member is destroyed just
// after this body, and late callbacks then return without touching the page.
PerformancePage::~PerformancePage() {
    *alive_ = false;
}

QWidget* PerformancePage::Build() {
    bench_ = new Btn(
        QStringLiteral("Ejecutar prueba"), [this] { RunBench(); }, BtnKind::Primary, QStringLiteral("play"),
        QStringLiteral("md"));
    bench_->setObjectName(QStringLiteral("benchRun"));
    before_ = new Btn(
        QStringLiteral("Medir «antes»"), [this] { Collect(QStringLiteral("antes")); }, BtnKind::Secondary,
        QStringLiteral("camera"), QStringLiteral("md"));
    after_ = new Btn(
        QStringLiteral("Medir «después»"), [this] { Collect(QStringLiteral("después")); }, BtnKind::Secondary,
        QStringLiteral("check"), QStringLiteral("md"));
    // The two holders stay in place for the page's life; only what their columns contain is
    // replaced on a repaint.
    benchHolder_ = Column(&benchColumn_);
    benchHolder_->setObjectName(QStringLiteral("benchColumn"));
    measureHolder_ = Column(&measureColumn_);
    measureHolder_->setObjectName(QStringLiteral("measureColumn"));
    auto heading = [](const QString& title, const QString& text) { return U::Col(4, {U::H3(title), U::P(text, 12)}); };
    QWidget* benchCard = U::Card(
        U::Col(10, {U::Spread(heading(QStringLiteral("Prueba de rendimiento"),
                                      QStringLiteral("Procesador, memoria y disco en unos 20 segundos. Cierra los "
                                                     "programas pesados antes.")),
                              bench_),
                    benchHolder_}),
        true, 20, std::nullopt, 14);
    QWidget* measureCard = U::Card(
        U::Col(10, {U::Spread(heading(QStringLiteral("Antes / después"),
                                      QStringLiteral("Mide antes de optimizar y otra vez después de reiniciar para "
                                                     "ver la diferencia.")),
                              U::Row(8, {before_, after_})),
                    measureHolder_}),
        false, 20, std::nullopt, 14);
    progress_ = new Progress;
    QWidget* body = U::Col(16, {benchCard, progress_, measureCard});
    // Painted at once, so earlier results show before anything is run. Both calls need the columns
    // created above and would do nothing without them.
    PaintBench();
    PaintMeasure();
    return body;
}

// The flag also protects RunBench and Collect when they are called directly rather than through a
// button. The buttons are null until Build has run, hence the test.
void PerformancePage::SetBusy(bool busy) {
    busy_ = busy;
    for (Btn* b : {bench_, before_, after_})
        if (b) b->setEnabled(!busy);
}

// Runs the benchmark off the interface and feeds its progress to the strip. Needs Build to have
// run, since the strip is used without a test.
void PerformancePage::RunBench() {
    if (busy_ || !host_.runBench) return;
    SetBusy(true);
    progress_->Set(0, QStringLiteral("Preparando…"));
    std::weak_ptr<bool> alive = alive_;
    // Copied so that the work does not reach through `this`, which may be gone before it ends.
    auto run = host_.runBench;
    Progress* strip = progress_;
    U::Run(
        [run, alive, strip] {
            return run([alive, strip](const std::string& step, double fraction) {
                const QString text = QString::fromStdString(step);
                // Progress arrives on the worker, so the widget update is posted instead of made
                // here. The page can disappear between the posting and the call, so the check
                // belongs inside the posted function.
                U::Post([alive, strip, text, fraction] {
                    if (!alive.expired()) strip->Set(fraction, text);
                });
            });
        },
        [this, alive](Benchmark::RunOutcome outcome) {
            if (alive.expired()) return;
            // Done before the outcome is looked at, so that a failed phase gives the buttons back
            // as well.
            SetBusy(false);
            if (!outcome.Result) {
                // A failed phase: its message, the strip left as it was.
                if (host_.toast) host_.toast(QString::fromStdString(outcome.Error), QStringLiteral("bad"));
                return;
            }
            progress_->Dismiss();
            PaintBench();
            if (host_.toast) host_.toast(QStringLiteral("Prueba terminada."), QStringLiteral("ok"));
        },
        [this, alive](const RunError& error) {
            // Reached when the work ends with an error instead of an outcome. The same order
            // applies: check the page, free the buttons, then report.
            if (alive.expired()) return;
            SetBusy(false);
            U::ReportError(error);
        });
}

// Rebuilds the whole column from the stored results. Before Build there is no column, and the call
// does nothing.
void PerformancePage::PaintBench() {
    if (!benchColumn_) return;
    U::ClearLayout(benchColumn_);
    const std::vector<BenchResult> results = host_.loadBench ? host_.loadBench() : std::vector<BenchResult>{};
    if (results.empty()) {
        benchColumn_->addWidget(U::P(QStringLiteral("Todavía no hay pruebas."), 12.5));
        return;
    }
    // The list is read as oldest first: the last entry is shown and the first is the baseline. A
    // lone result would be compared with itself, so it gets no changes and its tiles stay without
    // a percentage.
    const BenchResult& latest = results.back();
    const std::map<std::string, double> changes =
        results.size() >= 2 ? Benchmark::Compare(results.front(), latest) : std::map<std::string, double>{};
    std::vector<QWidget*> tiles;
    for (const PerformanceRules::BenchTile& tile : PerformanceRules::BenchTiles(latest, changes, Culture::Current())) {
        QWidget* change = U::T(tile.change, 11, Th::Muted, 400);
        change->setObjectName(QStringLiteral("benchChange"));
        TextBlock* value = U::T(tile.value, 20, Th::Text, 700);
        value->setObjectName(QStringLiteral("benchValue"));
        // A long caption wraps in a narrow tile rather than losing its end.
        TextBlock* caption = U::Eyebrow(tile.caption);
        caption->setWordWrap(true);
        tiles.push_back(U::Card(U::Col(2, {caption, value, change}), false, 14, std::nullopt, 14));
    }
    benchColumn_->addWidget(U::Columns(3, 12, tiles));
    for (const std::string& note : latest.Notes)
        benchColumn_->addWidget(U::P(QStringLiteral("• ") + QString::fromStdString(note), 11.5));
    TextBlock* footer = U::T(PerformanceRules::BenchFooter(results.size(), latest), 11, std::nullopt, 400);
    footer->setObjectName(QStringLiteral("benchFooter"));
    benchColumn_->addWidget(footer);
}

// Shares the busy flag with the benchmark, so the two never load the machine at the same time and
// spoil each other's figures.
void PerformancePage::Collect(const QString& label) {
    if (busy_ || !host_.collect) return;
    SetBusy(true);
    // The measurement reports no steps of its own, so the strip stands at a fixed fraction until
    // it ends.
    progress_->Set(0.3, QStringLiteral("Midiendo «") + label + QStringLiteral("»…"));
    std::weak_ptr<bool> alive = alive_;
    auto collect = host_.collect;
    const std::string text = label.toStdString();
    U::Run([collect, text] { collect(text); },
           [this, alive, label] {
               if (alive.expired()) return;
               SetBusy(false);
               progress_->Dismiss();
               PaintMeasure();
               if (host_.toast)
                   host_.toast(QStringLiteral("Foto «") + label + QStringLiteral("» guardada."), QStringLiteral("ok"));
           },
           [this, alive](const RunError& error) {
               if (alive.expired()) return;
               SetBusy(false);
               U::ReportError(error);
           });
}

// Shows the newest pair row by row. When no pair can be formed, the text depends on how many
// measurements exist, so the user learns whether to start or to complete one.
void PerformancePage::PaintMeasure() {
    if (!measureColumn_) return;
    U::ClearLayout(measureColumn_);
    const std::vector<JsonValue> stored = host_.loadMeasurements ? host_.loadMeasurements() : std::vector<JsonValue>{};
    const auto pair = Measure::LatestPair(stored);
    if (!pair) {
        measureColumn_->addWidget(U::P(PerformanceRules::MissingPairText(stored.size()), 12.5));
        return;
    }
    for (const Measure::ComparisonRow& row : Measure::Compare(pair->first, pair->second)) {
        const PerformanceRules::MeasureRow shown = PerformanceRules::RowOf(row, Culture::Current());
        TextBlock* line = U::Mono(shown.line, 12.5, shown.colour);
        line->setObjectName(QStringLiteral("measureLine"));
        measureColumn_->addWidget(U::Spread(U::T(shown.label, 13, Th::Text2, 400), line));
    }
    // Only the second measurement's notes are shown. The end iterator stands for "no notes" both
    // when the value is not an object and when the key is absent, so one test below covers both.
    const auto notes = pair->second.is_object() ? pair->second.find("notes") : pair->second.end();
    if (notes != pair->second.end() && notes->is_array())
        for (const JsonValue& note : *notes)
            measureColumn_->addWidget(
                U::P(QStringLiteral("• ") + QString::fromStdString(note.is_string() ? note.get<std::string>() : ""),
                     11.5, Th::Muted));
}

}  // namespace kz::ui
