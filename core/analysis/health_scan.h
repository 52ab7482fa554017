#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/health_event.h"
#include "core/base/command_result.h"
#include "core/base/scoped_override.h"

// The event-log health scan: thirteen known kinds of trouble looked up in the
// Windows event logs over the last days, one PowerShell run each, and a score
// from what was found. It only reads the logs.
namespace kz::HealthScan {

// One kind of trouble: where its events are logged and what to tell the user.
struct Rule {
    std::string Category;
    std::string Severity;  // "bad", "warn" or "info"
    std::string Log;
    std::string Provider;
    std::vector<std::int32_t> Ids;
    std::string Title;
    std::string Advice;

    friend bool operator==(const Rule&, const Rule&) = default;
};

// The thirteen rules, in the order the scan runs them.
const std::vector<Rule>& Rules();

// Seconds each rule's PowerShell run may take.
inline constexpr int kTimeoutSeconds = 40;

// The script that counts a rule's events since `since` ("yyyy-MM-ddTHH:mm:ss",
// local time) and prints the count, the newest one's time and first line.
std::string Script(const Rule& rule, std::string_view since);

// Local time now minus `days`, as the scripts take it.
std::string Since(int days);

// The event a rule's run reports, or nothing: a failed run, no output, output
// that is not a JSON object, or a count that is missing, of another type or
// below 1.
std::optional<HealthEvent> ReadOutput(const Rule& rule, const CommandResult& result);

// Severity first ("bad", "warn", "info", anything else), then the larger
// count; equal ones keep their order.
void Sort(std::vector<HealthEvent>& events);

// Runs every rule over the last `days` days (blocking: up to 13 runs of 40 s,
// call it on a worker). `progress`, when given, is called on this thread with
// (rule index) / 13 before each rule and with 1 at the end. Never throws; a
// rule that fails gives nothing and the scan goes on.
std::vector<HealthEvent> Run(int days, const std::function<void(double)>& progress = {});

// 100 minus the penalties of the events, at least 0: "bad" min(10 + 2 × count,
// 30), "warn" min(3 + count, 12), anything else 1.
int Score(const std::vector<HealthEvent>& events);

// What the scan runs its scripts on, for tests; empty keeps Shell::PowerShell.
struct Seam {
    std::function<CommandResult(std::string_view script, int timeoutSeconds)> PowerShell;
};
// Returns the seam it replaces.
Seam SetSeamForTests(Seam seam);
using ScopedSeam = ScopedOverride<Seam, &SetSeamForTests>;

}  // namespace kz::HealthScan
