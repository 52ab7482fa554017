/*
 * Applies game profiles to running processes and undoes the machine-wide effects afterwards. Each
 * tick detects games, matches processes to enabled or template-made profiles, sets up new games
 * once, then adds up what the running games want and switches the power plan, timer resolution and
 * efficiency mode to fit; closed apps are reopened when no game is left. Stop gives everything
 * back at once and blocks further ticks until Resume. lock_ covers a whole tick, which may last
 * seconds, so readers use the snapshots under publishedLock_ instead; when both are held, lock_ is
 * taken first.
 */
#include "core/games/game_watcher.h"

#include <algorithm>
#include <exception>

#include "core/base/ascii.h"
#include "core/base/program_names.h"
#include "core/base/rounding.h"
#include "core/base/windows_path.h"
#include "core/engine/memory_tools.h"
#include "core/engine/power.h"
#include "core/engine/timer_resolution.h"
#include "core/games/processes.h"
#include "core/platform/culture.h"
#include "core/platform/desktop_processes.h"
#include "core/platform/process_control.h"
#include "core/platform/processors.h"
#include "core/platform/program_launch.h"
#include "core/platform/win32.h"
#include "core/platform/windows_paths.h"
#include "core/storage/log.h"

namespace kz {
namespace {

// The separator goes in only once there is text before it: {"a", "b"} with ", " gives "a, b", and
// one name stays as it is.
std::string Join(const std::vector<std::string>& names, std::string_view separator) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += separator;
        out += name;
    }
    return out;
}

// Keeps the order of first appearance. The comparison is exact, so callers that must ignore letter
// case look the entry up themselves, as ClosedPaths does.
void AddOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// The processes Windows programs run as (on Linux the simulated machine's
// only: the watcher never touches a real Linux process).
std::vector<ProcessControl::ProcessFacts> RunningPrograms() {
    return DesktopProcesses::Snapshot();
}

// Profile matching, efficiency mode, closing and reopening all take the name from here, so the
// names they compare have the same form.
std::string ExeOf(const ProcessControl::ProcessFacts& process) {
    return Processes::ExeName(process.Pid, process.Name);
}

// The class the fallback call passes on: the four the watcher sets as
// themselves, anything else normal.
std::uint32_t FallbackClass(std::uint32_t priorityClass) {
    switch (priorityClass) {
        case Win32::kIdlePriorityClass:
        case Win32::kBelowNormalPriorityClass:
        case Win32::kAboveNormalPriorityClass:
        case Win32::kHighPriorityClass:
            return priorityClass;
        default:
            return Win32::kNormalPriorityClass;
    }
}

}  // namespace

std::string GameSession::ToString() const {
    return "GameSession { Exe = " + Exe + ", Name = " + Name + ", Pid = " + std::to_string(Pid) +
           ", Cpu = " + Culture::Current().Shortest(Cpu) + ", RamMb = " + std::to_string(RamMb) +
           ", Seconds = " + std::to_string(Seconds) + ", Priority = " + Priority + ", Path = " + Path + " }";
}

namespace GameWatcherText {

std::string Detected(std::string_view name, bool automatic) {
    return std::string(name) +
           (automatic ? " detectado. Optimización automática del modo activo aplicada." : " detectado. Perfil activo.");
}

std::string ClosedApps(const std::vector<std::string>& names) {
    return "Modo Juego: cerrados " + Join(names, ", ") + ". Se reabrirán al salir.";
}

std::string AffinityApplied(std::string_view name) {
    return std::string(name) + ": afinidad de núcleos aplicada.";
}

std::string RamFreed(int megabytes) {
    return "RAM liberada para el juego: " + std::to_string(megabytes) + " MB.";
}

// The label is lowered to fit mid-sentence: "Alta" is shown as "prioridad alta".
std::string PriorityApplied(std::string_view name, std::string_view label) {
    return std::string(name) + ": prioridad " + Ascii::Lower(label) + ".";
}

std::string PriorityRefused(std::string_view name) {
    return std::string(name) +
           ": su anticheat no deja cambiar la prioridad mientras está abierto. Activa «Prioridad nativa de Windows» en "
           "su perfil: se aplica sola al abrir el juego.";
}

std::string Dropped(std::string_view name) {
    return std::string(name) + ": perfil desactivado o juego cerrado.";
}

std::string Reopened(const std::vector<std::string>& names) {
    return "Modo Juego terminado: reabiertos " + Join(names, ", ") + ".";
}

}  // namespace GameWatcherText

