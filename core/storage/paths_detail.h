#pragma once
// What each platform gives to Paths (paths_win.cpp, paths_posix.cpp).
#include <filesystem>
#include <string_view>

namespace kz::Paths::detail {

struct UserFolders {
    std::filesystem::path home;
    std::filesystem::path roaming;
    std::filesystem::path local;
    // Empty: Home / "Documents".
    std::filesystem::path documents;
};

UserFolders SystemFolders();
// Empty when the system does not say.
std::filesystem::path SystemExePath();
// The program file as the process was started (its first argument), as
// given: possibly relative to the folder the program started in. Empty when
// unknown.
std::filesystem::path LaunchedAs();

// The Linux Documents folder: `variable` (XDG_DOCUMENTS_DIR) when absolute,
// else the XDG_DOCUMENTS_DIR line of `userDirs` (the text of user-dirs.dirs:
// "$HOME/..." or an absolute path, in double quotes), else home/"Documents".
std::filesystem::path DocumentsFrom(const char* variable, std::string_view userDirs, const std::filesystem::path& home);

// ExePath: the system's answer, else the program's own folder (where it was
// started from, read against the folder it started in, never the working
// folder of the moment, which is System32 after an elevated relaunch) joined
// with "KorvaneZorariviv.exe".
std::filesystem::path ExePathFrom(const std::filesystem::path& systemExePath, const std::filesystem::path& launchedAs,
                                  const std::filesystem::path& startFolder);

}  // namespace kz::Paths::detail
