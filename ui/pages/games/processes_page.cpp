/*
 * Shows a periodically refreshed list of processes, each row with controls for its priority,
 * efficiency mode and end. Build creates the panel and starts a priming sample; OnShow then
 * refreshes and runs the timer until OnHide stops it. Each refresh goes through Sample, which
 * reads on a worker and hands the result to Paint, and Paint rebuilds every row. The row controls
 * send their system calls through Act, which also uses a worker and reports the outcome as a
 * toast. sampling_ keeps samples from overlapping, and context_ tells late continuations whether
 * the page still exists.
 */
#include "ui/pages/games/processes_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>
#include <utility>

#include "core/games/processes.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/pages/games/fitted_combo.h"
#include "ui/pages/games/games_rules.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Only empty entries get a default, so a caller can replace one action and keep the others. toast
// and confirm get none and are tested where they are used. context_ dies with the page, which
// turns each QPointer to it null.
ProcessesPage::ProcessesPage(MainWindowRules::PageEntry entry, ProcessesHost host)
    : entry_(std::move(entry)), host_(std::move(host)), context_(std::make_unique<QObject>()) {
    if (!host_.sampler) host_.sampler = std::make_shared<ProcessSampler>();
    if (!host_.setPriority)
        host_.setPriority = [](std::uint32_t pid, const std::string& label) {
            return Processes::SetPriority(pid, label);
        };
    if (!host_.setEfficiency)
        host_.setEfficiency = [](std::uint32_t pid, bool on) { return Processes::SetEfficiencyMode(pid, on); };
    if (!host_.end) host_.end = [](std::uint32_t pid) { return Processes::End(pid); };
}

ProcessesPage::~ProcessesPage() = default;

void ProcessesPage::Toast(const QString& message, const QString& kind) {
    if (host_.toast) host_.toast(message, kind);
}

QWidget* ProcessesPage::Build() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("processList"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Must be set before Sample starts, because Paint drops a listing when there is no panel.
    list_ = panel;
    // Stands in until the first Paint, or a failed first sample, clears the layout.
    TextBlock* reading = U::P(QStringLiteral("Leyendo los procesos…"), 12.5);
    reading->setObjectName(QStringLiteral("processesReading"));
    layout->addWidget(reading);
    // The first sample only primes the counters: every share in it is 0.
    Sample(kTop, kFirstGap, true);
    return U::Col(
        10, {U::P(QStringLiteral("Se actualiza cada 3 segundos mientras esta página está abierta."), 12, Th::Muted),
             panel});
}

void ProcessesPage::OnShow() {
    // Fills the list at once on a return visit instead of after a full interval. While the priming
    // sample is still running, this call is skipped.
    Refresh();
    // Created on the first show and reused later. As a child of context_ it is deleted together
    // with it, so the lambda's bare this cannot be called afterwards.
    if (!timer_) {
        timer_ = new QTimer(context_.get());
        timer_->setInterval(kInterval);
        timer_->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { Refresh(); });
    }
    // Starting a running timer restarts it, so the next tick comes a full interval after this
    // show.
    timer_->start();
}

void ProcessesPage::OnHide() {
    // Stops only further ticks: a sample already on the worker still finishes and paints. The
    // timer is null if the page was never shown.
    if (timer_) timer_->stop();
}

void ProcessesPage::Refresh() {
    if (!list_) return;
    // The gap counts only when priming, hence zero here.
    Sample(kTop, std::chrono::milliseconds::zero(), false);
}