std::vector<std::string> GameWatcher::Tick(const std::vector<GameProfile>& profiles,
                                           const std::optional<GameProfile>& tmpl) {
    std::lock_guard guard(lock_);
    // A tick that waited for the lock while Stop restored everything must not
    // apply it all again.
    if (stopped_) return {};
    return TickCore(profiles, tmpl);
}

// Returns a copy of the last published list. The lock is held only for that copy and for the
// pointer swap in TickCore, so a caller never waits for a slow tick.
std::vector<DetectedGame> GameWatcher::Detected() const {
    std::lock_guard guard(publishedLock_);
    return *detected_;
}

std::vector<GameSession> GameWatcher::Sessions() const {
    std::lock_guard guard(publishedLock_);
    return *sessions_;
}

// The caller holds lock_. The order matters: games are set up and their wishes gathered in the
// process loop, vanished games are dropped next, and only then are the shared settings switched,
// so one game ending does not undo what another still needs.
std::vector<std::string> GameWatcher::TickCore(const std::vector<GameProfile>& profiles,
                                               const std::optional<GameProfile>& tmpl) {
    namespace Text = GameWatcherText;
    std::vector<std::string> messages;

    std::vector<GameProfile> enabled;
    for (const auto& profile : profiles)
        if (profile.Enabled) enabled.push_back(profile);

    std::vector<DetectedGame> detected;
    // A detection that throws counts as no games found; saved profiles are still matched against
    // the running processes below.
    try {
        detected = GameDetector::Detect();
    } catch (const std::exception&) {
        detected.clear();
    }
    {
        std::lock_guard guard(publishedLock_);
        detected_ = std::make_shared<const std::vector<DetectedGame>>(detected);
    }

    // The search runs over the full list, not just the enabled profiles, so a game whose own
    // profile is switched off does not get the template instead.
    if (tmpl) {
        for (const auto& game : detected)
            if (!GameProfiles::FindProfile(profiles, game.Exe)) enabled.push_back(tmpl->Clone(game.Exe, game.Name, ""));
    }

    // Exe (folded) -> its enabled profiles in list order.
    std::map<std::string, std::vector<const GameProfile*>> groups;
    // The groups hold pointers into enabled, so nothing may be added to that vector from here on.
    for (const auto& profile : enabled) groups[ExeSet::Fold(profile.Exe)].push_back(&profile);

    const bool onAc = Win32::OnAcPower();
    bool wantPlan = false, wantTimer = false, wantEco = false;
    std::vector<std::uint32_t> seen;
    std::vector<GameSession> sessions;
    const int processors = std::max(1, Processors::LogicalCount());

    const auto programs = RunningPrograms();
    // The moment the processor times were read: a new game's set-up below
    // (closing apps waits up to seconds) must not count as its running time.
    const Clock::MonoTime sampled = Clock::Monotonic();
    for (const auto& process : programs) {
        const std::string exe = ExeOf(process);
        const auto group = groups.find(ExeSet::Fold(exe));
        if (group == groups.end() || Processes::IsCritical(exe, process.Pid)) continue;

        const std::string& path = process.Path;
        const GameProfile* profile = nullptr;
        // A profile whose path equals the process's path wins. Failing that, the first one without
        // a path is taken. A profile with a different path never matches, so two games that share
        // an executable name can have separate profiles.
        for (const GameProfile* candidate : group->second)
            if (!candidate->ExePath.empty() && Ascii::EqualsIgnoreCase(candidate->ExePath, path)) {
                profile = candidate;
                break;
            }
        if (!profile)
            for (const GameProfile* candidate : group->second)
                if (candidate->ExePath.empty()) {
                    profile = candidate;
                    break;
                }
        if (!profile) continue;

        const std::uint32_t pid = process.Pid;
        Clock::WallTime start;
        if (const auto created = DesktopProcesses::CreationTime(pid)) {
            start = *created;
        } else {
            // With no readable creation time, the moment the process was first seen stands in for
            // it. try_emplace keeps that first value, so later ticks get the same start and do not
            // take the game for a new instance.
            start = firstSeen_.try_emplace(pid, Clock::Now()).first->second;
        }
        seen.push_back(pid);

        auto found = active_.find(pid);
        if (found == active_.end() || found->second.StartTime != start) {
            // A new game, or a new instance behind a reused id.
            ActiveGame game;
            game.Profile = *profile;
            game.StartTime = start;
            // The original priority and affinity must be read before anything below changes them,
            // since Stop restores from these copies.
            game.OriginalPriority = ProcessControl::PriorityClass(pid);
            if (const auto masks = ProcessControl::Affinity(pid)) game.OriginalAffinity = masks->Process;
            found = active_.insert_or_assign(pid, std::move(game)).first;

            messages.push_back(Text::Detected(profile->Name, profile->Auto));
            // The game's own executable is spared, even if its profile lists it among the apps to
            // close.
            const auto closed = CloseApps(profile->AppsToClose, {profile->Exe});
            if (!closed.empty()) messages.push_back(Text::ClosedApps(closed));
            // SetAffinity reports success as nullopt, so the message appears only when the mask
            // was really set.
            if (profile->Affinity != 0 && Processes::SetAffinity(pid, profile->Affinity) == std::nullopt)
                messages.push_back(Text::AffinityApplied(profile->Name));
            if (profile->TrimOnStart) {
                const int freed = MemoryTools::TrimBackground({profile->Exe});
                if (freed > 0) messages.push_back(Text::RamFreed(freed));
            }
            Log::Write("Perfil de juego activo: " + exe);
        }

        ActiveGame& game = found->second;
        // The stored profile is refreshed on each tick, so an edited priority takes effect while
        // the game runs. Closing apps, affinity and trimming belong to the set-up above and are
        // not repeated.
        game.Profile = *profile;
        const std::uint32_t wanted = Processes::PriorityValue(profile->Priority);
        // Skipped while the class last tried is still the wanted one; a change of priority in the
        // profile leads to one new attempt.
        if (!(game.PriorityApplied && game.AppliedClass == wanted)) {
            const bool ok = TrySetPriority(pid, wanted);
            // Marked whatever the result: a refused priority is not retried.
            game.PriorityApplied = true;
            game.AppliedClass = wanted;
            if (ok)
                messages.push_back(Text::PriorityApplied(profile->Name, profile->Priority));
            else if (warned_.Insert(exe))
                messages.push_back(Text::PriorityRefused(profile->Name));
        }

        // With OnlyOnAc set, unplugging the charger during a game makes this false, and the old
        // plan comes back on that tick; plugging in again asks for the high-performance plan once
        // more.
        wantPlan = wantPlan || (profile->HighPerformancePlan && (onAc || !profile->OnlyOnAc));
        wantTimer = wantTimer || profile->UseTimerResolution;
        wantEco = wantEco || profile->EcoBackground;

        double cpu = 0;
        if (process.CpuTime100ns) {
            if (game.LastSample) {
                const double elapsedMs = std::chrono::duration<double, std::milli>(sampled - *game.LastSample).count();
                // CPU time comes in units of 100 ns, so dividing by 10000 gives milliseconds. 2000
                // ms used in 1000 ms elapsed on 8 processors is 2000 / 1000 / 8 * 100 = 25 %. The
                // first sample has nothing to compare with and reports 0.
                const double usedMs =
                    (static_cast<double>(*process.CpuTime100ns) - static_cast<double>(game.LastCpuTime100ns)) / 10000.0;
                if (elapsedMs > 0) cpu = usedMs / elapsedMs / processors * 100.0;
            }
            game.LastSample = sampled;
            game.LastCpuTime100ns = *process.CpuTime100ns;
        }
        const auto ramMb = static_cast<std::int32_t>(process.WorkingSetBytes.value_or(0) / 1048576);
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(Clock::Now() - start).count();
        // The age is clamped because a system clock set back could make it negative.
        sessions.push_back(GameSession{
            profile->Exe, profile->Name, static_cast<std::int32_t>(pid), RoundHalfEven(cpu, 1), ramMb,
            static_cast<std::int32_t>(std::clamp<std::int64_t>(age, 0, INT32_MAX)), profile->Priority, path});
    }

    {
        std::lock_guard guard(publishedLock_);
        sessions_ = std::make_shared<const std::vector<GameSession>>(std::move(sessions));
    }
    const auto wasSeen = [&](std::uint32_t pid) { return std::find(seen.begin(), seen.end(), pid) != seen.end(); };
    // Forgetting ids that were not matched in this tick keeps a reused id from inheriting the
    // first-seen time of an earlier process.
    std::erase_if(firstSeen_, [&](const auto& entry) { return !wasSeen(entry.first); });

    // Gone, or no longer matched: nothing is given back for it.
    for (auto it = active_.begin(); it != active_.end();) {
        if (wasSeen(it->first)) {
            ++it;
            continue;
        }
        messages.push_back(Text::Dropped(it->second.Profile.Name));
        it = active_.erase(it);
    }

    // savedPlan_ doubles as the mark that the watcher switched the plan. It is filled only after a
    // successful switch, so a plan that was already high performance is neither saved nor
    // "restored", and a failed switch is tried again on the next tick.
    if (!wantPlan && savedPlan_) {
        Power::SetActive(*savedPlan_);
        savedPlan_.reset();
        messages.emplace_back(Text::kPlanRestored);
    } else if (wantPlan && !savedPlan_) {
        const auto activeScheme = Power::ActiveScheme();
        if (activeScheme && *activeScheme != kHighPerformanceScheme && Power::SetActive(kHighPerformanceScheme)) {
            savedPlan_ = *activeScheme;
            messages.emplace_back(Text::kPlanActivated);
        }
    }

    if (!wantTimer && timerHeld_) {
        TimerResolution::Release(kTimerOwner);
        // A refused hold leaves timerHeld_ false, so it is tried again on the next tick and never
        // released without being held.
        timerHeld_ = false;
    } else if (wantTimer && !timerHeld_ && TimerResolution::Hold(kTimerOwner, kTimerResolution)) {
        timerHeld_ = true;
        messages.emplace_back(Text::kTimerHeld);
    }

    if (wantEco)
        ApplyEco();
    else
        ReleaseEco();

    // Waits for the last game: while another one is still active the closed apps stay closed.
    if (active_.empty() && !closed_.empty()) {
        const auto reopened = ReopenApps();
        if (!reopened.empty()) messages.push_back(Text::Reopened(reopened));
    }
    return messages;
}

