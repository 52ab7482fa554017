#include "core/engine/scheduled_tasks.h"

#include <algorithm>
#include <string>

#include "core/base/ascii.h"
#include "core/platform/shell.h"

namespace kz::ScheduledTasks {
namespace {

constexpr int kTimeout = 30;

// The path as one argument, always in quotation marks as schtasks is usually
// called; backslashes before the closing quote are doubled so that they stay
// backslashes.
std::string Quoted(std::string_view path) {
    std::size_t trailing = 0;
    while (trailing < path.size() && path[path.size() - 1 - trailing] == '\\') ++trailing;
    return "\"" + std::string(path) + std::string(trailing, '\\') + "\"";
}

}  // namespace

bool IsAcceptedPath(std::string_view taskPath) {
    if (taskPath.empty()) return false;
    return std::none_of(taskPath.begin(), taskPath.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return c == '"' || u < 0x20 || u == 0x7F;
    });
}

bool IsDisabled(std::string_view taskPath) {
    if (!IsAcceptedPath(taskPath)) return false;
    // schtasks itself, the path as one quoted argument.
    CommandResult r = Shell::Start("schtasks.exe", "/Query /TN " + Quoted(taskPath) + " /FO CSV /NH", kTimeout);
    if (!r.Ok()) return false;
    std::string out = Ascii::Lower(r.Output);
    return out.find("deshabilitado") != std::string::npos || out.find("disabled") != std::string::npos;
}

bool SetEnabled(std::string_view taskPath, bool enabled) {
    if (!IsAcceptedPath(taskPath)) return false;
    const char* action = enabled ? " /Enable" : " /Disable";
    return Shell::Start("schtasks.exe", "/Change /TN " + Quoted(taskPath) + action, kTimeout).Ok();
}

}  // namespace kz::ScheduledTasks
