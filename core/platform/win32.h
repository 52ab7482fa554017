#pragma once
// The program's process, window, power, privilege, timer and memory calls.
// The thin calls pass their arguments to the Windows function of the same
// name and return its result; the Linux build answers them from /proc where
// Linux has the same thing and from the simulated machine where it has not.
//
// <windows.h> maps some of these names to their wide functions with macros;
// (and <psapi.h>) include them before this header (the backends call the W functions by name).
#ifdef PostMessage
#undef PostMessage
#endif
#ifdef LookupPrivilegeValue
#undef LookupPrivilegeValue
#endif
#ifdef QueryFullProcessImageName
#undef QueryFullProcessImageName
#endif
#ifdef EmptyWorkingSet
#undef EmptyWorkingSet
#endif
#ifdef MessageBox
#undef MessageBox
#endif
#ifdef GetWindowLongPtr
#undef GetWindowLongPtr
#endif
#ifdef SetWindowLongPtr
#undef SetWindowLongPtr
#endif

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz::Win32 {

// Kernel object handles (processes, tokens) and window handles are
// pointer-sized integers; 0 is "none".
using Handle = std::uintptr_t;
using Hwnd = std::uintptr_t;

// PROCESS_POWER_THROTTLING_STATE.
struct ProcessPowerThrottlingState {
    std::uint32_t Version = 0;
    std::uint32_t ControlMask = 0;
    std::uint32_t StateMask = 0;
};

// SYSTEM_POWER_STATUS.
struct SystemPowerStatus {
    std::uint8_t ACLineStatus = 0;  // 0 offline, 1 online, 255 unknown
    std::uint8_t BatteryFlag = 0;   // 128 no system battery, 255 unknown
    std::uint8_t BatteryLifePercent = 0;
    std::uint8_t SystemStatusFlag = 0;
    std::uint32_t BatteryLifeTime = 0;
    std::uint32_t BatteryFullLifeTime = 0;
};

// LUID, and TOKEN_PRIVILEGES with one entry.
struct Luid {
    std::uint32_t LowPart = 0;
    std::int32_t HighPart = 0;
    bool operator==(const Luid&) const = default;
};
struct LuidAndAttributes {
    kz::Win32::Luid Luid;
    std::uint32_t Attributes = 0;
};
struct TokenPrivileges {
    std::uint32_t PrivilegeCount = 1;
    LuidAndAttributes Privileges[1];
};

// Values of the Windows constants these calls take.
inline constexpr std::uint32_t kProcessTerminate = 0x0001;
inline constexpr std::uint32_t kProcessSetInformation = 0x0200;
inline constexpr std::uint32_t kProcessQueryInformation = 0x0400;
inline constexpr std::uint32_t kProcessQueryLimitedInformation = 0x1000;
inline constexpr std::uint32_t kTokenQuery = 0x0008;
inline constexpr std::uint32_t kTokenAdjustPrivileges = 0x0020;
inline constexpr std::uint32_t kSePrivilegeEnabled = 0x00000002;
inline constexpr std::uint32_t kGwOwner = 4;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr int kProcessPowerThrottling = 4;  // PROCESS_INFORMATION_CLASS
inline constexpr std::uint32_t kPowerThrottlingCurrentVersion = 1;
inline constexpr std::uint32_t kPowerThrottlingExecutionSpeed = 0x1;
inline constexpr int kSystemMemoryListInformation = 80;  // SYSTEM_INFORMATION_CLASS
inline constexpr std::uint32_t kMemoryPurgeStandbyList = 4;

inline constexpr std::uint32_t kIdlePriorityClass = 0x00000040;
inline constexpr std::uint32_t kBelowNormalPriorityClass = 0x00004000;
inline constexpr std::uint32_t kNormalPriorityClass = 0x00000020;
inline constexpr std::uint32_t kAboveNormalPriorityClass = 0x00008000;
inline constexpr std::uint32_t kHighPriorityClass = 0x00000080;
inline constexpr std::uint32_t kRealtimePriorityClass = 0x00000100;

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorNotAllAssigned = 1300;
inline constexpr std::uint32_t kErrorNoSuchPrivilege = 1313;
inline constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;

inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000Du);
inline constexpr std::int32_t kStatusAccessDenied = static_cast<std::int32_t>(0xC0000022u);
inline constexpr std::int32_t kStatusPrivilegeNotHeld = static_cast<std::int32_t>(0xC0000061u);
inline constexpr std::int32_t kStatusTimerResolutionNotSet = static_cast<std::int32_t>(0xC0000245u);

// The error kept by the last call marked "last error" on this thread
// (OpenProcess, OpenProcessToken, LookupPrivilegeValue,
// AdjustTokenPrivileges): each clears the thread's error before the call and
// keeps what the call set.
std::uint32_t LastError();

