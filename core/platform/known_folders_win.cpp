/*
 * Finds the well-known folders by asking the shell, with the environment or the system directory
 * calls as a second source. The functions for a single folder return the first answer that is not
 * empty, while Protected and OffLimits pool all their sources, so the same path may appear more
 * than once. Nothing is cached: each call asks again.
 */
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "core/platform/environment.h"
#include "core/platform/known_folders.h"
#include "core/platform/win/native.h"

namespace kz::KnownFolders {
namespace {

// The shell allocates the string and the caller must free it, whether or not the call succeeded. A
// folder that cannot be resolved gives "".
std::string Known(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw) out = win::Narrow(raw);
    if (raw) CoTaskMemFree(raw);
    return out;
}

std::string WindowsFolder() {
    wchar_t buffer[MAX_PATH + 1];
    UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
    // On success n is the length without the terminator, 10 for "C:\Windows". A buffer too small
    // makes the call return the size it needs, which is above MAX_PATH, and a failure returns 0;
    // both give "".
    return n > 0 && n <= MAX_PATH ? win::Narrow(std::wstring_view(buffer, n)) : std::string();
}

std::string SystemFolder() {
    wchar_t buffer[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? win::Narrow(std::wstring_view(buffer, n)) : std::string();
}

}  // namespace

PathStyle Style() {
    return PathStyle::Windows;
}

std::string Profile() {
    std::string p = Known(FOLDERID_Profile);
    return p.empty() ? Environment::Folder("USERPROFILE") : p;
}

std::string RoamingAppData() {
    std::string p = Known(FOLDERID_RoamingAppData);
    return p.empty() ? Environment::Folder("APPDATA") : p;
}

std::string ProgramData() {
    std::string p = Known(FOLDERID_ProgramData);
    return p.empty() ? Environment::Folder("ProgramData") : p;
}

std::vector<std::string> Protected() {
    std::vector<std::string> out;
    auto add = [&](std::string p) {
        if (!p.empty()) out.push_back(std::move(p));
    };
    // The system's own answers first, then what the environment claims, so a
    // changed variable cannot hide a folder.
    add(WindowsFolder());
    add(SystemFolder());
    // An id the system cannot resolve comes back empty and add drops it, as happens with
    // FOLDERID_ProgramFilesX64 in a 32-bit process.
    for (const KNOWNFOLDERID* id :
         {&FOLDERID_Windows, &FOLDERID_System, &FOLDERID_SystemX86, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
          &FOLDERID_ProgramFilesX64, &FOLDERID_ProgramData, &FOLDERID_UserProfiles, &FOLDERID_Profile,
          &FOLDERID_RoamingAppData, &FOLDERID_LocalAppData, &FOLDERID_Desktop, &FOLDERID_Documents, &FOLDERID_Downloads,
          &FOLDERID_Videos, &FOLDERID_Pictures, &FOLDERID_Music, &FOLDERID_Public})
        add(Known(*id));
    for (const char* name : {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData",
                             "ALLUSERSPROFILE", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "PUBLIC"})
        add(Environment::Folder(name));
    return out;
}

// The second source is the system call, not the environment, so a changed SystemRoot does not
// alter the answer.
std::string Windows() {
    std::string p = Known(FOLDERID_Windows);
    return p.empty() ? WindowsFolder() : p;
}

// There is no second source here: callers must expect "".
std::string Users() {
    return Known(FOLDERID_UserProfiles);
}

std::vector<std::string> OffLimits() {
    std::vector<std::string> out;
    auto add = [&](std::string p) {
        if (!p.empty()) out.push_back(std::move(p));
    };
    add(Windows());
    add(WindowsFolder());
    // The profile and the application-data roots are in Protected but left out here, and from the
    // variables below. Nothing may lie inside a folder of this list, so naming the profile would
    // also rule out ordinary places such as AppData\Local\Temp beneath it.
    for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64,
                                    &FOLDERID_ProgramData, &FOLDERID_Desktop, &FOLDERID_Documents, &FOLDERID_Downloads,
                                    &FOLDERID_Pictures, &FOLDERID_Music, &FOLDERID_Videos})
        add(Known(*id));
    for (const char* name : {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData",
                             "ALLUSERSPROFILE"})
        add(Environment::Folder(name));
    return out;
}

}  // namespace kz::KnownFolders
