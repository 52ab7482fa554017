#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string_view>

// The six graphics event providers that frame capture needs registered under
// WINEVT\Publishers: their check and their repair. Other optimisers delete
// these registrations; without them no frame rate can be measured.
namespace kz::Frames {

struct EventProvider {
    std::string_view Guid;         // with braces, as the sub-key is named
    std::string_view Name;         // the key's default value
    std::string_view MessageFile;  // unexpanded, as Windows writes it
};

inline constexpr std::string_view kPublishersKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers";

inline constexpr std::array<EventProvider, 6> kEventProviders{{
    {"{CA11C036-0102-4A2D-A6AD-F03CFED5D3C9}", "Microsoft-Windows-DXGI", "%SystemRoot%\\system32\\dxgi.dll"},
    {"{802EC45A-1E99-4B83-9920-87C98277BA9D}", "Microsoft-Windows-DxgKrnl",
     "%SystemRoot%\\system32\\drivers\\dxgkrnl.sys"},
    {"{783ACA0A-790E-4D7F-8451-AA850511C6B9}", "Microsoft-Windows-D3D9", "%SystemRoot%\\system32\\d3d9.dll"},
    {"{9E9BBA3C-2E38-40CB-99F4-9E8281425164}", "Microsoft-Windows-Dwm-Core", "%SystemRoot%\\system32\\dwmcore.dll"},
    {"{8C416C79-D49B-4F01-A467-E56D3AA8234C}", "Microsoft-Windows-Win32k", "%SystemRoot%\\system32\\win32kbase.sys"},
    {"{22FB2CD6-0E7B-422B-A0C7-2FAD1FD0E716}", "Microsoft-Windows-Kernel-Process",
     "%SystemRoot%\\system32\\microsoft-windows-system-events.dll"},
}};

// Whether a local-machine key exists: true, false, or nothing when the
// question could not be answered.
using KeyLookup = std::function<std::optional<bool>(std::string_view keyPath)>;

// The counting rule: 6 when the Publishers key is missing, else the number of
// providers whose sub-key is missing; 0 when any lookup fails.
int CountMissing(const KeyLookup& keyExists);

// How many of the six providers have no registration (0 to 6), from the
// registry; 0 when it cannot be told.
int MissingProviders();

// Registers again each missing provider whose message file exists, and
// returns how many it restored. Writes only for a missing provider, so a
// check without administrator rights changes and logs nothing when none is
// missing. On the first failure it logs the error's kind and stops (what was
// restored stays); when it restored some it logs how many.
int EnsureProviders();

}  // namespace kz::Frames
