/*
 * Connects simulated tools that run as separate programs to the test's machine, through an
 * environment variable they inherit and a log found from the machine file's path.
 */
#include <windows.h>

#include <system_error>

#include "sim/command_log.h"
#include "tests/support/sim_tools.h"
#include "tests/support/wine_detect.h"

namespace kz::sim::testing::detail {

void ShareMachineWithTools(const std::filesystem::path& file) {
    // Started programs inherit this process's environment block.
    SetEnvironmentVariableW(L"KZ_SIM_MACHINE", file.empty() ? nullptr : file.c_str());
}

std::vector<RecordedCommand> StartedToolsRecord(const std::filesystem::path& file) {
    return ReadCommandLog(CommandLogPath(file));
}

void ClearStartedToolsRecord(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(CommandLogPath(file), ec);
}

// A value too long for the buffer makes the call return the size it needs, so it still counts as
// set; an unset one gives 0.
bool ToolsAreSimulated() {
    wchar_t value[8];
    return kz::test::UnderWine() && GetEnvironmentVariableW(L"KZ_WINE_NATIVE_TOOLS", value, 8) > 0;
}

bool RecordHoldsTimeOuts() {
    return false;
}

}  // namespace kz::sim::testing::detail
