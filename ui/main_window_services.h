#pragma once
// What the main window's background tick, actions and closing call of the
// subsystems, as plain callbacks, so that tests can hand in fakes and record
// the order of calls. Machine() gives the program's own services.
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/alert_monitor.h"
#include "core/analysis/live_sample.h"
#include "core/analysis/snapshot.h"
#include "core/base/json.h"
#include "core/engine/change_result.h"
#include "core/engine/presets.h"
#include "core/engine/turbo.h"
#include "core/games/game_detector.h"
#include "core/games/game_profiles.h"
#include "core/games/game_watcher.h"
#include "core/network/ping.h"
#include "core/online/discord_presence.h"
#include "core/online/updates.h"
#include "core/tools/win_tools.h"
#include "ui/overlay_frames.h"

namespace kz::ui {

// The presence client once started: the interface thread only hands values over.
struct PresenceClient {
    std::function<void(const PresenceActivity& activity)> setActivity;
    std::function<void(bool enabled)> setEnabled;
    std::function<void()> dispose;
};

// The game watcher, filled in by the games subsystem when it exists. An empty
// `tick` means there is no watcher: the tick starts no watcher job.
struct GameWatcherHook {
    // On the pool: one pass with the profiles and the usage mode's template
    // (none without "auto_game_boost"); the messages to show.
    std::function<std::vector<std::string>(const std::vector<GameProfile>& profiles,
                                           const std::optional<GameProfile>& templ)>
        tick;
    // Whether a game session runs (read on the interface thread after a pass).
    std::function<bool()> hasSessions;
    // Restores what the watcher changed; after it the watcher ignores passes.
    std::function<void()> stop;
    // Lets the watcher work again after `stop`.
    std::function<void()> resume;
    // The games detected on the last pass (the overlay's frame source).
    std::function<std::vector<DetectedGame>()> detected;
    // The optimised games the watcher published last, read under their own
    // small lock: never waits for a running pass.
    std::function<std::vector<GameSession>()> sessions;
};

// A registered global hot key: a letter and its modifiers.
struct HotKeyGesture {
    char letter = 'O';
    bool alt = false;
    bool control = true;
    bool shift = true;
};

struct BackgroundServices {
    // ---- The tick's jobs (work on the pool unless noted).
    // One live reading; the first call creates the sampler.
    std::function<LiveSample()> sample;
    // Whether the sampler was created, and its counter query's release
    // (interface thread, at shut-down).
    std::function<bool()> samplerExists;
    std::function<void()> disposeSampler;
    std::function<LatencyResult()> ping;
    // The alert monitor's pass with the snapshot taken when the job started.
    std::function<std::vector<Alert>(const std::optional<Snapshot>& snapshot)> alerts;
    std::function<Snapshot()> collectSnapshot;  // 40 s, also writes the file
    std::function<std::vector<GameProfile>()> loadProfiles;
    std::function<std::optional<GameProfile>()> watcherTemplate;

    // ---- The try-out (the engine; pool only, except currentTrial).
    std::function<std::optional<std::string>()> expiredTrialId;
    std::function<std::optional<JsonValue>()> currentTrial;
    // With the expired batch id, or none for "whatever try-out runs".
    std::function<std::vector<ChangeResult>(std::optional<std::string> expiredBatchId)> rollbackTrial;
    std::function<bool()> keepTrial;

    // ---- The usage mode's run-time settings.
    std::function<std::string()> currentModeId;
    std::function<bool()> modeTimerHeld;
    std::function<void()> holdModeTimer;  // 0.5 ms for the owner "mode"
    std::function<void()> releaseModeTimer;
    std::function<void()> ecoPass;  // on the pool
    std::function<Presets::Score(const std::optional<Snapshot>& snapshot)> score;
    std::function<PresenceClient(bool enabled)> startPresence;

    // ---- Actions.
    std::function<bool()> turboActive;
    std::function<TurboReport(const std::vector<std::string>& apps)> turboStart;
    std::function<std::vector<std::string>()> turboStop;
    std::function<int()> trimBackground;  // MiB freed
    std::function<void(const std::string& url)> openUrl;
    std::function<std::string(const std::string& adapterName)> driverUrl;
    // One of the Windows repairs by id (on the pool; blocks for minutes).
    std::function<ToolResult(const std::string& fixId)> runFix;
    // Points the connected adapters at a DNS provider (on the pool): (done, message).
    std::function<std::pair<bool, std::string>(const std::string& providerId)> setDns;

    // ---- The in-game overlay (interface thread).
    // The verified frame-capture tool; none when there is none.
    std::function<std::optional<std::filesystem::path>()> frameTool;
    // A started untimed capture of every application.
    std::function<std::unique_ptr<OverlayFrames>(const std::filesystem::path& tool)> startFrameCapture;
    // The foreground window's process file name ("game.exe").
    std::function<std::optional<std::string>()> foregroundApp;

    // ---- Updates, tray, hot key, exit.
    std::function<std::optional<Release>()> checkUpdates;
    std::function<bool(const Release&)> isRequired;
    std::function<std::string(const Release&)> signatureStatus;
    std::function<bool()> trayAvailable;
    // Starts the system-wide hot key; `action` is called on the interface thread.
    std::function<void(const HotKeyGesture& gesture, std::function<void()> action)> registerHotKey;
    // Ends the process once the restore steps ran.
    std::function<void()> exitProcess;

    static BackgroundServices Machine();
};

}  // namespace kz::ui
