// The desktop's processes on the Linux build: the simulated machine's
// Windows processes. A simulated process started at its "start_time" (Unix
// seconds) or, without one, when the machine booted; a host process at the
// start time /proc gives.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/platform/desktop_processes.h"
#include "core/platform/simulated/facts.h"
#include "core/platform/simulated_processes.h"
#include "core/platform/uptime.h"

namespace kz::DesktopProcesses {
namespace {

std::optional<double> HostBootSeconds() {
    std::ifstream stat("/proc/stat");
    std::string word;
    while (stat >> word)
        if (word == "btime") {
            double seconds = 0;
            if (stat >> seconds) return seconds;
            return std::nullopt;
        }
    return std::nullopt;
}

// Field 22 of /proc/<pid>/stat: clock ticks after boot (the name, field 2,
// may hold blanks and parentheses, so the count starts after its last ")").
std::optional<double> HostStartSeconds(std::uint32_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    const auto boot = HostBootSeconds();
    if (close == std::string::npos || !boot) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(rest >> field)) return std::nullopt;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    try {
        return *boot + std::stod(field) / static_cast<double>(ticks);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<ProcessControl::ProcessFacts> Snapshot() {
    // The machine's own processes only: reading every host process only to
    // leave it out cost more than the rest of the program's idle work.
    return SimulatedProcesses::Snapshot();
}

std::optional<Clock::WallTime> CreationTime(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    if (pid <= ProcessControl::kMaxHostPid) {
        const auto seconds = HostStartSeconds(pid);
        if (!seconds) return std::nullopt;
        return Clock::FromUnixSeconds(*seconds);
    }
    const auto start = sim::Machine::Read([&](const JsonValue& doc) -> std::optional<double> {
        const JsonValue* list = simfacts::Find(doc, "processes");
        if (!list || !list->is_array()) return std::nullopt;
        for (const auto& p : *list) {
            if (!p.is_object() || Json::Num(p, "pid", 0) != static_cast<double>(pid)) continue;
            auto it = p.find("start_time");
            if (it != p.end() && it->is_number()) return it->get<double>();
            return -1.0;  // running since boot
        }
        return std::nullopt;
    });
    if (!start) return std::nullopt;
    if (*start >= 0) return Clock::FromUnixSeconds(*start);
    // Read once: two readings of the clocks differ by a moment, and a start
    // time that moves would make the same process look like a new one.
    static const Clock::WallTime boot = Clock::Now() - std::chrono::milliseconds(Uptime::SinceStartMs());
    return boot;
}

}  // namespace kz::DesktopProcesses
