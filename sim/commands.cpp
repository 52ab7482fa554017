#include "sim/commands.h"

#include <map>
#include <mutex>

namespace kz::sim {
namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, ToolHandler> tools;
    std::map<std::string, ScriptHandler> scripts;
    std::vector<RecordedCommand> record;
};
Registry& R() {
    static Registry r;
    return r;
}
std::string Lower(std::string s) {
    for (char& c : s) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
}  // namespace

bool IsWindowsProgram(std::string_view) { return false; }

CommandOutput Run(std::string_view, std::string_view) { return CommandOutput{9009, "", ""}; }
CommandOutput RunCmdLine(std::string_view) { return CommandOutput{9009, "", ""}; }

void RegisterTool(std::string name, ToolHandler handler) {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    r.tools[Lower(std::move(name))] = std::move(handler);
}

void RegisterScript(std::string key, ScriptHandler handler) {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    r.scripts[std::move(key)] = std::move(handler);
}

std::vector<RecordedCommand> CommandRecord() {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    return r.record;
}
void ClearCommandRecord() {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    r.record.clear();
}
std::vector<std::string> SplitArgs(std::string_view) { return {}; }
}  // namespace kz::sim
