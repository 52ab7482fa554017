// Starting a program on the Linux build: it joins the simulated machine's
// Windows processes, with a visible main window so that it can be closed
// again, and it runs with the user's normal rights ("elevated" false) even
// when this program is elevated. Through the shell, the machine's
// uninstallers run (sim/uninstallers.h).
#include <algorithm>
#include <memory>
#include <string>

#include "core/base/ascii.h"
#include "core/platform/clock.h"
#include "core/platform/process_control.h"
#include "core/platform/program_launch.h"
#include "core/platform/simulated/facts.h"
#include "core/platform/windows_paths.h"
#include "sim/uninstallers.h"

namespace kz::ProgramLaunch {
namespace {

// Ids and handles in the seed's spacing, above every one in use.
constexpr double kPidStep = 132;
constexpr double kHwndStep = 2;

std::string FileNameOf(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOf(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

double Highest(const JsonValue& list, const char* key, double floor) {
    double highest = floor;
    if (list.is_array())
        for (const auto& item : list)
            if (item.is_object()) highest = std::max(highest, Json::Num(item, key, 0));
    return highest;
}

// A started uninstaller: it runs until its end time on the program's clock.
// Waiting does not block; the caller's own pause between looks is the wait.
class SimulatedShellProcess final : public ShellProcess {
public:
    explicit SimulatedShellProcess(double endsAt) : endsAt_(endsAt) {}
    State Wait(std::uint32_t, ShellFailure&) override {
        return Clock::UnixSeconds() >= endsAt_ ? State::Exited : State::Running;
    }

private:
    double endsAt_;
};

}  // namespace

ShellStart StartThroughShell(std::string_view file, std::string_view arguments) {
    ShellStart result;
    if (file.empty() || file.find('\0') != std::string_view::npos || arguments.find('\0') != std::string_view::npos) {
        result.Failure.Message = "El nombre de archivo no es válido.";
        return result;
    }
    const double now = Clock::UnixSeconds();
    const sim::uninstallers::Started started = sim::uninstallers::Start(file, arguments, now);
    switch (started.outcome) {
        case sim::uninstallers::Started::Outcome::Declined:
            result.Failure = ShellFailure{true, "La operación fue cancelada por el usuario."};
            return result;
        case sim::uninstallers::Started::Outcome::Running:
            result.Process = std::make_unique<SimulatedShellProcess>(started.endsAt);
            return result;
        case sim::uninstallers::Started::Outcome::NotFound:
            break;
    }
    // Any other program of the machine opens and ends at once.
    if (!WindowsPaths::FileExists(file)) {
        result.Failure.Message = "El sistema no puede encontrar el archivo especificado.";
        return result;
    }
    result.Process = std::make_unique<SimulatedShellProcess>(now);
    return result;
}

bool Start(std::string_view exePath) {
    if (exePath.empty() || exePath.find('\0') != std::string_view::npos) return false;
    // CreateProcess fails for a file the machine does not have.
    if (!WindowsPaths::FileExists(exePath)) return false;
    const std::string name = FileNameOf(exePath);
    if (name.empty()) return false;
    const double startTime = Clock::UnixSeconds();
    return sim::Machine::Write([&](JsonValue& doc) {
        JsonValue& processes = simfacts::Slot(doc, "processes", JsonValue::array());
        JsonValue& windows = simfacts::Slot(doc, "windows", JsonValue::array());
        const double pid = Highest(processes, "pid", ProcessControl::kMaxHostPid) + kPidStep;
        const double hwnd = Highest(windows, "hwnd", 65536) + kHwndStep;
        processes.push_back({{"pid", static_cast<std::uint64_t>(pid)},
                             {"name", name},
                             {"path", std::string(exePath)},
                             {"priority", ProcessControl::kNormalPriorityClass},
                             {"cpu_load", 0.1},
                             {"cpu_time_ms", 0},
                             {"working_set", 104857600},
                             {"start_time", startTime},
                             {"working_folder", FolderOf(exePath)},
                             {"elevated", false}});
        windows.push_back({{"hwnd", static_cast<std::uint64_t>(hwnd)},
                           {"pid", static_cast<std::uint64_t>(pid)},
                           {"tid", static_cast<std::uint64_t>(pid) + 4},
                           {"visible", true},
                           {"owner", 0},
                           {"title", ProcessControl::ProcessNameOf(name)}});
        return true;
    });
}

}  // namespace kz::ProgramLaunch
