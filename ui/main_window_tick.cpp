// The main window's background tick: the periodic jobs on the pool, their
// continuations on the interface thread, the live state and the inspector.
#include <QGuiApplication>
#include <QLayout>
#include <QSessionManager>
#include <QTimer>

#include "core/analysis/live_sampler.h"
#include "core/base/error_types.h"
#include "core/engine/modes.h"
#include "core/storage/app_prefs.h"
#include "core/storage/log.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/live_rules.h"
#include "ui/main_window.h"
#include "ui/overlay_window.h"
#include "ui/page.h"
#include "ui/release_filter.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/toasts.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// Clears a job's flag however its continuation ends.
class ClearOnExit {
public:
    // Keeps a reference, so the flag must outlive the guard. Continuations create it only after
    // checking that the window still exists, because the flag is one of the window's members.
    explicit ClearOnExit(bool& flag) : flag_(flag) {}
    ~ClearOnExit() { flag_ = false; }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    bool& flag_;
};

// A continuation's own error never reaches Qt's event loop: one log line.
template <class F>
void Guarded(const char* prefix, F&& step) {
    // Only the error's type name is logged, not its message. Something thrown that is not a
    // std::exception is logged as "Exception".
    try {
        step();
    } catch (const std::exception& e) {
        Log::Write(std::string(prefix) + ErrorTypeName(e));
    } catch (...) {
        Log::Write(std::string(prefix) + "Exception");
    }
}

// Asks for the preferences on each call and keeps nothing here, so callers in the tick work with
// the current value rather than one read at start.
bool Pref(const char* key, bool def) {
    return Json::Bool(::kz::App::Prefs(), key, def);
}

}  // namespace

// Starts the periodic work and hooks up the events from outside the window. The timer first fires
// after a full interval, so the mode's run-time settings are applied here directly instead of
// waiting for a tick.
void MainWindow::StartBackground() {
    tick_ = new QTimer(this);
    tick_->setInterval(tickMs_);
    connect(tick_, &QTimer::timeout, this, [this] { Tick(); });
    tick_->start();
    if (services_.startPresence) Presence = services_.startPresence(Pref("discord_presence", true));
    ApplyModeRuntime();
    // Passing the window as context drops the call if the window is destroyed within the three
    // seconds.
    QTimer::singleShot(3000, this, [this] { CheckUpdates(); });
    if (services_.registerHotKey) {
        // The registered action is held outside the window and may outlive it, hence the guarded
        // pointer instead of a plain one.
        QPointer<MainWindow> self(this);
        // The fields are letter, Alt, Control and Shift, so this is Ctrl+Shift+O.
        services_.registerHotKey(HotKeyGesture{'O', false, true, true}, [self] {
            if (self) self->ToggleOverlay();
        });
    }
    // Every exit path (closing, a restart, an elevated copy) restores first.
    ShutdownSteps.Subscribe([this] { RunRestoreSteps(); });
    // Qt emits this when the session manager asks applications to save their state, as at log-off,
    // which need not begin with the window being closed.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { OnSessionEnd(); });
}

// Runs on the interface thread and only starts work; the results come back in the continuations.
// Each busy flag lets one job of its kind run at a time. A planned job whose predecessor is still
// running is skipped, not queued: if a ping is still out when the next one is due, that turn is
// lost and the following planned tick tries again.
void MainWindow::Tick() {
    if (shutDown_) return;
    // Counts skipped turns too, so a slow job does not shift the schedule that PlanTick derives
    // from the count.
    TickCount += 1;
    const int count = TickCount;
    const LiveRules::TickPlan plan =
        LiveRules::PlanTick(count, Pref("game_watcher_enabled", true), Pref("alerts", true));
    if (plan.sample && !SampleBusy && services_.sample) StartSample();
    if (plan.ping && !PingBusy && services_.ping) StartPing();
    if (plan.watcher && !WatcherBusy && Watcher.tick) StartWatcher();
    if (plan.alerts && !AlertsBusy && services_.alerts) StartAlerts();
    if (plan.modeAndPresence) {
        ApplyModeRuntime();
        UpdatePresence();
    }
    // Checked on every tick, outside the plan. The flag keeps an expired try-out from being rolled
    // back a second time while its first rollback is still running.
    if (!TrialBusy && services_.expiredTrialId) {
        if (const std::optional<std::string> expired = services_.expiredTrialId()) StartTrialRollback(*expired);
    }
}

