#pragma once
// The automatic game mode: on each tick it matches the running processes
// against the enabled game profiles, optimises each game that has just
// started (its background apps closed, processor mask, memory trim), keeps
// the profile's priority applied, and holds the High performance plan, the
// fine timer resolution and the efficiency mode of background apps while a
// running game wants them. When the last game is gone it reopens the apps it
// closed; Stop gives everything back.
//
// The turbo uses throw-away watchers only for closing and reopening apps
// (TurboCompanions).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/engine/turbo.h"
#include "core/games/game_detector.h"
#include "core/games/game_profiles.h"
#include "core/platform/clock.h"

namespace kz {

// One game the watcher optimises, as the games page and the overlay show it.
struct GameSession {
    std::string Exe;   // the profile's exe
    std::string Name;  // the profile's name
    std::int32_t Pid = 0;
    double Cpu = 0;  // per cent of the whole machine since the previous tick, one decimal
    std::int32_t RamMb = 0;
    std::int32_t Seconds = 0;  // since the process started, never negative
    std::string Priority;      // the profile's priority label
    std::string Path;          // full image path; empty when unreadable
    bool operator==(const GameSession&) const = default;

    // "GameSession { Exe = …, Name = …, Pid = …, Cpu = …, RamMb = …, Seconds = …, Priority = …, Path = … }"
    std::string ToString() const;
};

class GameWatcher {
public:
    static constexpr std::string_view kHighPerformanceScheme = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
    static constexpr std::string_view kTimerOwner = "juego";
    static constexpr std::uint32_t kTimerResolution = 5000;  // 100-ns units: 0.5 ms
    static constexpr std::chrono::milliseconds kCloseWait{2000};

    // A game being optimised, one per process.
    struct ActiveGame {
        GameProfile Profile;
        std::uint64_t OriginalAffinity = 0;  // 0 when it could not be read
        std::optional<Clock::MonoTime> LastSample;
        Clock::WallTime StartTime;  // the process's start, or when it was first seen
        std::optional<std::uint32_t> OriginalPriority;
        bool PriorityApplied = false;
        std::uint32_t AppliedClass = 0;
        std::uint64_t LastCpuTime100ns = 0;
    };

    GameWatcher() = default;
    GameWatcher(const GameWatcher&) = delete;
    GameWatcher& operator=(const GameWatcher&) = delete;

    // One pass over the running processes; the Spanish messages of what it
    // did, in order. Does nothing once Stop has run.
    std::vector<std::string> Tick(const std::vector<GameProfile>& profiles, const std::optional<GameProfile>& tmpl);

    // The games detected on the last tick (empty when detection failed).
    std::vector<DetectedGame> Detected() const;
    // The optimised games of the last tick; a consistent copy, read without
    // waiting for a running tick.
    std::vector<GameSession> Sessions() const;

    // Gives back what the watcher changed: priorities and processor masks of
    // the same running instances, the power plan, the timer hold, efficiency
    // mode, the closed apps. Later ticks do nothing.
    void Stop();
    // Lets later ticks work again after a Stop (a restart that did not happen).
    void Resume();

    // Asks the visible main windows of the running apps named in `names`
    // (that may be closed and are not in `except`) to close, waits up to
    // kCloseWait in all and remembers the image path of each that exited.
    // The names of the apps that closed.
    std::vector<std::string> CloseApps(const std::vector<std::string>& names, const std::vector<std::string>& except);
    // Starts the first remembered path of every remembered app that is not
    // running, then forgets them all. The names started.
    std::vector<std::string> ReopenApps();

    // The remembered apps: exe -> array of image paths.
    JsonValue ClosedJson() const;
    // Refills the remembered apps from such an object (outside input: only
    // paths that SafeToReopen accepts are kept).
    void LoadClosed(const JsonValue& record);

    // Whether a remembered path may be started for `exe`: an absolute local
    // path ("X:\...") to an existing ".exe" whose file name is `exe` (any
    // letter case), and `exe` is an app that may be closed.
    static bool SafeToReopen(std::string_view exe, std::string_view path);

    // The turbo's close and reopen, each through a throw-away watcher; the
    // DNS flush is left for the caller to fill in.
    static Turbo::Companions TurboCompanions();

private:
    std::vector<std::string> TickCore(const std::vector<GameProfile>& profiles, const std::optional<GameProfile>& tmpl);
    static bool TrySetPriority(std::uint32_t pid, std::uint32_t priorityClass);
    void ApplyEco();
    void ReleaseEco();
    std::vector<std::string>* ClosedPaths(std::string_view exe);

    mutable std::mutex lock_;  // Tick and Stop hold it for their whole run
    bool stopped_ = false;
    std::map<std::uint32_t, ActiveGame> active_;
    // Exe (as first closed) -> distinct paths, in closing order.
    std::vector<std::pair<std::string, std::vector<std::string>>> closed_;
    // Processes put into efficiency mode, with their start time so that a
    // reused id is never touched.
    std::map<std::uint32_t, Clock::WallTime> eco_;
    std::optional<std::string> savedPlan_;
    std::map<std::uint32_t, Clock::WallTime> firstSeen_;
    ExeSet warned_;
    bool timerHeld_ = false;

    // Replaced whole at the end of each tick; read under their own lock.
    mutable std::mutex publishedLock_;
    std::shared_ptr<const std::vector<GameSession>> sessions_ = std::make_shared<std::vector<GameSession>>();
    std::shared_ptr<const std::vector<DetectedGame>> detected_ = std::make_shared<std::vector<DetectedGame>>();
};

namespace GameWatcherText {

// The messages, given the profile's name (or the other value named).
std::string Detected(std::string_view name, bool automatic);
std::string ClosedApps(const std::vector<std::string>& names);
std::string AffinityApplied(std::string_view name);
std::string RamFreed(int megabytes);
std::string PriorityApplied(std::string_view name, std::string_view label);
std::string PriorityRefused(std::string_view name);
std::string Dropped(std::string_view name);
inline constexpr std::string_view kPlanRestored = "Plan de energía anterior restaurado.";
inline constexpr std::string_view kPlanActivated = "Plan de alto rendimiento activado mientras juegas.";
inline constexpr std::string_view kTimerHeld = "Temporizador de alta precisión (0,5 ms) activo mientras juegas.";
std::string Reopened(const std::vector<std::string>& names);

}  // namespace GameWatcherText
}  // namespace kz
