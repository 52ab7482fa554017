#pragma once
#include <cstdint>

namespace kz {

// Thin system calls other helpers build on.
namespace Native {

// The console's OEM code page (the encoding cmd.exe writes in).
unsigned GetOEMCP();

// The pseudo-handle of the running process, for the privilege helpers.
void* GetCurrentProcess();

// Suspends the calling thread for the given milliseconds.
void Sleep(std::uint32_t milliseconds);

// Whether the program runs with administrator rights.
bool IsUserAnAdmin();

}  // namespace Native
}  // namespace kz
