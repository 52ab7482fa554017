// The helpers with logic, written once over the thin calls so that both
// builds run the same decisions.
#include "core/platform/win32.h"

#include "core/base/utf8.h"
#include "core/platform/native.h"

namespace kz::Win32 {
namespace {

// Joins surrogate pairs and turns a lone surrogate into U+FFFD, so odd file names still give valid
// UTF-8. `length` counts UTF-16 units, and no terminator is needed.
std::string Utf8FromUtf16(const char16_t* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment skips
            // the low half just used.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        Utf8::Append(out, cp);
    }
    return out;
}

// Callback for VisibleWindows; `parameter` is the address of its map. Returning true keeps the
// enumeration going, also after a window that was skipped.
bool CollectVisible(Hwnd window, std::intptr_t parameter) {
    auto& map = *reinterpret_cast<std::map<std::uint32_t, std::vector<Hwnd>>*>(parameter);
    if (IsWindowVisible(window) && GetWindow(window, kGwOwner) == 0) {
        std::uint32_t pid = 0;
        GetWindowThreadProcessId(window, &pid);
        map[pid].push_back(window);
    }
    return true;
}

}  // namespace

std::optional<std::string> ImagePath(std::uint32_t processId) {
    const Handle process = OpenProcess(kProcessQueryLimitedInformation, false, processId);
    if (process == 0) return std::nullopt;
    char16_t buffer[1024];
    std::uint32_t length = 1024;
    std::optional<std::string> path;
    // A path that does not fit the buffer makes the query fail and gives nothing. The length is
    // checked before it is used to read the buffer.
    if (QueryFullProcessImageName(process, 0, buffer, length) && length <= 1024) path = Utf8FromUtf16(buffer, length);
    CloseHandle(process);
    return path;
}

// Unknown counts as mains power: only line status 0 with a battery flag other than 128 gives
// false.
bool OnAcPowerFrom(bool ok, const SystemPowerStatus& status) {
    if (!ok) return true;
    if (status.ACLineStatus != 0) return true;   // online (1) or unknown (255)
    if (status.BatteryFlag == 128) return true;  // no system battery
    return false;
}

// Here unknown (255) counts as no battery, so a reading of line status 0 and flag 255 gives false
// from both functions.
bool HasBatteryFrom(bool ok, const SystemPowerStatus& status) {
    if (!ok) return false;
    return status.BatteryFlag != 128 && status.BatteryFlag != 255;
}

bool OnAcPower() {
    SystemPowerStatus status;
    const bool ok = GetSystemPowerStatus(status);
    return OnAcPowerFrom(ok, status);
}

bool HasBattery() {
    SystemPowerStatus status;
    const bool ok = GetSystemPowerStatus(status);
    return HasBatteryFrom(ok, status);
}

bool EnablePrivilege(std::string_view privilegeName) {
    Handle token = 0;
    if (!OpenProcessToken(Native::GetCurrentProcess(), kTokenAdjustPrivileges | kTokenQuery, token)) return false;
    bool enabled = false;
    Luid luid;
    // An unknown privilege name leaves `enabled` false but still reaches CloseHandle below.
    if (LookupPrivilegeValue(nullptr, privilegeName, luid)) {
        TokenPrivileges privileges;
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Luid = luid;
        privileges.Privileges[0].Attributes = kSePrivilegeEnabled;
        // The call succeeds even for a privilege the account does not hold;
        // only the error it leaves (not all assigned) tells.
        enabled = AdjustTokenPrivileges(token, false, privileges) && LastError() == kErrorSuccess;
    }
    CloseHandle(token);
    return enabled;
}

std::map<std::uint32_t, std::vector<Hwnd>> VisibleWindows() {
    std::map<std::uint32_t, std::vector<Hwnd>> map;
    // EnumWindows returns only after its last callback, so passing the address of a local map is
    // sound. Its result is not checked: if it fails, the map holds what was collected until then.
    EnumWindows(&CollectVisible, reinterpret_cast<std::intptr_t>(&map));
    return map;
}

std::uint32_t ForegroundPid() {
    const Hwnd window = GetForegroundWindow();
    if (window == 0) return 0;
    std::uint32_t pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

bool MakeClickThrough(Win32::Hwnd window) {
    if (window == 0) return false;
    const std::intptr_t style = GetWindowLongPtr(window, kGwlExStyle);
    // Compares with the whole mask, since a window may have some of the bits already.
    if ((style & kClickThroughStyle) == kClickThroughStyle) return true;
    // Or-ing keeps the other style bits: 0x8 becomes 0x80800A8. The setter returns the previous
    // value, which may rightly be 0, so success is judged by reading the style again.
    SetWindowLongPtr(window, kGwlExStyle, style | kClickThroughStyle);
    return (GetWindowLongPtr(window, kGwlExStyle) & kClickThroughStyle) == kClickThroughStyle;
}

}  // namespace kz::Win32
