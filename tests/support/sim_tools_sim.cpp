#include "tests/support/sim_tools.h"

namespace kz::sim::testing::detail {

void ShareMachineWithTools(const std::filesystem::path&) {
    // The Shell answers the tools in this process, from the same Machine.
}

std::vector<RecordedCommand> StartedToolsRecord(const std::filesystem::path&) {
    return {};
}

void ClearStartedToolsRecord(const std::filesystem::path&) {}

bool ToolsAreSimulated() {
    return true;
}

bool RecordHoldsTimeOuts() {
    return true;
}

}  // namespace kz::sim::testing::detail
