// The thin calls on Windows: each passes its arguments to the system
// function of the same name.
#include <windows.h>

#include <psapi.h>

#include <cstring>

#include "core/platform/win/native.h"
#include "core/platform/win32.h"

namespace kz::Win32 {
namespace {

// Converts the program's own integer handles, UTF-8 text and fixed-width structures to Windows
// types, makes the call and converts the results back. The calls that open processes or work on
// tokens save the system's error code in this per-thread variable, which LastError returns; the
// others report only their result. Three ntdll functions are reached through pointers that are
// looked up on first use and then shared by all threads.
thread_local std::uint32_t t_lastError = 0;

HANDLE H(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}
HWND W(Hwnd h) {
    return reinterpret_cast<HWND>(h);
}

using NtSetTimerResolutionFn = LONG(NTAPI*)(ULONG, BOOLEAN, PULONG);
using NtQueryTimerResolutionFn = LONG(NTAPI*)(PULONG, PULONG, PULONG);
using NtSetSystemInformationFn = LONG(NTAPI*)(INT, PVOID, ULONG);

// The ntdll calls have no import library entry on every toolchain: look them
// up once in the loaded ntdll.
struct NtCalls {
    // Each pointer stays null when its export is not found, and the wrapper that uses it then
    // returns kStatusProcedureNotFound.
    NtSetTimerResolutionFn setTimer = nullptr;
    NtQueryTimerResolutionFn queryTimer = nullptr;
    NtSetSystemInformationFn setSystem = nullptr;
};

// The static is initialised once, even when several threads arrive together, and is read-only
// afterwards. ntdll is already mapped in a Windows process, so GetModuleHandleW is enough and
// there is no reference to release.
const NtCalls& Nt() {
    static const NtCalls calls = [] {
        NtCalls c;
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            // The step through void* avoids compiler warnings about a cast between unlike function
            // pointer types.
            c.setTimer = reinterpret_cast<NtSetTimerResolutionFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetTimerResolution")));
            c.queryTimer = reinterpret_cast<NtQueryTimerResolutionFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryTimerResolution")));
            c.setSystem = reinterpret_cast<NtSetSystemInformationFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetSystemInformation")));
        }
        return c;
    }();
    return calls;
}

// Negative as a LONG, like other NTSTATUS errors, so callers handle it as they would a failure of
// the call itself.
constexpr LONG kStatusProcedureNotFound = static_cast<LONG>(0xC000007Au);

// Carries the callback and its parameter through the single LPARAM that the system hands to the
// trampoline.
struct EnumContext {
    EnumWindowsProc callback;
    std::intptr_t parameter;
};

// Gives the system a function with the calling convention it expects and forwards to the program's
// callback. Returning FALSE ends the enumeration.
BOOL CALLBACK EnumTrampoline(HWND window, LPARAM lParam) {
    auto* context = reinterpret_cast<EnumContext*>(lParam);
    return context->callback(reinterpret_cast<Hwnd>(window), context->parameter) ? TRUE : FALSE;
}

}  // namespace

// Returns the saved copy and not GetLastError(), which any system call made in between could have
// changed.
std::uint32_t LastError() {
    return t_lastError;
}

Handle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) {
    // Cleared first because a successful call need not reset the error, and an old code would
    // otherwise be saved as this call's.
    SetLastError(0);
    HANDLE h = ::OpenProcess(access, inherit ? TRUE : FALSE, processId);
    t_lastError = GetLastError();
    return reinterpret_cast<Handle>(h);
}

// On entry length is the room in the buffer in characters, and afterwards it is what the system
// stored there. The assertion backs the cast of the buffer, which needs both character types to
// have the same size.
bool QueryFullProcessImageName(Handle process, std::uint32_t flags, char16_t* buffer, std::uint32_t& length) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    DWORD size = length;
    const BOOL ok = ::QueryFullProcessImageNameW(H(process), flags, reinterpret_cast<wchar_t*>(buffer), &size);
    length = size;
    return ok != 0;
}