// ---- thin calls ----------------------------------------------------------
Handle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId);  // last error
// `length` holds the buffer's size in UTF-16 units on entry and the name's
// length on success.
bool QueryFullProcessImageName(Handle process, std::uint32_t flags, char16_t* buffer, std::uint32_t& length);
bool SetProcessInformation(Handle process, int informationClass, const ProcessPowerThrottlingState& state,
                           std::uint32_t size);
bool SetPriorityClass(Handle process, std::uint32_t priorityClass);
std::uint32_t GetPriorityClass(Handle process);  // 0 on failure
bool SetProcessAffinityMask(Handle process, std::uint64_t mask);
bool GetProcessAffinityMask(Handle process, std::uint64_t& processMask, std::uint64_t& systemMask);
bool GetSystemPowerStatus(SystemPowerStatus& status);                        // zeroed first
bool OpenProcessToken(Handle process, std::uint32_t access, Handle& token);  // last error; token 0 first
// A null system name is the local system.
bool LookupPrivilegeValue(const char* systemName, std::string_view name, Luid& luid);        // last error; luid 0 first
bool AdjustTokenPrivileges(Handle token, bool disableAll, const TokenPrivileges& newState);  // last error
using EnumWindowsProc = bool (*)(Hwnd window, std::intptr_t parameter);
bool EnumWindows(EnumWindowsProc callback, std::intptr_t parameter);
Hwnd GetWindow(Hwnd window, std::uint32_t relation);
std::uint32_t GetWindowThreadProcessId(Hwnd window, std::uint32_t* processId);
Hwnd GetForegroundWindow();
bool IsWindowVisible(Hwnd window);
bool PostMessage(Hwnd window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
bool CloseHandle(Handle handle);
bool EmptyWorkingSet(Handle process);
// One 32-bit value of information, such as kMemoryPurgeStandbyList.
std::int32_t NtSetSystemInformation(int informationClass, std::uint32_t* value, std::uint32_t length);
// Resolutions in 100-ns units. "Minimum" is the coarsest resolution
// (typically 156250), "maximum" the finest (typically 5000).
std::int32_t NtSetTimerResolution(std::uint32_t desired, bool set, std::uint32_t& current);
std::int32_t NtQueryTimerResolution(std::uint32_t& minimum, std::uint32_t& maximum, std::uint32_t& current);

// ---- the interface's window calls ------------------------------------------
inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr int kIdOk = 1;

inline constexpr int kGwlExStyle = -20;
inline constexpr std::intptr_t kWsExTransparent = 0x20;
inline constexpr std::intptr_t kWsExToolWindow = 0x80;
inline constexpr std::intptr_t kWsExLayered = 0x80000;
inline constexpr std::intptr_t kWsExNoActivate = 0x8000000;
// Transparent to the mouse, tool window, layered, never activated.
inline constexpr std::intptr_t kClickThroughStyle = kWsExTransparent | kWsExToolWindow | kWsExLayered | kWsExNoActivate;

// The Windows message box (MessageBoxW); `owner` 0 for none. Returns the
// button code. The Linux build writes the caption and text to the standard
// error stream and answers OK.
int MessageBox(Hwnd owner, std::string_view text, std::string_view caption, std::uint32_t flags);

// Brings the window to the foreground (SetForegroundWindow).
bool SetForegroundWindow(Hwnd window);

// GetWindowLongPtrW / SetWindowLongPtrW; the setter returns the previous value
// (0 on failure, as Windows does).
std::intptr_t GetWindowLongPtr(Hwnd window, int index);
std::intptr_t SetWindowLongPtr(Hwnd window, int index, std::intptr_t value);

// Adds the click-through bits to the window's extended style; nothing
// happens for a window without a native handle yet (0). True when the style
// now has them.
bool MakeClickThrough(Hwnd window);

// ---- helpers -------------------------------------------------------------
// The full path of a process's executable; nothing for processes that
// cannot be opened (ended, protected, another user's) or queried.
std::optional<std::string> ImagePath(std::uint32_t processId);
// True unless the machine is known to run on battery.
bool OnAcPower();
bool HasBattery();
// The decisions above over a power-status reading (`ok` false: the call failed).
bool OnAcPowerFrom(bool ok, const SystemPowerStatus& status);
bool HasBatteryFrom(bool ok, const SystemPowerStatus& status);
// Enables one privilege ("SeProfileSingleProcessPrivilege"...) in the
// program's own token; false when the account does not hold it.
bool EnablePrivilege(std::string_view privilegeName);
// Process id -> its visible top-level windows that have no owner, each list
// in the order the system enumerated them.
std::map<std::uint32_t, std::vector<Hwnd>> VisibleWindows();
// The process of the foreground window; 0 when there is none.
std::uint32_t ForegroundPid();

}  // namespace kz::Win32
