#include "core/platform/native.h"

#include <windows.h>

#include <shlobj.h>

namespace kz::Native {

unsigned GetOEMCP() {
    return ::GetOEMCP();
}

void* GetCurrentProcess() {
    return ::GetCurrentProcess();
}

void Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

bool IsUserAnAdmin() {
    return ::IsUserAnAdmin() != FALSE;
}

}  // namespace kz::Native