// The pattern shared by the jobs here: set the flag, copy the service for the pool, and touch the
// window only in the continuation through a guarded pointer. The worker must not use the window,
// which may be gone before it ends.
void MainWindow::StartSample() {
    SampleBusy = true;
    QPointer<MainWindow> self(this);
    auto sample = services_.sample;
    U::Run([sample] { return sample(); },
           [self](LiveSample reading) {
               if (!self) return;
               // Declared before the guarded step, so the flag falls only after the reading has
               // been stored, shown and passed on.
               ClearOnExit clear(self->SampleBusy);
               Guarded("Monitor: ", [&] {
                   // The last reading and the history share one immutable object instead of
                   // holding two copies.
                   auto shared = std::make_shared<const LiveSample>(std::move(reading));
                   self->LastSample = shared;
                   // The newest reading sits at the back and the oldest leaves at the front.
                   // Storing comes before showing and raising, so subscribers already find this
                   // reading in LastSample and Samples.
                   self->Samples.push_back(shared);
                   while (self->Samples.size() > LiveRules::kSampleHistory) self->Samples.pop_front();
                   self->ShowSample(*shared);
                   self->Sampled.Raise(*shared);
               });
           },
           [self](const RunError& error) {
               Log::Write("Monitor: " + error.typeName);
               // No guard exists on this path, so the flag is cleared by hand; left set, it would
               // stop sampling for good.
               if (self) self->SampleBusy = false;
           });
}

void MainWindow::StartPing() {
    PingBusy = true;
    QPointer<MainWindow> self(this);
    auto ping = services_.ping;
    U::Run([ping] { return ping(); },
           [self](LatencyResult result) {
               if (!self) return;
               ClearOnExit clear(self->PingBusy);
               // Stored even when there is no label to show it.
               self->PingAvg = result.Avg();
               if (self->PingText) self->PingText->setText(LiveRules::PingText(result, Culture::Current()));
           },
           [self](const RunError& error) {
               Log::Write("Ping en vivo: " + error.typeName);
               if (self) self->PingBusy = false;
           });
}

// Has no error continuation because the worker catches everything itself and then returns an empty
// list. The normal continuation therefore also runs after a failed pass and clears the flag.
void MainWindow::StartWatcher() {
    WatcherBusy = true;
    QPointer<MainWindow> self(this);
    auto tick = Watcher.tick;
    auto profiles = services_.loadProfiles;
    auto templ = services_.watcherTemplate;
    // Read here on the interface thread and handed over by value. When it is false, the pass gets
    // no template, even if the service could give one.
    const bool boost = Pref("auto_game_boost", true);
    U::Run(
        [tick, profiles, templ, boost] {
            try {
                std::optional<GameProfile> modeTemplate;
                if (boost && templ) modeTemplate = templ();
                return tick(profiles ? profiles() : std::vector<GameProfile>{}, modeTemplate);
            } catch (const std::exception& e) {
                Log::Write("Vigilancia de juegos: " + ErrorTypeName(e));
            } catch (...) {
                Log::Write("Vigilancia de juegos: Exception");
            }
            return std::vector<std::string>{};
        },
        [self](std::vector<std::string> messages) {
            if (!self) return;
            ClearOnExit clear(self->WatcherBusy);
            Guarded("Vigilancia de juegos: ", [&] {
                for (const auto& message : messages)
                    self->Toast(QString::fromStdString(message), QStringLiteral("info"));
                // The overlay opens only after a pass that had something to report while a session
                // runs. A quiet pass leaves it alone, so one the user has hidden is not brought
                // back at every tick.
                if (!messages.empty() && self->Watcher.hasSessions && self->Watcher.hasSessions() &&
                    Pref("overlay_auto", false))
                    self->ShowOverlay(true);
            });
        });
}

void MainWindow::StartAlerts() {
    AlertsBusy = true;
    QPointer<MainWindow> self(this);
    auto alerts = services_.alerts;
    // The job gets its own copy, since the member may be replaced while the job runs. The type
    // needs its qualifier because the member of the same name hides it inside the class.
    std::optional<kz::Snapshot> snapshot = Snapshot;
    U::Run([alerts, snapshot] { return alerts(snapshot); },
           [self](std::vector<Alert> raised) {
               if (!self) return;
               ClearOnExit clear(self->AlertsBusy);
               Guarded("Avisos: ", [&] {
                   for (const Alert& alert : raised) self->ShowAlert(alert);
               });
           },
           [self](const RunError& error) {
               Log::Write("Avisos: " + error.typeName);
               if (self) self->AlertsBusy = false;
           });
}

