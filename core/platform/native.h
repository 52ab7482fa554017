#pragma once
#include <cstdint>

namespace kz {

// Thin system calls other helpers build on; each has its one place here
// (the administrator test is Elevation::IsAdmin, window calls are Win32's).
namespace Native {

// The console's OEM code page (the encoding cmd.exe writes in).
unsigned GetOEMCP();

// The pseudo-handle of the running process (needs no closing), in the same
// integer form as Win32::Handle.
std::uintptr_t GetCurrentProcess();

// Suspends the calling thread for the given milliseconds.
void Sleep(std::uint32_t milliseconds);

}  // namespace Native
}  // namespace kz
