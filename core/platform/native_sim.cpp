// The Linux build's system calls: real where Linux has them, the simulated
// machine's facts otherwise.
#include "core/platform/native.h"

#include <time.h>

#include <cerrno>
#include <cstdint>

#include "sim/machine.h"

namespace kz::Native {

unsigned GetOEMCP() {
    return sim::Machine::Read(
        [](const JsonValue& doc) { return static_cast<unsigned>(Json::Num(doc, "oem_codepage", 850)); });
}

std::uintptr_t GetCurrentProcess() {
    // The same pseudo-handle value Windows uses for the running process.
    return static_cast<std::uintptr_t>(-1);
}

void Sleep(std::uint32_t milliseconds) {
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

}  // namespace kz::Native