void GameWatcher::Resume() {
    std::lock_guard guard(lock_);
    stopped_ = false;
}

// Takes lock_, so it first waits for a running tick to finish and then undoes what that tick
// applied.
void GameWatcher::Stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    for (const auto& [pid, game] : active_) {
        // The same instance only: a reused id belongs to another program.
        const Clock::WallTime start = DesktopProcesses::CreationTime(pid).value_or(game.StartTime);
        if (start != game.StartTime) continue;
        if (game.OriginalPriority && game.PriorityApplied) TrySetPriority(pid, *game.OriginalPriority);
        if (game.Profile.Affinity != 0 && game.OriginalAffinity != 0)
            ProcessControl::SetAffinity(pid, game.OriginalAffinity);
    }
    if (savedPlan_) {
        Power::SetActive(*savedPlan_);
        savedPlan_.reset();
    }
    if (timerHeld_) {
        TimerResolution::Release(kTimerOwner);
        timerHeld_ = false;
    }
    ReleaseEco();
    if (!closed_.empty()) ReopenApps();
    active_.clear();
    // Taken after lock_, the same order as in TickCore; the reverse order in either place could
    // deadlock.
    std::lock_guard published(publishedLock_);
    sessions_ = std::make_shared<const std::vector<GameSession>>();
}

