/*
 * Lets several callers share one problem scan. Get answers at once from a recent result, or queues
 * the callback and starts a scan if none is running; the scan ends in Finished, which stores the
 * result, or in Failed, which makes up a substitute, and both empty the queue through Serve. All
 * of this rests on one static state used without locks, hence the single-thread rule. Action
 * separately turns an item's target into a button that opens a page or something outside the
 * program.
 */
#include "ui/pages/analysis/doctor_scan.h"

#include <QPointer>

#include <optional>
#include <utility>
#include <vector>

#include "core/platform/clock.h"
#include "core/platform/shell.h"
#include "ui/btn.h"
#include "ui/main_window.h"

namespace kz::ui {
namespace {

constexpr std::string_view kPagePrefix = "korvane:";

// Touched on the interface thread only.
struct ScanState {
    std::optional<Doctor::Result> cached;
    // Means something only while cached holds a result.
    Clock::MonoTime storedAt{};
    std::vector<DoctorScan::Callback> waiting;
    bool running = false;
    DoctorScan::Runner runner;
    DoctorScan::Opener opener;
};

ScanState& State() {
    static ScanState state;
    return state;
}

// Exceptions are caught one callback at a time, so a caller that throws does not keep those behind
// it from getting their answer.
void Serve(std::vector<DoctorScan::Callback> callbacks, const Doctor::Result& result) {
    for (const auto& callback : callbacks) {
        try {
            callback(result);
        } catch (const std::exception& e) {
            U::ReportException(e);
        } catch (...) {
            U::ReportError(RunError{"Exception", "Error desconocido.", std::current_exception()});
        }
    }
}

void Finished(Doctor::Result result) {
    ScanState& s = State();
    // Cleared before the callbacks are served: one that asks for a forced scan must be able to
    // start it, not queue behind a scan that has already ended.
    s.running = false;
    s.cached = std::move(result);
    s.storedAt = Clock::Monotonic();
    // A callback may ask again: the list is emptied before anyone is served.
    Serve(std::exchange(s.waiting, {}), *s.cached);
}

// An earlier cached result and its time are left as they were, so unforced calls can still get it
// until it expires.
void Failed(const RunError& error) {
    ScanState& s = State();
    s.running = false;
    const Doctor::Result failure{
        {DoctorItem{"Sistema", "info", "No se pudo completar el análisis", error.message, std::nullopt, std::nullopt}},
        {}};
    Serve(std::exchange(s.waiting, {}), failure);
}

void Start() {
    ScanState& s = State();
    // Set before the runner is called, as a runner may finish inside the call. Setting it
    // afterwards would leave it true with no scan under way.
    s.running = true;
    std::function<Doctor::Result()> scan = [] { return Doctor::Scan(); };
    if (s.runner) {
        s.runner(std::move(scan), &Finished, &Failed);
        return;
    }
    U::Run(
        std::move(scan), [](Doctor::Result result) { Finished(std::move(result)); }, &Failed);
}

void OpenOutside(const std::string& target) {
    const DoctorScan::Opener& opener = State().opener;
    if (opener)
        opener(target);
    else
        Shell::Open(target);
}

}  // namespace

void DoctorScan::Get(Callback callback, bool force) {
    ScanState& s = State();
    // A result 599 seconds old is reused; at 600 a new scan is needed.
    if (!force && s.cached && Clock::Monotonic() - s.storedAt < kReuse) {
        Serve({std::move(callback)}, *s.cached);
        return;
    }
    // Queued before Start, so that even a scan that finishes immediately finds its caller waiting.
    s.waiting.push_back(std::move(callback));
    if (s.running) return;
    Start();
}

Btn* DoctorScan::Action(MainWindow& window, const DoctorItem& item) {
    if (!item.ActionLabel || item.ActionLabel->empty() || !item.ActionUri || item.ActionUri->empty()) return nullptr;
    const std::string uri = *item.ActionUri;
    const bool page = uri.starts_with(kPagePrefix);
    // Only the scan's own constant targets reach the shell.
    if (!page && !Doctor::IsOutsideTarget(uri)) return nullptr;
    // The button can outlive both arguments of this call, so the click holds its own copy of the
    // target and a pointer that turns null when the window goes.
    QPointer<MainWindow> target(&window);
    auto open = [target, uri, page] {
        if (!page) {
            OpenOutside(uri);
        } else if (target) {
            // Cuts the prefix off: "korvane:drivers" navigates to "drivers".
            target->Navigate(QString::fromStdString(uri.substr(kPagePrefix.size())));
        }
    };
    return new Btn(QString::fromStdString(*item.ActionLabel), std::move(open), BtnKind::Secondary,
                   QStringLiteral("chevron-right"), QStringLiteral("sm"));
}

DoctorScan::Runner DoctorScan::SetRunnerForTests(Runner runner) {
    return std::exchange(State().runner, std::move(runner));
}

DoctorScan::Opener DoctorScan::SetOpenerForTests(Opener opener) {
    return std::exchange(State().opener, std::move(opener));
}

// The runner and opener set by a test stay in place.
void DoctorScan::ForgetForTests() {
    ScanState& s = State();
    s.cached.reset();
    s.waiting.clear();
    s.running = false;
}

}  // namespace kz::ui
