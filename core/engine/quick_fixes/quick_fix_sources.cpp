/*
 * Binds each data source of the quick checks to the real machine: memory, disk, processes,
 * network, timers and the state document. The checks reach the system only through these
 * functions, so other ones can take their place without a change to the checks. Nothing is
 * measured while the set is built; each lambda does its work when a check calls it.
 */
#include <chrono>
#include <memory>
#include <thread>

#include "core/analysis/findings.h"
#include "core/engine/presets.h"
#include "core/engine/quick_fixes/quick_fixes.h"
#include "core/games/game_profiles.h"
#include "core/platform/shell.h"
#include "core/storage/state.h"

namespace kz::QuickFixes {

Sources MachineSources() {
    Sources s;
    s.memory = [] { return Memory::Status(); };
    s.systemDrive = [] { return SystemDrive::Query(); };
    s.startup = [] { return Startup::List(); };
    s.run = [](std::string_view commandLine, int timeoutSeconds) { return Shell::Run(commandLine, timeoutSeconds); };
    s.score = [](const Snapshot* snapshot) {
        // Read again on each call, so the score follows tweaks applied in the meantime.
        const std::vector<std::string> ids = State::AppliedIds();
        return static_cast<int>(Presets::OptimizationScore(Presets::IdSet(ids.begin(), ids.end()), snapshot).Percent);
    };
    s.ping = [](std::string_view target, int count, int pauseMs) { return Network::Ping(target, count, pauseMs); };
    s.onWifi = [] { return Network::OnWifi(); };
    s.dns = [](int rounds) { return Network::DnsBenchmark(rounds); };
    s.stutter = [](int seconds) { return StutterTest::Run(seconds); };
    s.sleep = [](int count, unsigned targetMs, bool hold) { return SleepTest::Measure(count, targetMs, hold); };
    s.driverAgeDays = [](std::string_view date) { return Diagnostics::DriverAgeDays(date); };
    s.driverVendorUrl = [](std::string_view name) { return Diagnostics::DriverVendorUrl(name); };
    s.diagnose = [] { return Network::Diagnose(); };
    s.sampler = [] {
        // Each run its own sampler: shares are measured between its own samples.
        auto sampler = std::make_shared<ProcessSampler>();
        // The returned function shares ownership of the sampler and keeps it alive between calls.
        // std::function needs a target that can be copied, which a unique_ptr in the capture would
        // prevent.
        return std::function<std::vector<ProcInfo>(int)>([sampler](int top) { return sampler->Sample(top); });
    };
    s.wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    s.gameExecutables = [] { return GameProfiles::GameExecutables().Names(); };
    return s;
}

}  // namespace kz::QuickFixes
