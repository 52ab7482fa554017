/*
 * Schedules, removes or runs at once the unattended maintenance, and shows the task's state and
 * its latest runs. Schedule and Remove hand their work to ChangeTask while RunNow starts its own;
 * all of them refuse to start while running_ is set, and call Refresh once the work has returned
 * an answer. Refresh asks for the status on a worker and repaints the history straight away. The
 * continuations test a QPointer to context_, which turns null with the page, before they touch any
 * member.
 */
#include "ui/pages/tools/automation_page.h"

#include <QObject>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/platform/culture.h"
#include "core/tools/cleaner.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The panel carries its own layout from the start, since PaintStatus and PaintHistory clear and
// refill it through layout(). A fractional spacing is cut to whole pixels.
QWidget* Column(double spacing, const QString& name) {
    auto* panel = new QWidget;
    panel->setObjectName(name);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(spacing));
    return panel;
}

}  // namespace

// Both panels exist before the view does, so the accessors and the paint methods can use them at
// once; Build only places them.
AutomationPage::AutomationPage(AutomationHost host)
    : host_(std::move(host)),
      statusPanel_(Column(6, QStringLiteral("automationStatus"))),
      historyList_(Column(4, QStringLiteral("automationHistory"))),
      context_(std::make_unique<QObject>()) {}

AutomationPage::~AutomationPage() {
    // Controls never placed in a view are still ours.
    if (statusPanel_ && !statusPanel_->parent()) delete statusPanel_.data();
    if (historyList_ && !historyList_->parent()) delete historyList_.data();
}

AutomationPage::StatusLine AutomationPage::StatusOf(const TaskStatus& s) {
    // Without a task the other fields are not read, so they may be empty.
    if (!s.Exists)
        return {QStringLiteral("info"), QStringLiteral("Sin mantenimiento programado"),
                QStringLiteral("Elige la frecuencia y pulsa «Programar».")};
    return {QStringLiteral("ok"), QStringLiteral("Programado · ") + Q(s.Schedule),
            QStringLiteral("Próxima: ") + Q(s.NextRun) + QStringLiteral(" · Última: ") + Q(s.LastRun) +
                QStringLiteral(" · Resultado: ") + Q(s.LastResult)};
}

std::vector<AutomationPage::RunRow> AutomationPage::RunRows(const std::vector<JsonValue>& history) {
    std::vector<RunRow> rows;
    // The history comes oldest first, so walking it backwards puts the newest run on top. Of 14
    // runs, the 14th down to the 5th are shown; a shorter history is shown whole, and an empty one
    // gives no rows, which PaintHistory turns into its own line.
    for (auto it = history.rbegin(); it != history.rend() && rows.size() < kShownRuns; ++it) {
        const JsonValue& entry = *it;
        QString when = Q(Json::Str(entry, "when"));
        when.replace(QLatin1Char('T'), QLatin1Char(' '));
        const double freed = Json::Num(entry, "freed_bytes", 0);
        const double skipped = Json::Num(entry, "skipped", 0);
        rows.push_back({when, Q(Cleaner::HumanSize(freed)) + QStringLiteral(" · ") +
                                  Q(Culture::Current().Format(skipped, "0")) + QStringLiteral(" en uso")});
    }
    return rows;
}

QString AutomationPage::RunToast(const JsonValue& entry) {
    return QStringLiteral("Mantenimiento: ") + Q(Cleaner::HumanSize(Json::Num(entry, "freed_bytes", 0))) +
           QStringLiteral(" liberados.");
}

std::string AutomationPage::TimeOf(const QString& typed) {
    // Only an empty box gives the default; any other text goes on as typed, so 9:30 stays 9:30
    // with no zero put in front.
    return typed.isEmpty() ? std::string("12:00") : typed.toStdString();
}

void AutomationPage::Toast(const QString& message, const QString& kind) {
    // A host without a toast function is allowed; the message is then dropped.
    if (host_.toast) host_.toast(message, kind);
}

QWidget* AutomationPage::Build() {
    U::ComboItems frequencies;
    for (const auto& [key, label] : Scheduler::Frequencies()) frequencies.emplace_back(Q(key), Q(label));
    // Each item pairs a key with its label. WEEKLY is the key chosen at the start, and Schedule
    // later reads the key, not the label, back through U::ComboKey.
    frequency_ = U::Combo(frequencies, QStringLiteral("WEEKLY"), {}, 180);
    frequency_->setObjectName(QStringLiteral("automationFrequency"));
    time_ = new QLineEdit(QStringLiteral("12:00"));
    time_->setObjectName(QStringLiteral("automationTime"));
    time_->setFixedWidth(80);
    time_->setFont(Th::Font(Th::Sans, 12.5));
    schedule_ = new Btn(
        QStringLiteral("Programar"), [this] { Schedule(); }, BtnKind::Primary, QStringLiteral("calendar-clock"),
        QStringLiteral("md"));
    remove_ = new Btn(
        QStringLiteral("Quitar"), [this] { Remove(); }, BtnKind::Ghost, QStringLiteral("trash-2"),
        QStringLiteral("md"));
    runNow_ = new Btn(
        QStringLiteral("Ejecutar ahora"), [this] { RunNow(); }, BtnKind::Secondary, QStringLiteral("play"),
        QStringLiteral("md"));
    QWidget* controls = U::Row(8, {frequency_.data(), U::T(QStringLiteral("a las"), 12.5, Th::Text2, 400), time_.data(),
                                   schedule_.data(), remove_.data(), runNow_.data()});
    QWidget* card = U::Card(U::Col(12, {controls, statusPanel_.data()}), true, 20, std::nullopt, 14);
    QWidget* body = U::Col(14, {card, U::H2(QStringLiteral("Últimas ejecuciones")), historyList_.data()});
    // Until the first query answers, the card says what it is waiting for.
    statusPanel_->layout()->addWidget(U::P(QStringLiteral("Consultando la tarea programada…"), 12.5, Th::Muted));
    // Comes after the waiting line is in place, because PaintStatus clears the panel and so
    // replaces that line with the answer.
    Refresh();
    return body;
}