// The usual call goes first. Only when it fails is the process opened again with the narrower
// right, and that handle is closed on both outcomes.
bool GameWatcher::TrySetPriority(std::uint32_t pid, std::uint32_t priorityClass) {
    if (ProcessControl::SetPriorityClass(pid, priorityClass)) return true;
    // Some games refuse the usual rights but accept the set-information
    // right alone.
    const Win32::Handle process = Win32::OpenProcess(Win32::kProcessSetInformation, false, pid);
    if (process == 0) return false;
    const bool ok = Win32::SetPriorityClass(process, FallbackClass(priorityClass));
    Win32::CloseHandle(process);
    return ok;
}

// Runs on each tick while a game wants it, so background apps started during the game are caught
// too. eco_ remembers id and start time, which keeps a process already treated from being set
// again.
void GameWatcher::ApplyEco() {
    for (const auto& process : RunningPrograms()) {
        if (!GameProfiles::IsEcoTarget(ExeOf(process))) continue;
        // Only a process whose start time is known can be told apart from a
        // later one with the same id when it is released.
        const auto start = DesktopProcesses::CreationTime(process.Pid);
        if (!start) continue;
        const auto known = eco_.find(process.Pid);
        if (known != eco_.end() && known->second == *start) continue;
        // A failure for a reused id drops the old record, because that start time belongs to a
        // process that is gone.
        if (Processes::SetEfficiencyMode(process.Pid, true))
            eco_.insert_or_assign(process.Pid, *start);
        else if (known != eco_.end())
            eco_.erase(known);
    }
}

