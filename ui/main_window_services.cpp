/*
 * Binds the window's callback table to the machine's own subsystems. Machine() fills a
 * BackgroundServices with lambdas, most of them thin forwards that look up their state at call
 * time, so building the table takes no reading and changes no setting. A few keep state between
 * calls through a shared_ptr captured by value: the sampler box, the alert monitor, a started
 * presence client and a hot key's action. Copies of the table therefore work on the same objects,
 * and the window can copy a single callback into a pool job without tying that job to its own
 * lifetime.
 */
#include "ui/main_window_services.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/analysis/diagnostics.h"
#include "core/analysis/findings.h"
#include "core/analysis/live_sampler.h"
#include "core/base/version.h"
#include "core/engine/engine.h"
#include "core/engine/memory_tools.h"
#include "core/engine/modes.h"
#include "core/engine/timer_resolution.h"
#include "core/games/game_tweaks.h"
#include "core/games/processes.h"
#include "core/network/dns.h"
#include "core/performance/frames.h"
#include "core/platform/hot_key.h"
#include "core/platform/process_control.h"
#include "core/platform/shell.h"
#include "core/platform/win32.h"
#include "core/storage/state.h"
#include "ui/overlay_window.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// Hold, Held and Release must all be given this same owner name, or the mode's hold on the timer
// could be neither found nor ended.
constexpr std::string_view kModeOwner = "mode";

// The sampler is created by the first sample job and then used only by it;
// the lock covers its creation against the disposal at shut-down.
struct SamplerBox {
    // Guards the pointer below, not the readings taken through it.
    std::mutex lock;
    std::shared_ptr<LiveSampler> sampler;
};

// Every process that is not the foreground one and is an efficiency target.
void EcoPass() {
    // Read once before the loop, so the whole pass spares the same process even if the user
    // switches windows meanwhile.
    const std::uint32_t foreground = Win32::ForegroundPid();
    for (const auto& process : ProcessControl::List()) {
        if (process.Pid == foreground) continue;
        // The one ".exe" form of the name, compared as given.
        if (GameProfiles::IsEcoTarget(Processes::ExeName(process))) Processes::SetEfficiencyMode(process.Pid, true);
    }
}

}  // namespace

