/*
 * Creates, deletes and queries one scheduled task by building schtasks command lines and reading
 * the tool's text back. Creation passes through validation first, then the argument builder, then
 * the shell; a failure at any step becomes a text for the user, while success is an empty
 * optional. Queries take the opposite path, from the printed list to a TaskStatus, matching labels
 * in two languages.
 */
#include "core/tools/scheduler.h"

#include <map>

#include "core/base/ascii.h"
#include "core/platform/culture.h"
#include "core/platform/shell.h"
#include "core/storage/paths.h"

namespace kz {

std::string TaskStatus::ToString() const {
    return "TaskStatus { Exists = " + std::string(Exists ? "True" : "False") + ", Schedule = " + Schedule +
           ", NextRun = " + NextRun + ", LastRun = " + LastRun + ", LastResult = " + LastResult + " }";
}

}  // namespace kz

namespace kz::Scheduler {
namespace {

constexpr int kTimeoutSeconds = 30;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& Frequencies() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"DAILY", "Cada día"}, {"WEEKLY", "Cada semana"}, {"ONLOGON", "Al iniciar sesión"}};
    return table;
}

namespace detail {

// The time is checked for each frequency, ONLOGON included, although CreateArguments leaves it out
// there. The weekday matters only for WEEKLY.
std::optional<std::string> Validate(std::string_view frequency, std::string_view time, std::string_view weekday) {
    bool known = false;
    for (const auto& [key, label] : Frequencies()) known = known || key == frequency;
    if (!known) return std::string("Frecuencia no válida");
    // The length test comes first so that the indexing after it stays in range: "09:30" has the
    // right shape, "9:30" already fails on its length.
    if (time.size() != 5 || time[2] != ':' || !IsDigit(time[0]) || !IsDigit(time[1]) || !IsDigit(time[3]) ||
        !IsDigit(time[4]))
        return std::string("Hora no válida (HH:MM)");
    if (frequency == "WEEKLY") {
        static const char* const kDays[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
        bool day = false;
        for (const char* d : kDays) day = day || weekday == d;
        if (!day) return std::string("Día de la semana no válido");
    }
    return std::nullopt;
}

std::string CreateArguments(std::string_view frequency, std::string_view time, std::string_view weekday,
                            std::string_view exePath) {
    // The escaped quotes survive inside the quoted /TR value, so a path with spaces stays one word
    // of the stored action: C:\My Apps\k.exe is passed as "\"C:\My Apps\k.exe\" --mantenimiento".
    std::string action = "\\\"" + std::string(exePath) + "\\\" --mantenimiento";
    // /F replaces an existing task without asking, and /RL LIMITED runs it without elevated
    // rights.
    std::string args = "/Create /F /TN " + Quoted(kTaskName) + " /TR " + Quoted(action) + " /SC " +
                       std::string(frequency) + " /RL LIMITED";
    // A logon trigger has no clock time. WEEKLY at 09:30 on MON ends in "/ST 09:30 /D MON", DAILY
    // in "/ST 09:30" alone.
    if (frequency == "DAILY" || frequency == "WEEKLY") args += " /ST " + std::string(time);
    if (frequency == "WEEKLY") args += " /D " + std::string(weekday);
    return args;
}

TaskStatus ParseStatus(std::string_view output) {
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // With no newline left, end is the size and start becomes size + 1, which ends the loop; a
    // trailing newline only yields one more empty line, skipped below.
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        // Searching from position 1 demands a label of at least one character. Only the first
        // colon found splits the line, so a value such as "9:30:00" keeps its own colons.
        size_t colon = line.find(':', 1);
        if (line.empty() || colon == std::string_view::npos) continue;
        std::string label = Culture::ToLowerInvariant(Ascii::Trim(line.substr(0, colon)));
        std::string value(Ascii::Trim(line.substr(colon + 1)));
        fields.emplace(std::move(label), std::move(value));  // the first occurrence wins
    }
    // Labels are tried in the order given and must be written in lower case, because the map's
    // keys were lowered above.
    auto pick = [&](std::initializer_list<const char*> labels) {
        for (const char* l : labels)
            if (auto it = fields.find(l); it != fields.end()) return it->second;
        return std::string();
    };
    TaskStatus s;
    // Set without looking at the fields: Status calls this only after a successful query.
    s.Exists = true;
    s.Schedule = pick({"tipo de programación", "schedule type"});
    s.NextRun = pick({"hora próxima ejecución", "próxima hora de ejecución", "next run time"});
    s.LastRun = pick({"última hora de ejecución", "hora última ejecución", "last run time"});
    s.LastResult = pick({"último resultado", "last result"});
    return s;
}

std::string LastLine(std::string_view output, std::string_view error) {
    // Error text goes last so that it is preferred: output "done\n" with error "ERROR: x\n" gives
    // "ERROR: x".
    std::string all = std::string(output) + std::string(error);
    std::string_view trimmed = Ascii::Trim(all);
    size_t cut = trimmed.find_last_of('\n');
    std::string_view last = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
    return std::string(Ascii::Trim(last));
}

}  // namespace detail

std::optional<std::string> Create(std::string_view frequency, std::string_view time, std::string_view weekday) {
    // This must come before the command line is built, since CreateArguments inserts these words
    // unquoted.
    if (auto refused = detail::Validate(frequency, time, weekday)) return refused;
    std::string exe = Paths::ToUtf8(Paths::ExePath());
    // A Windows path cannot hold a double quote; one here would end the action early.
    if (exe.empty() || exe.find('"') != std::string::npos) return std::string("No se pudo crear la tarea.");
    auto r = Shell::Start("schtasks.exe", detail::CreateArguments(frequency, time, weekday, exe), kTimeoutSeconds);
    if (r.Ok()) return std::nullopt;
    std::string text = detail::LastLine(r.Output, r.Error);
    return text.empty() ? std::string("No se pudo crear la tarea.") : text;
}

std::optional<std::string> Delete() {
    // /F suppresses the confirmation question, which nobody could answer here.
    auto r = Shell::Start("schtasks.exe", "/Delete /F /TN " + Quoted(kTaskName), kTimeoutSeconds);
    if (r.Ok()) return std::nullopt;
    std::string text = detail::LastLine(r.Output, r.Error);
    return text.empty() ? std::string("No se pudo eliminar la tarea.") : text;
}

TaskStatus Status() {
    auto r = Shell::Start("schtasks.exe", "/Query /TN " + Quoted(kTaskName) + " /V /FO LIST", kTimeoutSeconds);
    // A query that fails for whatever reason is reported as a task that does not exist.
    if (!r.Ok()) return TaskStatus{};
    return detail::ParseStatus(r.Output);
}

}  // namespace kz::Scheduler
