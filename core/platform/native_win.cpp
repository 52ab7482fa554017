/*
 * Forwards to the Windows functions of the same names; the leading :: keeps a wrapper from calling
 * itself.
 */
#include "core/platform/native.h"

#include <windows.h>

namespace kz::Native {

unsigned GetOEMCP() {
    return ::GetOEMCP();
}

std::uintptr_t GetCurrentProcess() {
    return reinterpret_cast<std::uintptr_t>(::GetCurrentProcess());
}

void Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

}  // namespace kz::Native
