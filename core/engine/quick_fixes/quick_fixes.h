#pragma once
// The quick fixes: four everyday complaints (a slow PC, lag, a stuttering
// game, no Internet), each answered by a short battery of live checks. A
// check reads or measures one thing, judges it against fixed thresholds and
// gives one or a few findings, some with an action word for the main window.
// No state beyond the tables; blocking (a whole run takes many seconds), so
// it runs on a worker.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/snapshot.h"
#include "core/base/command_result.h"
#include "core/base/ignored_processes.h"
#include "core/games/process_sampler.h"
#include "core/network/audit.h"
#include "core/network/dns.h"
#include "core/network/ping.h"
#include "core/performance/sleep_test.h"
#include "core/performance/stutter_test.h"
#include "core/platform/memory.h"
#include "core/platform/system_drive.h"
#include "core/tools/startup.h"

namespace kz {

struct QuickFinding {
    std::string Title;
    std::string Detail;
    std::string Status;       // "ok", "warn", "bad" or "info"
    std::string Action;       // an action word of the main window; empty when nothing is to be done
    std::string ActionLabel;  // the button's text; empty when nothing is to be done

    bool operator==(const QuickFinding&) const = default;
    // "QuickFinding { Title = …, Detail = …, Status = …, Action = …, ActionLabel = … }"
    std::string ToString() const;
};
inline std::ostream& operator<<(std::ostream& out, const QuickFinding& finding) {
    return out << finding.ToString();
}

struct Problem {
    std::string Id;
    std::string Title;
    std::string Subtitle;
    std::string Icon;
    std::vector<std::string> Checks;  // check ids, in the order they run

    bool operator==(const Problem&) const = default;
    // "Problem { Id = …, Title = …, Subtitle = …, Icon = …, Checks = [ram, cpu] }"
    std::string ToString() const;
};
inline std::ostream& operator<<(std::ostream& out, const Problem& problem) {
    return out << problem.ToString();
}

namespace QuickFixes {

// The echoes of the "ping" check, the rounds of "dns", the seconds of "dpc",
// the sleeps of "timer" and the time-out of the console tools.
inline constexpr int kPingEchoes = 10;
inline constexpr int kPingPauseMs = 150;
inline constexpr int kDnsRounds = 1;
inline constexpr int kStutterSeconds = 6;
inline constexpr int kSleepCount = 100;
inline constexpr unsigned kSleepMs = 1;
inline constexpr int kCommandTimeout = 180;
// The "cpu" check's two samples, this far apart, of at most this many processes.
inline constexpr int kCpuPauseMs = 1000;
inline constexpr int kCpuTop = 500;

// Where the checks read and measure the machine; tests hand in their own.
struct Sources {
    std::function<Memory::Info()> memory;
    std::function<std::optional<SystemDrive::Space>()> systemDrive;
    std::function<std::vector<StartupItem>()> startup;
    // A command line through the command interpreter (Shell::Run).
    std::function<CommandResult(std::string_view commandLine, int timeoutSeconds)> run;
    // The optimisation score of the applied tweaks for the snapshot, in per cent.
    std::function<int(const Snapshot* snapshot)> score;
    std::function<LatencyResult(std::string_view target, int count, int pauseMs)> ping;
    std::function<std::optional<bool>()> onWifi;
    std::function<std::vector<DnsResult>(int rounds)> dns;
    std::function<StutterResult(int seconds)> stutter;
    std::function<SleepPrecision(int count, unsigned targetMs, bool hold)> sleep;
    std::function<std::optional<std::int64_t>(std::string_view driverDate)> driverAgeDays;
    std::function<std::string(std::string_view adapterName)> driverVendorUrl;
    std::function<std::vector<AuditItem>()> diagnose;
    // A new process sampler: each call of what it returns takes one sample of
    // at most `top` processes.
    std::function<std::function<std::vector<ProcInfo>(int top)>()> sampler;
    std::function<void(int ms)> wait;
    // The game executables ("game.exe"), compared ignoring case.
    std::function<std::vector<std::string>()> gameExecutables;
};

// The machine's sources: the services of the analysis, performance, network,
// games and tools libraries, with the settings' pinged address.
Sources MachineSources();

// Called on the checking thread: (fraction 0..1, the check id or "").
using Progress = std::function<void(double fraction, const std::string& label)>;

// "slow", "lag", "stutter", "internet", in that order.
const std::vector<Problem>& Problems();
// The problem of an id (exact), or null.
const Problem* ProblemOf(std::string_view id);
// Every check id, in the order the checks are described.
const std::vector<std::string>& CheckIds();

// "bad" 0, "warn" 1, "info" 2, "ok" 3, anything else 4.
int StatusRank(std::string_view status);

// The findings of all the problem's checks, most serious first (stable); a
// check that throws gives one "Comprobación no disponible" finding and the
// others still run. Progress (i / n, check id) before each check, then (1, "").
// An unknown id gives no findings and no progress.
std::vector<QuickFinding> Run(std::string_view problemId, const Snapshot* snapshot, const Progress& progress = {},
                              const Sources& sources = MachineSources());

// The findings of one check (possibly none); an id that is not a check gives
// none. Throws when a service fails or the machine cannot be read.
std::vector<QuickFinding> Check(std::string_view checkId, const Snapshot* snapshot,
                                const Sources& sources = MachineSources());

// The name of the active power scheme in powercfg's output: the text after
// the last "(" without the trailing ")", line breaks and blanks; "Activo."
// when there is no "(".
std::string SchemeName(std::string_view output);

}  // namespace QuickFixes
}  // namespace kz