// The creation time is optional: an exited process gives none, which never equals the stored
// start, so it is skipped.
void GameWatcher::ReleaseEco() {
    for (const auto& [pid, start] : eco_)
        if (DesktopProcesses::CreationTime(pid) == start) Processes::SetEfficiencyMode(pid, false);
    eco_.clear();
}

// Returns a pointer into closed_, valid only until closed_ is next changed.
std::vector<std::string>* GameWatcher::ClosedPaths(std::string_view exe) {
    for (auto& [name, paths] : closed_)
        if (Ascii::EqualsIgnoreCase(name, exe)) return &paths;
    return nullptr;
}

// Asks the apps to close by message and reports those that exited. It works in two passes: first
// each window gets the close message, then the exits are awaited, so the apps shut down side by
// side.
std::vector<std::string> GameWatcher::CloseApps(const std::vector<std::string>& names,
                                                const std::vector<std::string>& except) {
    ExeSet spared;
    for (const auto& name : except) spared.Insert(name);
    ExeSet targets;
    for (const auto& name : names)
        if (GameProfiles::CanClose(name) && !spared.Contains(name)) targets.Insert(name);
    if (targets.Empty()) return {};

    struct Candidate {
        std::uint32_t Pid;
        std::string Exe;
        std::string Path;
    };
    const auto windows = Win32::VisibleWindows();
    std::vector<Candidate> candidates;
    for (const auto& process : RunningPrograms()) {
        const std::string exe = ExeOf(process);
        if (!targets.Contains(exe)) continue;
        const auto own = windows.find(process.Pid);
        if (own == windows.end() || own->second.empty()) continue;  // no window: left alone
        for (Win32::Hwnd window : own->second) Win32::PostMessage(window, Win32::kWmClose, 0, 0);
        // The image path is read now because it can no longer be queried once the process has
        // exited.
        candidates.push_back({process.Pid, exe, ProcessControl::ImagePath(process.Pid).value_or(process.Path)});
    }

    // One deadline is shared by the candidates, so the total wait stays near kCloseWait however
    // many apps there are.
    const Clock::MonoTime deadline = Clock::Monotonic() + kCloseWait;
    std::vector<std::string> closed;
    for (const auto& candidate : candidates) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::Monotonic());
        // Once the deadline has passed the remainder is negative; unclamped, the cast to unsigned
        // would turn -1 into a wait of over four billion milliseconds. With 0, an app that has
        // already exited is still counted.
        const auto wait = static_cast<std::uint32_t>(std::max<std::int64_t>(0, left.count()));
        if (!ProcessControl::WaitForExit(candidate.Pid, wait)) continue;  // not forced
        // Only an app with a known path can be started again, so only those are recorded in
        // closed_.
        if (!candidate.Path.empty()) {
            if (auto* paths = ClosedPaths(candidate.Exe))
                AddOnce(*paths, candidate.Path);
            else
                closed_.push_back({candidate.Exe, {candidate.Path}});
        }
        AddOnce(closed, candidate.Exe);
    }
    if (!closed.empty()) Log::Write("Modo Juego cerró: " + Join(closed, ", "));
    return closed;
}

