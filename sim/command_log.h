#pragma once
// The command record of the simulated tools started as programs (the Windows
// build's tests): each tool process appends what it answered to a log beside
// the machine's file, and the test reads it back. One JSON object a line.
#include <filesystem>
#include <vector>

#include "sim/commands.h"

namespace kz::sim {

// "<machine file>.commands", beside the machine's file.
std::filesystem::path CommandLogPath(const std::filesystem::path& machineFile);

// Adds the entries to the end of the log (under the machine's side-file lock,
// so that two tools never mix their lines). Errors are ignored.
void AppendToCommandLog(const std::filesystem::path& log, const std::vector<RecordedCommand>& entries);

// The log's entries in order; a line that is not an entry is skipped.
std::vector<RecordedCommand> ReadCommandLog(const std::filesystem::path& log);

}  // namespace kz::sim
