#include <windows.h>

#include "core/platform/threads.h"
#include "core/platform/win/native.h"

namespace kz::Threads {

void NameCurrent(std::string_view name) {
    // SetThreadDescription exists from Windows 10 1607; look it up so that
    // an older system (or Wine without it) simply keeps the thread unnamed.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set) set(GetCurrentThread(), win::Widen(name).c_str());
}

bool RaiseCurrentToHighest() {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
}

}  // namespace kz::Threads
