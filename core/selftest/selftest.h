#pragma once
// The self-test report: the program's services called one by one, without
// any window, one line per check in a plain-text file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/doctor.h"
#include "core/analysis/live_sample.h"
#include "core/engine/catalog.h"
#include "core/engine/timer_resolution.h"
#include "core/performance/sleep_test.h"

namespace kz::SelfTest {

inline constexpr std::string_view kTrainingTest = "_autoprueba";
inline constexpr std::string_view kWriteTweak = "sys_menu_delay";
inline constexpr std::string_view kUnwritten = "Autoprueba: no se pudo escribir el informe: ";

// One check: its name and what it does, giving its result text or throwing.
struct Check {
    std::string Name;
    std::function<std::string()> Run;
};

// The checks that run for these arguments, in the report's order: the core
// ones always, each group when its switch ("--doctor", "--fps", "--games",
// "--write") is among the arguments, spelled exactly.
std::vector<Check> Checks(const std::vector<std::string>& arguments);

// The report lines of the checks, run one after the other: "[ok] name:
// result (N ms)", or "[!!] name: error type: message" for one that threw.
std::vector<std::string> RunChecks(const std::vector<Check>& checks);

// The report text: the lines, each ended by CR LF.
std::string ReportText(const std::vector<std::string>& lines);

// Writes the report to `path` (replacing any file, UTF-8 without a
// byte-order mark): 0 when written, else 1 with the failure logged.
int Finish(const std::string& path, const std::vector<std::string>& lines);

// The whole self-test over the process's arguments ("--selftest", the
// report path, then any groups): 0 once the report is written (replacing any
// file, UTF-8 without a byte-order mark), 1 when it could not be written or
// anything outside the checks failed, which is logged. Never throws.
int Run(const std::vector<std::string>& arguments);

// ---- The pieces of the checks' result texts.

// A number as the report prints it: whole numbers plain, others in the
// shortest round-trip form of the current culture; nothing when absent.
std::string Number(std::optional<double> value);
std::string Flag(bool value);
// Windows' own name of a priority class ("Normal", "AboveNormal", ...); "?"
// for any other value.
std::string PriorityClassName(std::uint32_t priorityClass);

// Check 2 over a tweak list.
std::string CatalogText(const std::vector<Tweak>& tweaks);
// Check 4 over a tweak list and a check runner.
std::string ChecksText(const std::vector<Tweak>& tweaks, const std::function<bool(const OperationList&)>& runCheck);
// Check 5: two results stored, the history read, the records always removed.
std::string TrainingMarks();
// Check 7 over a scan's result.
std::string DoctorText(const Doctor::Result& result);
// Check 15 over a sampler: one sample, a wait, a second; `dispose` runs
// whatever happened.
std::string LiveSampleText(const std::function<LiveSample()>& sample, const std::function<void()>& dispose,
                           const std::function<void()>& wait);
// Check 16 over its three readings.
std::string TimerText(const TimerResolution::Resolution& resolution, const SleepPrecision& free,
                      const SleepPrecision& held);

}  // namespace kz::SelfTest
