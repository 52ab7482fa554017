/*
 * Frees physical memory by trimming the working sets of other processes and by purging the standby
 * list. TrimBackground joins the caller's names with those of the registered game callback, trims
 * the processes that Spared does not hold back, and measures the gain as a difference in available
 * memory. The callback is shared state behind one mutex.
 */
#include "core/engine/memory_tools.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/base/ascii.h"
#include "core/engine/step_hooks.h"
#include "core/platform/memory.h"
#include "core/platform/process_control.h"
#include "core/platform/win32.h"

namespace kz::MemoryTools {
namespace {

constexpr std::string_view kKeep[] = {
    "system",       "registry", "smss.exe",    "csrss.exe",       "wininit.exe",    "services.exe",        "lsass.exe",
    "winlogon.exe", "dwm.exe",  "audiodg.exe", "fontdrvhost.exe", "memcompression", "korvanezorariviv.exe"};

std::mutex& GamesLock() {
    static std::mutex m;
    return m;
}

std::function<std::vector<std::string>()>& Games() {
    static std::function<std::vector<std::string>()> games;
    return games;
}

double AvailableMib() {
    return static_cast<double>(Memory::Status().AvailableBytes) / 1048576.0;
}

bool Matches(std::string_view name, std::string_view candidate) {
    // A name with ".exe" appended also matches.
    if (Ascii::EqualsIgnoreCase(name, candidate)) return true;
    // The suffix test goes one way: a process "dwm" matches the candidate "dwm.exe" (3 + 4 = 7
    // characters), but a process "dwm.exe" does not match the candidate "dwm". Names to spare
    // should therefore carry their extension.
    return candidate.size() == name.size() + 4 && Ascii::StartsWithIgnoreCase(candidate, name) &&
           Ascii::EqualsIgnoreCase(candidate.substr(name.size()), ".exe");
}

}  // namespace

bool InKeepSet(std::string_view imageName) {
    for (std::string_view k : kKeep)
        if (Ascii::EqualsIgnoreCase(k, imageName)) return true;
    return false;
}

void SetGameList(std::function<std::vector<std::string>()> games) {
    std::lock_guard guard(GamesLock());
    Games() = std::move(games);
}

bool Spared(std::string_view name, const std::vector<std::string>& spare) {
    for (std::string_view k : kKeep)
        if (Matches(name, k)) return true;
    for (const std::string& s : spare)
        if (Matches(name, s)) return true;
    return false;
}

int TrimBackground(const std::vector<std::string>& extra) {
    std::vector<std::string> spare = extra;
    {
        // The callback runs while the lock is held, so it must not call SetGameList, which takes
        // the same non-recursive mutex.
        std::lock_guard guard(GamesLock());
        if (Games()) {
            const std::vector<std::string> games = Games()();
            spare.insert(spare.end(), games.begin(), games.end());
        }
    }
    const double before = AvailableMib();
    const std::uint32_t self = ProcessControl::CurrentPid();
    for (const ProcessControl::ProcessEntry& p : ProcessControl::List()) {
        if (p.Pid == 0 || p.Pid == 4 || p.Pid == self) continue;
        if (Spared(p.Name, spare)) continue;
        ProcessControl::TrimWorkingSet(p.Pid);  // processes that cannot be opened are passed over
    }
    StepHooks::Reach(StepHooks::kTrimWaiting);
    // Blocks the caller for at least 600 ms before the second reading, even when nothing was
    // trimmed.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const double gained = AvailableMib() - before;
    // The reading covers the whole system, so what other programs took or released meanwhile
    // counts too. A gain of 12.9 gives 12, a loss gives 0.
    return gained > 0 ? static_cast<int>(std::trunc(gained)) : 0;
}

bool PurgeStandby() {
    try {
        Win32::EnablePrivilege("SeProfileSingleProcessPrivilege");
        std::uint32_t command = Win32::kMemoryPurgeStandbyList;
        // Status 0 is success. A refused call gives false, and so does an exception from either
        // step.
        return Win32::NtSetSystemInformation(Win32::kSystemMemoryListInformation, &command, sizeof command) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace kz::MemoryTools
