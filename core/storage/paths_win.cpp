/*
 * Answers the platform questions of Paths on Windows: the user folders from the shell, with
 * environment variables behind three of them, and the program file from the module name or the
 * command line. What the system cannot tell comes back as an empty path.
 */
#include <windows.h>

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "core/storage/paths_detail.h"

namespace kz::Paths::detail {
namespace fs = std::filesystem;
namespace {

fs::path KnownFolder(REFKNOWNFOLDERID id, const wchar_t* fallbackVariable) {
    PWSTR raw = nullptr;
    fs::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw && *raw) result = fs::path(raw);
    // The shell function leaves this memory to the caller even when it fails.
    if (raw) CoTaskMemFree(raw);
    if (!result.empty() || !fallbackVariable) return result;
    // The shell could not say (a damaged profile): the classic variables.
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetEnvironmentVariableW(fallbackVariable, buffer, static_cast<DWORD>(std::size(buffer)));
    // On success n leaves out the closing null; for a buffer too small it is the size needed, so a
    // long value is refused rather than cut.
    if (n > 0 && n < std::size(buffer)) return fs::path(std::wstring(buffer, n));
    return fs::path();
}

}  // namespace

UserFolders SystemFolders() {
    UserFolders folders;
    folders.home = KnownFolder(FOLDERID_Profile, L"USERPROFILE");
    folders.roaming = KnownFolder(FOLDERID_RoamingAppData, L"APPDATA");
    folders.local = KnownFolder(FOLDERID_LocalAppData, L"LOCALAPPDATA");
    // Possibly redirected (another drive, a synchronised folder); empty
    // leaves Home / "Documents".
    folders.documents = KnownFolder(FOLDERID_Documents, nullptr);
    return folders;
}

fs::path LaunchedAs() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return fs::path();
    fs::path first = count > 0 && args[0][0] ? fs::path(args[0]) : fs::path();
    // The array and its strings are one block, freed in one call after `first` has taken its copy.
    LocalFree(args);
    return first;
}

fs::path SystemExePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fs::path();
        // A cut name returns the full buffer size, so only a smaller n is complete. Doubling from
        // 260 reaches 33280 on the eighth attempt.
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
    return fs::path();
}

}  // namespace kz::Paths::detail
