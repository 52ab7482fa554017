/*
 * Appends recorded commands to a log as lines of JSON and reads them back, in both cases holding a
 * FileLock on the log's path before the file is opened.
 */
#include "sim/command_log.h"

#include <fstream>
#include <string>

#include "core/base/json.h"
#include "sim/machine_file.h"

namespace kz::sim {
namespace fs = std::filesystem;

fs::path CommandLogPath(const fs::path& machineFile) {
    fs::path log = machineFile;
    // += extends the file name itself, where /= would add a folder level: "m.json" becomes
    // "m.json.commands".
    log += ".commands";
    return log;
}

void AppendToCommandLog(const fs::path& log, const std::vector<RecordedCommand>& entries) {
    if (entries.empty()) return;
    std::string lines;
    for (const RecordedCommand& c : entries) {
        JsonValue line = {{"program", c.program},
                          {"arguments", c.arguments},
                          {"script", c.script},
                          {"exitCode", c.exitCode},
                          {"timeoutSeconds", c.timeoutSeconds}};
        // An indent of -1 keeps the object on one line, and line breaks inside strings are
        // escaped, so the reader can split at newlines. The replace handler substitutes invalid
        // UTF-8, which would otherwise throw.
        lines += line.dump(-1, ' ', false, JsonValue::error_handler_t::replace) + "\n";
    }
    detail::FileLock lock(log, true);
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << lines;
}

std::vector<RecordedCommand> ReadCommandLog(const fs::path& log) {
    std::vector<RecordedCommand> entries;
    detail::FileLock lock(log, false);
    std::ifstream in(log, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        JsonValue v = JsonValue::parse(line, nullptr, false);
        // With exceptions turned off, a broken line parses to a discarded value.
        if (v.is_discarded() || !v.is_object()) continue;
        try {
            RecordedCommand c;
            // value() gives the default for a missing member but throws for one of the wrong type.
            c.program = v.value("program", "");
            c.arguments = v.value("arguments", "");
            c.script = v.value("script", "");
            c.exitCode = v.value("exitCode", 0);
            c.timeoutSeconds = v.value("timeoutSeconds", 0);
            entries.push_back(std::move(c));
        } catch (const std::exception&) {
            // A member of another type: not an entry this log wrote.
        }
    }
    return entries;
}

}  // namespace kz::sim