void MainWindow::ShowAlert(const Alert& alert) {
    const QString message =
        QString::fromStdString(alert.Title) + QStringLiteral(": ") + QString::fromStdString(alert.Detail);
    std::optional<ToastAction> button;
    // An alert without an action id is shown as a plain message with no button.
    if (!alert.Action.empty()) {
        // The button may be pressed long after this method has returned, so it must check again
        // that the window exists.
        QPointer<MainWindow> self(this);
        const QString action = QString::fromStdString(alert.Action);
        button = ToastAction{QString::fromStdString(alert.ActionLabel), [self, action] {
                                 if (!self) return;
                                 // "Liberar RAM" frees memory; it never stops a turbo that runs.
                                 if (action == QStringLiteral("turbo"))
                                     self->FreeMemory();
                                 else
                                     self->RunAction(action);
                             }};
    }
    Toasts()->Toast(message, QString::fromStdString(alert.Level), std::move(button));
    PlaceOverlays();
}

// Undoes an expired try-out on the pool, then reports how many results really changed something:
// of five results with three changed, the text is made for 3. Success and failure both go through
// SetTrialBusy, or the steps queued by WhenTrialIdle would stay waiting.
void MainWindow::StartTrialRollback(const std::string& expiredBatchId) {
    TrialBusy = true;
    QPointer<MainWindow> self(this);
    auto rollback = services_.rollbackTrial;
    U::Run([rollback, expiredBatchId] { return rollback(expiredBatchId); },
           [self](std::vector<ChangeResult> results) {
               if (!self) return;
               int changed = 0;
               for (const auto& result : results)
                   if (result.Changed()) ++changed;
               // Comes before the toast, so the queued steps run first and the message follows
               // them.
               self->SetTrialBusy(false);
               self->Toast(LiveRules::TrialRolledBackText(changed), QStringLiteral("info"));
           },
           [self](const RunError& error) {
               Log::Write("Revertir prueba: " + error.typeName);
               if (!self) return;
               self->SetTrialBusy(false);
               self->Toast(LiveRules::TrialFailedText(QString::fromStdString(error.message)), QStringLiteral("bad"));
           });
}

// Going idle also runs the steps that WhenTrialIdle queued, in the order they came. Writing false
// to the flag directly would leave them waiting.
void MainWindow::SetTrialBusy(bool busy) {
    TrialBusy = busy;
    if (busy) return;
    // The queue is emptied before the first step runs, because a step may call WhenTrialIdle again
    // and add to it, which must not happen to the list being walked. A moved-from vector has no
    // guaranteed content, hence the explicit clear.
    auto waiting = std::move(afterTrial_);
    afterTrial_.clear();
    for (auto& next : waiting) next();
}

// When idle, the step runs before this call returns; otherwise it runs later from SetTrialBusy.
// Callers must cope with both.
void MainWindow::WhenTrialIdle(std::function<void()> next) {
    if (TrialBusy)
        afterTrial_.push_back(std::move(next));
    else
        next();
}

void MainWindow::ShowSample(const LiveSample& sample) {
    // A closed inspector or a hidden or minimised window costs no drawing. The charts get no
    // points for that time, while StartSample still keeps the readings in the history.
    if (!InspectorOpen || !isVisible() || isMinimized()) return;
    const LiveRules::InspectorTexts texts = LiveRules::SampleTexts(sample, Culture::Current());
    if (CpuText) CpuText->setText(texts.cpu);
    if (CpuChart) CpuChart->Push(sample.Cpu);
    if (MemoryText) MemoryText->setText(texts.memory);
    if (MemoryChart) MemoryChart->Push(sample.Ram);
    if (GpuText) GpuText->setText(texts.gpu);
    // The known check protects the dereference. Without a GPU reading the chart gets no point
    // rather than a false zero.
    if (GpuChart && texts.gpuKnown) GpuChart->Push(*sample.Gpu);
    if (DiskNetText) DiskNetText->setText(texts.diskNet);
    if (TempText) TempText->setText(texts.temperature);
}