void ProcessesPage::Sample(int top, std::chrono::milliseconds gap, bool prime) {
    // The sampler serves one caller at a time: a tick while it runs is skipped.
    if (sampling_) return;
    // Both handlers below must clear this flag; a path that left it set would make each later
    // refresh return early and freeze the list.
    sampling_ = true;
    QPointer<QObject> alive = context_.get();
    // The worker holds its own reference and never touches the page, so the sampler outlives a
    // page destroyed during the sleep or the reading.
    std::shared_ptr<ProcessSampler> sampler = host_.sampler;
    U::Run(
        [sampler, top, gap, prime] {
            // Shares are measured between two samples, so the first is thrown away and the second,
            // taken after the gap, is the one painted.
            if (prime) {
                (void)sampler->Sample(kPrimeTop);
                std::this_thread::sleep_for(gap);
            }
            return sampler->Sample(top);
        },
        [this, alive](const std::vector<ProcInfo>& processes) {
            // Tested before any member is touched, since this may already be gone.
            if (!alive) return;
            sampling_ = false;
            Paint(processes);
        },
        [this, alive](const RunError&) {
            if (!alive) return;
            sampling_ = false;
            // The last listing stays; only an empty list says why it is empty.
            if (list_ && shown_.empty()) {
                // Clearing first removes the reading text or an earlier failure notice, so
                // repeated failures do not stack labels.
                U::ClearLayout(list_->layout());
                TextBlock* failed = U::P(QStringLiteral("No se pudo leer la lista de procesos. Se vuelve a intentar "
                                                        "en unos segundos."),
                                         12.5, Th::Warn);
                failed->setObjectName(QStringLiteral("processesFailed"));
                list_->layout()->addWidget(failed);
            }
            // The runner logged it; the next tick tries again without a toast each time.
        });
}

void ProcessesPage::Paint(const std::vector<ProcInfo>& processes) {
    if (!list_) return;
    // Kept for the failure handler too: once a listing with processes has been shown, a failed
    // sample leaves it on screen.
    shown_ = processes;
    QLayout* layout = list_->layout();
    // Rows live only until the next paint. Their callbacks therefore carry the pid and name by
    // value and must not keep a reference to the ProcInfo or a plain pointer to a row widget.
    U::ClearLayout(layout);
    for (const ProcInfo& process : processes) layout->addWidget(Row(process));
    if (processes.empty()) layout->addWidget(U::P(QStringLiteral("No hay procesos que mostrar."), 12.5));
    ++paints_;
}

// The work runs off the page and returns the toast as (message, kind), so it must not touch
// widgets. The list is not refreshed here; a changed priority or an ended process shows with the
// next sample. actionsDone_ also counts work that returned an error message.
void ProcessesPage::Act(std::function<std::pair<QString, QString>()> work) {
    QPointer<QObject> alive = context_.get();
    U::Run(std::move(work), [this, alive](const std::pair<QString, QString>& toast) {
        if (!alive) return;
        Toast(toast.first, toast.second);
        ++actionsDone_;
    });
}