bool SetProcessInformation(Handle process, int informationClass, const ProcessPowerThrottlingState& state,
                           std::uint32_t size) {
    // The system function takes a non-const pointer, so it gets a copy and the caller's state
    // stays const.
    ProcessPowerThrottlingState copy = state;
    return ::SetProcessInformation(H(process), static_cast<PROCESS_INFORMATION_CLASS>(informationClass), &copy, size) !=
           0;
}

bool SetPriorityClass(Handle process, std::uint32_t priorityClass) {
    return ::SetPriorityClass(H(process), priorityClass) != 0;
}

std::uint32_t GetPriorityClass(Handle process) {
    return ::GetPriorityClass(H(process));
}

bool SetProcessAffinityMask(Handle process, std::uint64_t mask) {
    return ::SetProcessAffinityMask(H(process), static_cast<DWORD_PTR>(mask)) != 0;
}

bool GetProcessAffinityMask(Handle process, std::uint64_t& processMask, std::uint64_t& systemMask) {
    // DWORD_PTR has the width of a pointer, so the system writes to locals that are then widened
    // to 64 bits. They start at 0, which gives the outputs a defined value if the call fails.
    DWORD_PTR p = 0, s = 0;
    const BOOL ok = ::GetProcessAffinityMask(H(process), &p, &s);
    processMask = p;
    systemMask = s;
    return ok != 0;
}

bool GetSystemPowerStatus(SystemPowerStatus& status) {
    static_assert(sizeof(SystemPowerStatus) == sizeof(SYSTEM_POWER_STATUS));
    SYSTEM_POWER_STATUS native;
    std::memset(&native, 0, sizeof native);
    const BOOL ok = ::GetSystemPowerStatus(&native);
    status = SystemPowerStatus{};
    status.ACLineStatus = native.ACLineStatus;
    status.BatteryFlag = native.BatteryFlag;
    status.BatteryLifePercent = native.BatteryLifePercent;
    // Read by its offset, the byte after the three single-byte fields above, so it does not depend
    // on the name the SDK header gives this field.
    status.SystemStatusFlag = reinterpret_cast<const std::uint8_t*>(&native)[3];
    status.BatteryLifeTime = native.BatteryLifeTime;
    status.BatteryFullLifeTime = native.BatteryFullLifeTime;
    return ok != 0;
}

bool OpenProcessToken(Handle process, std::uint32_t access, Handle& token) {
    HANDLE h = nullptr;
    SetLastError(0);
    const BOOL ok = ::OpenProcessToken(H(process), access, &h);
    // Must directly follow the call, before anything else can change the thread's error code. On
    // failure the token is returned as 0.
    t_lastError = GetLastError();
    token = reinterpret_cast<Handle>(h);
    return ok != 0;
}

bool LookupPrivilegeValue(const char* systemName, std::string_view name, Luid& luid) {
    // Both strings are widened before the error is cleared, so the conversion cannot affect the
    // saved code. A null systemName is passed on as null, which means the local system.
    const std::wstring system = systemName ? win::Widen(systemName) : std::wstring();
    const std::wstring privilege = win::Widen(name);
    LUID native{};
    SetLastError(0);
    const BOOL ok = ::LookupPrivilegeValueW(systemName ? system.c_str() : nullptr, privilege.c_str(), &native);
    t_lastError = GetLastError();
    luid.LowPart = native.LowPart;
    luid.HighPart = native.HighPart;
    return ok != 0;
}

// Copies one entry, since TOKEN_PRIVILEGES has room for one, so PrivilegeCount must not be above
// 1. The system reports success even if the token lacks the privilege, so callers must also check
// LastError.
bool AdjustTokenPrivileges(Handle token, bool disableAll, const TokenPrivileges& newState) {
    TOKEN_PRIVILEGES native{};
    native.PrivilegeCount = newState.PrivilegeCount;
    native.Privileges[0].Luid.LowPart = newState.Privileges[0].Luid.LowPart;
    native.Privileges[0].Luid.HighPart = newState.Privileges[0].Luid.HighPart;
    native.Privileges[0].Attributes = newState.Privileges[0].Attributes;
    SetLastError(0);
    const BOOL ok = ::AdjustTokenPrivileges(H(token), disableAll ? TRUE : FALSE, &native, 0, nullptr, nullptr);
    t_lastError = GetLastError();
    return ok != 0;
}