// Starts only the first recorded path of each app and skips apps that are already running, for
// example because the user opened them again. The record is emptied whatever the outcome, so a
// failed start is not repeated.
std::vector<std::string> GameWatcher::ReopenApps() {
    ExeSet running;
    for (const auto& process : RunningPrograms()) running.Insert(ExeOf(process));
    std::vector<std::string> reopened;
    for (const auto& [exe, paths] : closed_) {
        if (running.Contains(exe) || paths.empty()) continue;
        const std::string& path = paths.front();
        // The path is checked again here, since the file may have been moved or removed since it
        // was recorded.
        if (!SafeToReopen(exe, path) || !ProgramLaunch::Start(path)) continue;  // silently skipped
        AddOnce(reopened, exe);
    }
    closed_.clear();
    return reopened;
}

// Gives an object of executable name to array of paths, the form LoadClosed reads back.
JsonValue GameWatcher::ClosedJson() const {
    JsonValue record = JsonValue::object();
    for (const auto& [exe, paths] : closed_) record[exe] = paths;
    return record;
}

// The record comes from outside, so each path must pass SafeToReopen and other elements are
// dropped. An executable already known has its paths replaced, not merged; if none of the new ones
// pass, its entry is removed.
void GameWatcher::LoadClosed(const JsonValue& record) {
    if (!record.is_object()) return;
    for (auto it = record.begin(); it != record.end(); ++it) {
        const std::string& exe = it.key();
        std::vector<std::string> paths;
        if (it->is_array())
            for (const auto& element : *it)
                if (element.is_string() && SafeToReopen(exe, element.get<std::string>()))
                    AddOnce(paths, element.get<std::string>());
        std::vector<std::string>* known = ClosedPaths(exe);
        if (paths.empty()) {
            if (known) std::erase_if(closed_, [&](const auto& entry) { return &entry.second == known; });
            continue;
        }
        if (known)
            *known = std::move(paths);
        else
            closed_.push_back({exe, std::move(paths)});
    }
}

// Accepts a path such as "C:\Apps\foo.exe" for "foo.exe": the app must be closable, the file name
// must match it and end in ".exe", and the file must exist.
bool GameWatcher::SafeToReopen(std::string_view exe, std::string_view path) {
    if (!GameProfiles::CanClose(exe)) return false;
    // A local absolute path: a drive letter, a colon and a backslash. No
    // network share, no device path, no address.
    const char drive = Ascii::Lower(path.size() >= 4 ? path[0] : '\0');
    if (drive < 'a' || drive > 'z' || path[1] != ':' || path[2] != '\\') return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        const bool forbidden = c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?' || c == '/';
        // A colon is allowed only at index 1, after the drive letter; this refuses names like
        // "foo.exe:stream".
        if (static_cast<unsigned char>(c) < 0x20 || forbidden || (c == ':' && i != 1)) return false;
    }
    const std::string_view fileName = WindowsPath::FileName(path);
    if (!Ascii::EqualsIgnoreCase(fileName, exe)) return false;
    // The length test refuses a bare ".exe" and keeps the substr start from going below zero.
    if (fileName.size() <= 4 || !Ascii::EqualsIgnoreCase(fileName.substr(fileName.size() - 4), ".exe")) return false;
    return WindowsPaths::FileExists(path);
}

// Each callback uses a short-lived watcher of its own, so these apps never mix with the ones a
// game session closed. The JSON record is the only link between the two: what closeApps returns
// must be handed to reopenApps.
Turbo::Companions GameWatcher::TurboCompanions() {
    Turbo::Companions companions;
    companions.closeApps = [](const std::vector<std::string>& apps, std::vector<std::string>& closed) {
        GameWatcher watcher;
        closed = watcher.CloseApps(apps, {});
        return watcher.ClosedJson();
    };
    companions.reopenApps = [](const JsonValue& record) {
        GameWatcher watcher;
        watcher.LoadClosed(record);
        return watcher.ReopenApps();
    };
    return companions;
}

}  // namespace kz