// The flag and the buttons change together. The flag is what stops a handler called directly
// rather than by its button, and the null checks cover a page whose view is not built or is gone.
void AutomationPage::SetRunning(bool running) {
    running_ = running;
    for (Btn* b : {schedule_.data(), remove_.data(), runNow_.data()})
        if (b) b->setEnabled(!running);
}

void AutomationPage::Schedule() {
    // The boxes are null until Build has run, so there is nothing to schedule from before that.
    if (running_ || !frequency_ || !time_) return;
    // Frequency and time are read here, on the interface thread, because the worker must not touch
    // widgets; it gets copies of them and of the create function.
    const std::string frequency = U::ComboKey(frequency_).toStdString();
    const std::string time = TimeOf(time_->text());
    auto create = host_.work.create;
    // The weekday is SUN whatever the frequency, as the page has no box to choose it.
    ChangeTask([create, frequency, time] { return create(frequency, time, "SUN"); },
               QStringLiteral("Mantenimiento programado."));
}

void AutomationPage::Remove() {
    if (running_) return;
    ChangeTask(host_.work.remove, QStringLiteral("Tarea eliminada."));
}

// The task is created or deleted on a worker (schtasks can take a while), the
// buttons held until it answers: the tool's error line, or `done`.
void AutomationPage::ChangeTask(std::function<std::optional<std::string>()> change, const QString& done) {
    QPointer<QObject> alive = context_.get();
    SetRunning(true);
    // Failures come back in two ways. An error text returned by the change is toasted and the
    // status is asked for again; a RunError goes to U::ReportError and leaves the status line as
    // it was.
    U::Run(
        std::move(change),
        [this, alive, done](const std::optional<std::string>& error) {
            if (!alive) return;
            SetRunning(false);
            if (error)
                Toast(Q(*error), QStringLiteral("bad"));
            else
                Toast(done, QStringLiteral("ok"));
            Refresh();
        },
        [this, alive](const RunError& error) {
            if (alive) SetRunning(false);
            U::ReportError(error);
        });
}

// The entry the run returns feeds only the toast. The list is read anew from work.history by
// Refresh, so the run shows there once it has been recorded.
void AutomationPage::RunNow() {
    if (running_) return;
    QPointer<QObject> alive = context_.get();
    SetRunning(true);
    U::Run(
        host_.work.run,
        [this, alive](const JsonValue& entry) {
            if (!alive) return;
            SetRunning(false);
            Toast(RunToast(entry), QStringLiteral("ok"));
            Refresh();
        },
        [this, alive](const RunError& error) {
            if (alive) SetRunning(false);
            U::ReportError(error);
        });
}

void AutomationPage::Refresh() {
    if (!statusPanel_ || !historyList_) return;
    // Each query keeps its number. If query 1 is slow and an action starts query 2, the answer to
    // 1 no longer equals statusAsked_ and is dropped, so an old status cannot paint over a newer
    // one. The failure path follows the same rule.
    const int ticket = ++statusAsked_;
    QPointer<QObject> alive = context_.get();
    U::Run(
        host_.work.status,
        [this, alive, ticket](const TaskStatus& status) {
            if (alive && ticket == statusAsked_) PaintStatus(StatusOf(status));
        },
        // A query that fails reads as no task.
        [this, alive, ticket](const RunError&) {
            if (alive && ticket == statusAsked_) PaintStatus(StatusOf(TaskStatus{}));
        });
    PaintHistory();
}

void AutomationPage::PaintStatus(const StatusLine& line) {
    if (!statusPanel_) return;
    U::ClearLayout(statusPanel_->layout());
    statusPanel_->layout()->addWidget(U::Finding(line.kind, line.title, line.detail));
    // Counts painted answers only: the waiting line from Build does not pass through here, and
    // neither do dropped queries.
    ++statusPainted_;
}

void AutomationPage::PaintHistory() {
    if (!historyList_) return;
    U::ClearLayout(historyList_->layout());
    // An unset history reads as no runs; calling an empty std::function would throw.
    const std::vector<RunRow> rows = RunRows(host_.work.history ? host_.work.history() : std::vector<JsonValue>{});
    if (rows.empty()) {
        TextBlock* none = U::P(QStringLiteral("Todavía no se ha ejecutado ningún mantenimiento."), 12.5, Th::Muted);
        none->setObjectName(QStringLiteral("runNone"));
        historyList_->layout()->addWidget(none);
        return;
    }
    for (const RunRow& row : rows) {
        TextBlock* when = U::T(row.when, 12.5, Th::Text2, 400);
        when->setObjectName(QStringLiteral("runWhen"));
        TextBlock* figures = U::Mono(row.figures, 12);
        figures->setObjectName(QStringLiteral("runFigures"));
        historyList_->layout()->addWidget(U::Spread(when, figures));
    }
}

}  // namespace kz::ui