bool EnumWindows(EnumWindowsProc callback, std::intptr_t parameter) {
    // Can live on the stack because EnumWindows does not return until the last callback has run.
    EnumContext context{callback, parameter};
    return ::EnumWindows(&EnumTrampoline, reinterpret_cast<LPARAM>(&context)) != 0;
}

Hwnd GetWindow(Hwnd window, std::uint32_t relation) {
    return reinterpret_cast<Hwnd>(::GetWindow(W(window), relation));
}

std::uint32_t GetWindowThreadProcessId(Hwnd window, std::uint32_t* processId) {
    // Starts at 0, so an invalid window gives the caller 0 and not an undefined value.
    DWORD pid = 0;
    const DWORD tid = ::GetWindowThreadProcessId(W(window), &pid);
    if (processId) *processId = pid;
    return tid;
}

Hwnd GetForegroundWindow() {
    return reinterpret_cast<Hwnd>(::GetForegroundWindow());
}

bool IsWindowVisible(Hwnd window) {
    return ::IsWindowVisible(W(window)) != 0;
}

// Only queues the message: true means that it was posted, not that the window has handled it.
bool PostMessage(Hwnd window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    return ::PostMessageW(W(window), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) != 0;
}

bool CloseHandle(Handle handle) {
    return ::CloseHandle(H(handle)) != 0;
}

bool EmptyWorkingSet(Handle process) {
    // The K32 name is exported by kernel32, so the call does not need psapi.dll.
    return ::K32EmptyWorkingSet(H(process)) != 0;
}

std::int32_t NtSetSystemInformation(int informationClass, std::uint32_t* value, std::uint32_t length) {
    if (!Nt().setSystem) return kStatusProcedureNotFound;
    return Nt().setSystem(informationClass, value, length);
}

// When the function is missing, current is left untouched, so check the status before using it.
std::int32_t NtSetTimerResolution(std::uint32_t desired, bool set, std::uint32_t& current) {
    if (!Nt().setTimer) return kStatusProcedureNotFound;
    ULONG now = 0;
    const LONG status = Nt().setTimer(desired, set ? TRUE : FALSE, &now);
    current = now;
    return status;
}

std::int32_t NtQueryTimerResolution(std::uint32_t& minimum, std::uint32_t& maximum, std::uint32_t& current) {
    if (!Nt().queryTimer) return kStatusProcedureNotFound;
    // The order follows the native call: the coarsest resolution first, then the finest, then the
    // one in force.
    ULONG a = 0, b = 0, c = 0;
    const LONG status = Nt().queryTimer(&a, &b, &c);
    minimum = a;
    maximum = b;
    current = c;
    return status;
}

// Blocks until the user answers. The widened copies supply the terminating null that a string_view
// does not promise.
int MessageBox(Hwnd owner, std::string_view text, std::string_view caption, std::uint32_t flags) {
    const std::wstring t = win::Widen(text);
    const std::wstring c = win::Widen(caption);
    return ::MessageBoxW(reinterpret_cast<HWND>(owner), t.c_str(), c.c_str(), flags);
}

bool SetForegroundWindow(Hwnd window) {
    return ::SetForegroundWindow(reinterpret_cast<HWND>(window)) != 0;
}

std::intptr_t GetWindowLongPtr(Hwnd window, int index) {
    return static_cast<std::intptr_t>(::GetWindowLongPtrW(reinterpret_cast<HWND>(window), index));
}

// Returns the previous value. A 0 can mean either a previous value of 0 or a failure, and
// LastError is not updated here.
std::intptr_t SetWindowLongPtr(Hwnd window, int index, std::intptr_t value) {
    return static_cast<std::intptr_t>(
        ::SetWindowLongPtrW(reinterpret_cast<HWND>(window), index, static_cast<LONG_PTR>(value)));
}

}  // namespace kz::Win32
