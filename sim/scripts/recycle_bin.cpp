// Clear-RecycleBin over the machine's "recycle_bin" ({"items", "bytes"}):
// emptied, and it answers nothing, as the cmdlet does with -Force.
#include "sim/commands.h"
#include "sim/machine.h"

namespace kz::sim {
namespace {

CommandOutput ClearRecycleBin(const std::string&, ToolContext&) {
    Machine::Write([](JsonValue& doc) {
        if (!doc.is_object()) return;
        doc["recycle_bin"] = JsonValue{{"items", 0}, {"bytes", 0}};
    });
    return CommandOutput{0, "", ""};
}

const ScriptRegistrar kClearRecycleBin{"Clear-RecycleBin -Force -ErrorAction Stop", &ClearRecycleBin};

}  // namespace
}  // namespace kz::sim