QWidget* ProcessesPage::Row(const ProcInfo& process) {
    const QString name = Q(process.Name);
    const auto pid = static_cast<std::uint32_t>(process.Pid);

    TextBlock* share = U::Mono(ProcessesRules::ShareText(process.Cpu), 12, ProcessesRules::ShareColor(process.Cpu));
    share->setObjectName(QStringLiteral("processShare"));
    TextBlock* memory = U::Mono(ProcessesRules::MemoryText(process.MemoryMb), 12, Th::Muted);
    memory->setObjectName(QStringLiteral("processMemory"));
    TextBlock* label = U::T(name, 13, Th::Text, 600);
    label->setObjectName(QStringLiteral("processName"));
    QWidget* badge =
        process.Critical ? U::Badge(QStringLiteral("Sistema"), Th::Text2, QStringLiteral("lock")) : nullptr;
    if (badge) badge->setObjectName(QStringLiteral("processSystem"));
    QWidget* left = U::Row(14, {share, memory, label, badge});

    U::ComboItems labels;
    // The label is both key and visible text, so the key read back on a change is the string
    // setPriority takes.
    for (const auto& entry : Processes::PriorityLabels) labels.emplace_back(Q(entry.Label), Q(entry.Label));
    QComboBox* priority = U::Combo(labels, Q(process.Priority), {}, 190);
    FitLabels(priority);
    priority->setObjectName(QStringLiteral("processPriority"));
    bool known = false;
    for (const auto& entry : Processes::PriorityLabels) known = known || entry.Label == process.Priority;
    if (!known) {
        // "Tiempo real" is none of the five: no entry is selected, the
        // process's own label stands in the box.
        const QSignalBlocker quiet(priority);
        priority->setPlaceholderText(Q(process.Priority));
        priority->setCurrentIndex(-1);
    }
    QPointer<QComboBox> guard = priority;
    // Connected after the initial selection, so filling the box does not itself send a priority
    // change. With the combo as context, the connection ends when the row is cleared.
    QObject::connect(priority, &QComboBox::currentIndexChanged, priority, [this, guard, pid, name](int) {
        if (!guard) return;
        const std::string chosen = U::ComboKey(guard).toStdString();
        if (chosen.empty()) return;
        // Copied out of host_ so that the worker's lambda does not need the page.
        auto set = host_.setPriority;
        Act([set, pid, name, chosen] {
            // A value here is the error text, shown as it comes; nothing returned means success.
            if (auto error = set(pid, chosen)) return std::make_pair(Q(*error), QStringLiteral("bad"));
            return std::make_pair(
                name + QStringLiteral(": prioridad ") + GamesRules::LowerLabel(chosen) + QLatin1Char('.'),
                QStringLiteral("ok"));
        });
    });

    auto* eco = new Btn(
        QString(),
        [this, pid, name] {
            auto set = host_.setEfficiency;
            Act([set, pid, name] {
                // The button only switches the mode on. A refusal is reported as "info" too, not
                // as an error.
                if (set(pid, true))
                    return std::make_pair(name + QStringLiteral(" en modo eficiencia."), QStringLiteral("info"));
                return std::make_pair(QStringLiteral("Windows no permitió el cambio."), QStringLiteral("info"));
            });
        },
        BtnKind::Ghost, QStringLiteral("leaf"), QStringLiteral("sm"), QStringLiteral("Modo eficiencia (EcoQoS)"));
    eco->setObjectName(QStringLiteral("processEco"));
    auto* end = new Btn(
        QString(),
        [this, pid, name] {
            // Without a confirmation dialog the button does nothing, so no process is ended
            // unasked.
            if (!host_.confirm) return;
            // The answer can arrive after this row was repainted or the page closed. The
            // continuation is bound to context_ and checks alive before it uses host_ or Act.
            QPointer<QObject> alive = context_.get();
            host_
                .confirm(QStringLiteral("Cerrar ") + name,
                         QStringLiteral("Los cambios sin guardar de ese programa se perderán."),
                         QStringLiteral("Cerrar"), true, QStringLiteral("Cancelar"))
                .then(context_.get(), [this, alive, pid, name](bool yes) {
                    if (!yes || !alive) return;
                    auto endProcess = host_.end;
                    Act([endProcess, pid, name] {
                        if (auto error = endProcess(pid)) return std::make_pair(Q(*error), QStringLiteral("bad"));
                        return std::make_pair(name + QStringLiteral(" cerrado."), QStringLiteral("ok"));
                    });
                });
        },
        BtnKind::Ghost, QStringLiteral("x"), QStringLiteral("sm"), QStringLiteral("Cerrar el proceso"));
    end->setObjectName(QStringLiteral("processEnd"));
    // A critical process keeps its row and figures, but all three controls are disabled. The casts
    // are needed because a braced list of different pointer types has no common type to deduce.
    for (QWidget* control : {static_cast<QWidget*>(priority), static_cast<QWidget*>(eco), static_cast<QWidget*>(end)})
        control->setEnabled(!process.Critical);

    // One line, every control centred on it.
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(left, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the controls at the right edge whatever the
    // length of the name.
    h->addStretch(1);
    for (QWidget* control : {static_cast<QWidget*>(priority), static_cast<QWidget*>(eco), static_cast<QWidget*>(end)})
        h->addWidget(control, 0, Qt::AlignVCenter);
    auto* row = new Border(line);
    // The pid makes the name distinct for each process, for example "process:1234", while the
    // controls inside share the same names in every row.
    row->setObjectName(QStringLiteral("process:") + QString::number(process.Pid));
    row->SetRadius(9);
    row->SetStroke(Th::Line, 1);
    row->SetFill(Th::WithAlpha(Th::Surface, 0.75));
    row->SetPadding(QMargins(12, 6, 12, 6));
    return row;
}

}  // namespace kz::ui
