#include "core/storage/log.h"

#include <mutex>
#include <string>

#include "core/platform/clock.h"
#include "core/platform/file_io.h"
#include "core/storage/paths.h"

namespace kz::Log {
namespace {

std::recursive_mutex& LogLock() {
    static std::recursive_mutex m;
    return m;
}

}  // namespace

void Write(std::string_view text) {
    try {
        std::lock_guard lock(LogLock());
        // The time is read under the lock, so lines stand in time order.
        std::string line;
        line.reserve(text.size() + 24);
        line += '[';
        line += Clock::LogStamp();
        line += "] ";
        line += text;
        line += '\n';
        FileIo::Append(Paths::LogFile(), line, "\xEF\xBB\xBF");
    } catch (...) {
        // A log line is never worth a failure of its caller.
    }
}

}  // namespace kz::Log
