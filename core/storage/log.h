#pragma once
#include <string_view>

namespace kz::Log {

// Appends one line to the program's log (Paths::LogFile):
//   "[yyyy-MM-dd HH:mm:ss] " + text + "\n"   (local time, 24-hour clock)
// The file is UTF-8 and starts with a byte-order mark when this call creates
// it; lines end in a single LF; text holding line feeds is written as it is.
// Never throws; a line that cannot be written is lost.
//
// Lock order: the log lock is taken last. Callers may hold the state lock
// (and the state document's cross-process lock) while they log, never the
// other way round.
void Write(std::string_view text);

}  // namespace kz::Log
