/*
 * Counts active logical processors across all groups, falling back to GetSystemInfo and then to 1,
 * so the result is never zero.
 */
#include <windows.h>

#include "core/platform/processors.h"

namespace kz::Processors {

int LogicalCount() {
    const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (n > 0) return static_cast<int>(n);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace kz::Processors