// Answers at once from the stored snapshot unless forced; otherwise the callback waits for the
// next collection to finish. It may thus run before this call returns or much later.
void MainWindow::LoadSnapshot(bool force, std::function<void(const kz::Snapshot&)> callback) {
    if (Snapshot && !force) {
        if (callback) callback(*Snapshot);
        return;
    }
    if (callback) {
        // The handler needs its own subscription id, which exists only after Subscribe returns.
        // The shared integer is captured first and filled in afterwards.
        auto id = std::make_shared<int>(0);
        *id = SnapshotReady.Subscribe([this, id, callback](const kz::Snapshot& snapshot) {
            // Makes the subscription single-use: a later snapshot does not call the same callback
            // again.
            SnapshotReady.Unsubscribe(*id);
            callback(snapshot);
        });
    }
    // Checked after subscribing, so requests made during a running collection share its result:
    // two calls within one run cause one collection and two callbacks. A forced request does not
    // start a second one either.
    if (SnapshotLoading || !services_.collectSnapshot) return;
    SnapshotLoading = true;
    QPointer<MainWindow> self(this);
    auto collect = services_.collectSnapshot;
    U::Run([collect] { return collect(); },
           [self](kz::Snapshot snapshot) {
               if (!self) return;
               // The flag and the snapshot are set before the event is raised, so a callback that
               // calls LoadSnapshot again finds the new snapshot, or can force another collection.
               self->SnapshotLoading = false;
               self->Snapshot = std::move(snapshot);
               Guarded("Diagnóstico: ", [&] { self->SnapshotReady.Raise(*self->Snapshot); });
           },
           [self](const RunError&) {
               // Waiting callbacks are not told of the failure. They stay subscribed and are
               // served by the next collection that succeeds.
               if (self) self->SnapshotLoading = false;
           });
}

// Rebuilds what the window shows of the mode, the turbo and the overlay from their present state.
// An unknown or missing mode id gives null, which hides the badge and shows "Normal".
void MainWindow::RefreshBadges() {
    const UsageMode* mode = services_.currentModeId ? Modes::ById(services_.currentModeId()) : nullptr;
    // The holder gets a new pill each time; the old one goes with its handler.
    QLayout* holder = modeBadge_->layout();
    U::ClearLayout(holder);
    if (mode) {
        QWidget* badge = U::Badge(QStringLiteral("Modo ") + QString::fromUtf8(mode->Name.data(), mode->Name.size()),
                                  Th::Accent, QString::fromUtf8(mode->Icon.data(), mode->Icon.size()));
        badge->setObjectName(QStringLiteral("modeBadgePill"));
        new ReleaseFilter(badge, [this] { ModeClick(); });
        holder->addWidget(badge);
    }
    modeBadge_->setVisible(mode != nullptr);
    if (ModeText)
        ModeText->setText(mode ? QString::fromUtf8(mode->Name.data(), mode->Name.size()) + QStringLiteral(" · ") +
                                     QString::fromUtf8(mode->Tagline.data(), mode->Tagline.size())
                               : QStringLiteral("Normal"));
    const bool turbo = services_.turboActive && services_.turboActive();
    turbo_->SetKind(turbo ? BtnKind::Primary : BtnKind::Ghost);
    // The overlay window may not have been created yet, so the pointer is tested before its
    // visibility.
    overlay_->SetKind(Overlay && Overlay->isVisible() ? BtnKind::Primary : BtnKind::Ghost);
    ApplyWidthRule();
    turbo_->update();
    overlay_->update();
}

void MainWindow::ModeClick() {
    Navigate(QStringLiteral("modes"));
}

// Brings the timer in line with the current mode and can be called repeatedly: it asks whether the
// timer is held first, so a hold is taken or released only on a change. Having no mode counts as a
// mode without the timer.
void MainWindow::ApplyModeRuntime() {
    const UsageMode* mode = services_.currentModeId ? Modes::ById(services_.currentModeId()) : nullptr;
    if (mode && mode->Timer) {
        if (services_.modeTimerHeld && !services_.modeTimerHeld() && services_.holdModeTimer) services_.holdModeTimer();
    } else if (services_.modeTimerHeld && services_.modeTimerHeld() && services_.releaseModeTimer) {
        services_.releaseModeTimer();
    }
    // Nothing is undone when a mode stops asking for efficiency mode.
    if (mode && mode->Eco && services_.ecoPass) U::Run(services_.ecoPass, [] {});
}

void MainWindow::UpdatePresence() {
    if (!Presence || !Presence->setActivity) return;
    // Without a score service the default score is sent, and the page label still goes out.
    const Presets::Score score = services_.score ? services_.score(Snapshot) : Presets::Score{};
    PresenceActivity activity;
    // Before a page is current, the main panel's title stands in.
    activity.pageLabel = Current ? Current->Title().toStdString() : std::string("Panel principal");
    activity.score = score.Percent;
    activity.applied = score.Applied;
    activity.total = score.Total;
    Presence->setActivity(activity);
}

void MainWindow::SetDiscord(bool on) {
    // Acts on the running client only; the preference itself is not written here.
    if (Presence && Presence->setEnabled) Presence->setEnabled(on);
}

}  // namespace kz::ui
