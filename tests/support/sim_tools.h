#pragma once
// Where the simulated machine's tools run during a test: in the test process
// (Linux, where the Shell hands them to the sim) or as programs the Shell
// starts (the Windows leg, sim/exe), which find the machine's file through
// the environment and log what they answered beside it.
#include <filesystem>
#include <vector>

#include "sim/commands.h"

namespace kz::sim::testing::detail {

// Makes the tools that this process starts use the machine in `file` (an
// empty path: no machine, they refuse to run).
void ShareMachineWithTools(const std::filesystem::path& file);

// What the started tools answered, in order (none on Linux), and forgetting it.
std::vector<RecordedCommand> StartedToolsRecord(const std::filesystem::path& file);
void ClearStartedToolsRecord(const std::filesystem::path& file);

// Whether the tools that the Shell starts are the simulated ones: always on
// Linux; on the Windows leg only under Wine in the prefix that holds them
// (wine-run.sh names them in KZ_WINE_NATIVE_TOOLS). On a real Windows the
// Shell would start the real tools and change the machine.
bool ToolsAreSimulated();

// Whether a record entry holds the time-out its caller gave: a started
// program cannot see its caller's time-out.
bool RecordHoldsTimeOuts();

}  // namespace kz::sim::testing::detail
