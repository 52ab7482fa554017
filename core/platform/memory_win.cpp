/*
 * Fills the memory record from the physical figures Windows reports.
 */
#include <windows.h>

#include "core/platform/memory.h"

namespace kz::Memory {

Info Status() {
    MEMORYSTATUSEX status{};
    // The call fails unless the size is set first.
    status.dwLength = sizeof status;  // 64
    if (!GlobalMemoryStatusEx(&status)) return Info{};
    return FromCounts(status.ullTotalPhys, status.ullAvailPhys);
}

}  // namespace kz::Memory
