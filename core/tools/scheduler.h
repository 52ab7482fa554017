#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz {

// What the task scheduler says about the maintenance task; the texts as
// schtasks prints them, in the system's language.
struct TaskStatus {
    bool Exists = false;
    std::string Schedule;
    std::string NextRun;
    std::string LastRun;
    std::string LastResult;
    friend bool operator==(const TaskStatus&, const TaskStatus&) = default;
    std::string ToString() const;
};

// The one scheduled task that starts this program with "--mantenimiento",
// through schtasks.exe (30 s each call). No state; any thread.
namespace Scheduler {

inline constexpr const char* kTaskName = "KORVANE\\Mantenimiento";

// Key ("DAILY", "WEEKLY", "ONLOGON") and Spanish label, in this order.
const std::vector<std::pair<std::string, std::string>>& Frequencies();

// Creates or replaces the task; nothing on success, else the error text.
// The time must be "HH:MM" in ASCII digits and, for WEEKLY, the weekday one
// of MON, TUE, WED, THU, FRI, SAT, SUN: anything else is refused before
// schtasks runs.
std::optional<std::string> Create(std::string_view frequency, std::string_view time, std::string_view weekday);
std::optional<std::string> Delete();
TaskStatus Status();

namespace detail {
// schtasks' argument line for Create, or the refusal text.
std::optional<std::string> Validate(std::string_view frequency, std::string_view time, std::string_view weekday);
std::string CreateArguments(std::string_view frequency, std::string_view time, std::string_view weekday,
                            std::string_view exePath);
// The fields of "/Query /V /FO LIST" output (English or Spanish labels).
TaskStatus ParseStatus(std::string_view output);
// The last line of the tool's trimmed output and error output; "" when none.
std::string LastLine(std::string_view output, std::string_view error);
}  // namespace detail

}  // namespace Scheduler
}  // namespace kz
