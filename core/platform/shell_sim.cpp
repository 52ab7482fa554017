// The Linux build's Shell: command lines that name a Windows tool are
// answered by the simulated machine; every other program is a real process.
#include <filesystem>
#include <mutex>

#include "core/platform/clock.h"
#include "core/platform/shell.h"
#include "core/platform/shell_detail.h"
#include "sim/commands.h"
#include "sim/time_source.h"

namespace kz::Shell {
namespace {

// The simulated machine dates what it does (restore points, for one) by the
// program's clock, so that a test that fixes the clock fixes the machine's.
void ShareTheClock() {
    static std::once_flag once;
    std::call_once(once, [] {
        sim::SetTimeSource({[] { return Clock::Now(); }, [](Clock::WallTime at) { return Clock::UtcOffset(at); }});
    });
}

}  // namespace

CommandResult Start(std::string_view program, std::string_view arguments, int timeoutSeconds) {
    try {
        if (sim::IsWindowsProgram(program)) {
            ShareTheClock();
            sim::CommandOutput out = sim::Run(program, arguments, timeoutSeconds);
            return CommandResult{out.exitCode, std::move(out.out), std::move(out.err)};
        }
        return detail::StartProcess(program, arguments, timeoutSeconds);
    } catch (const std::exception& e) {
        return CommandResult::Failed(e.what());
    } catch (...) {
        return CommandResult::Failed("no se pudo iniciar");
    }
}

void Reveal(std::string_view path) {
    try {
        if (path.empty()) return;
        // The desktop's file manager shows the folder that holds the file.
        std::filesystem::path folder = std::filesystem::path(std::string(path)).parent_path();
        if (folder.empty()) return;
        detail::StartDetached("xdg-open", folder.string());
    } catch (...) {
    }
}

void Open(std::string_view target) {
    try {
        if (target.empty()) return;
        detail::StartDetached("xdg-open", std::string(target));
    } catch (...) {
    }
}

}  // namespace kz::Shell
