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

namespace detail {

CommandResult StartProgram(std::string_view program, std::string_view arguments, int timeoutSeconds) {
    if (sim::IsWindowsProgram(program)) {
        ShareTheClock();
        sim::CommandOutput out = sim::Run(program, arguments, timeoutSeconds);
        // Read as the Windows build reads it: the console tools' text comes
        // already decoded, everything else (PowerShell) as UTF-8, so bytes a
        // script printed in the OEM code page turn into U+FFFD here too.
        if (!PrintsInOemCodePage(program)) {
            out.out = SanitizeUtf8(out.out);
            out.err = SanitizeUtf8(out.err);
        }
        return CommandResult{out.exitCode, std::move(out.out), std::move(out.err)};
    }
    return StartProcess(program, arguments, timeoutSeconds);
}

void RevealPath(std::string_view path) {
    // The desktop's file manager shows the folder that holds the file.
    std::filesystem::path folder = std::filesystem::path(std::string(path)).parent_path();
    if (!folder.empty()) StartDetached("xdg-open", folder.string());
}

void OpenTarget(std::string_view target) {
    StartDetached("xdg-open", std::string(target));
}

}  // namespace detail
}  // namespace kz::Shell