BackgroundServices BackgroundServices::Machine() {
    BackgroundServices s;
    auto box = std::make_shared<SamplerBox>();
    s.sample = [box] {
        // The local shared_ptr keeps the sampler alive through the reading, even if disposeSampler
        // empties the box in between. The reading runs outside the lock, so the interface thread
        // does not have to wait for it at shut-down.
        std::shared_ptr<LiveSampler> sampler;
        {
            std::lock_guard hold(box->lock);
            if (!box->sampler) box->sampler = std::make_shared<LiveSampler>();
            sampler = box->sampler;
        }
        return sampler->Sample();
    };
    s.samplerExists = [box] {
        std::lock_guard hold(box->lock);
        return box->sampler != nullptr;
    };
    s.disposeSampler = [box] {
        std::lock_guard hold(box->lock);
        // The next sample makes a new query (this copy may go on after all).
        if (box->sampler) box->sampler->Dispose();
        // With the box empty, samplerExists answers false, a second disposal does nothing and a
        // later sample would create a new sampler.
        box->sampler.reset();
    };
    // The target comes from the settings: loopback in the Linux build.
    s.ping = [] { return Network::Ping(Network::DefaultTarget(), 3, 100); };
    // One monitor serves every pass and lives as long as some copy of the callback does. The game
    // names are handed over as a function, not as a list fixed at this point.
    auto alerts = std::make_shared<AlertMonitor>(
        AlertMonitor::MachineSources([] { return GameProfiles::GameExecutables().Names(); }));
    s.alerts = [alerts](const std::optional<Snapshot>& snapshot) { return alerts->Tick(snapshot); };
    s.collectSnapshot = [] { return Diagnostics::CollectSnapshot(40); };
    s.loadProfiles = [] { return GameProfiles::Load(); };
    s.watcherTemplate = [] {
        const std::string mode = Modes::CurrentId();
        // With no mode active the id is empty and the "gaming" template is used, so this callback
        // always returns a template. The caller decides whether to ask for one.
        return std::optional<GameProfile>(GameTweaks::Template(mode.empty() ? std::string_view("gaming") : mode));
    };

    s.expiredTrialId = [] { return Engine::ExpiredTrialId(); };
    s.currentTrial = [] { return Engine::CurrentTrial(); };
    s.rollbackTrial = [](std::optional<std::string> expired) { return Engine::RollbackTrial({}, std::move(expired)); };
    s.keepTrial = [] { return Engine::KeepTrial(); };

    s.currentModeId = [] { return Modes::CurrentId(); };
    s.modeTimerHeld = [] { return TimerResolution::Held(kModeOwner); };
    s.holdModeTimer = [] { TimerResolution::Hold(kModeOwner, TimerResolution::kHalfMillisecond); };
    s.releaseModeTimer = [] { TimerResolution::Release(kModeOwner); };
    s.ecoPass = EcoPass;
    s.score = [](const std::optional<Snapshot>& snapshot) {
        const std::vector<std::string> applied = State::AppliedIds();
        const Presets::IdSet ids(applied.begin(), applied.end());
        // A missing snapshot becomes a null pointer; otherwise the pointer refers to the caller's
        // snapshot and is valid only during this call.
        return Presets::OptimizationScore(ids, snapshot ? &*snapshot : nullptr);
    };
    s.startPresence = [](bool enabled) {
        // The three callbacks own the client together, so it lives until the last of them, in any
        // copy of the PresenceClient, is gone.
        auto presence = std::make_shared<DiscordPresence>(enabled);
        PresenceClient client;
        client.setActivity = [presence](const PresenceActivity& a) {
            presence->SetActivity(a.pageLabel, a.score, a.applied, a.total);
        };
        client.setEnabled = [presence](bool on) { presence->SetEnabled(on); };
        client.dispose = [presence] { presence->Dispose(); };
        return client;
    };

    s.turboActive = [] {
        // With the error_code overload a path that cannot be examined counts as "not active"
        // instead of throwing into the interface code.
        std::error_code ec;
        return std::filesystem::exists(Turbo::StatePath(), ec);
    };
    s.turboStart = [](const std::vector<std::string>& apps) { return Turbo::Start(apps, true, true); };
    s.turboStop = [] { return Turbo::Stop(); };
    s.trimBackground = [] { return MemoryTools::TrimBackground(); };
    s.openUrl = [](const std::string& url) { Shell::OpenUrl(url); };
    // The maker's https page; without one (no known maker) the text to show.
    s.runFix = [](const std::string& id) { return WinTools::RunFix(id); };
    s.setDns = [](const std::string& id) { return Network::SetDns(id); };
    s.driverUrl = [](const std::string& name) {
        return Diagnostics::DriverVendorPage(name).value_or(Diagnostics::DriverVendorUrl(name));
    };

    s.frameTool = [] { return Frames::PresentMonPath(); };
    s.startFrameCapture = [](const std::filesystem::path& tool) { return StartFrameCapture(tool); };
    s.foregroundApp = [] { return ForegroundApp(); };

    s.checkUpdates = [] { return Updates::Check(AppVersion); };
    s.isRequired = [](const Release& release) { return Updates::IsRequired(release, AppVersion); };
    s.signatureStatus = [](const Release& release) { return std::string(Updates::SignatureStatus(release)); };
    s.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    s.registerHotKey = [](const HotKeyGesture& gesture, std::function<void()> action) {
        // The action is held by shared_ptr so that the hot key's handler and a call already posted
        // can both refer to it. A posted call keeps it alive until it has run.
        auto shared = std::make_shared<std::function<void()>>(std::move(action));
        HotKeys::Register({gesture.letter, gesture.alt, gesture.control, gesture.shift},
                          [shared] { U::Post([shared] { (*shared)(); }); });
    };
    // Only asks the event loop to return with code 0; the code after this call still runs.
    s.exitProcess = [] { QCoreApplication::exit(0); };
    return s;
}

}  // namespace kz::ui
