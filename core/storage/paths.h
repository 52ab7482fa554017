#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace kz {

// The per-user folders and files of the program, computed once on first use
// (thread-safe) and unchanged for the rest of the run.
//
//   Home          the user's profile folder: the log and the state document
//   Roaming       the roaming application-data folder
//   Local         the local application-data folder
//   LogFile       Home / "korvane.log"
//   StateFile     Home / ".korvane_state.json"
//   BackupsDir    Home / ".korvane_backups" (created with the paths)
//   DataDir       Roaming / "Korvane": preferences and the data files
//   LocalDataDir  Local / "Korvane"
//   DocumentsDir  the user's Documents folder (the reports go there)
//   ExePath       the running executable
//
// Windows takes the three folders from the shell's known folders. Linux has
// no roaming/local split: Roaming is $XDG_CONFIG_HOME (else ~/.config) and
// Local is $XDG_DATA_HOME (else ~/.local/share), as the XDG base-directory
// rules say; Home is $HOME. Documents is the shell's Documents known folder
// on Windows; on Linux $XDG_DOCUMENTS_DIR, else its line in
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents. Test folders put it at
// Home / "Documents".
namespace Paths {

const std::filesystem::path& Home();
const std::filesystem::path& Roaming();
const std::filesystem::path& Local();
const std::filesystem::path& LogFile();
const std::filesystem::path& StateFile();
const std::filesystem::path& BackupsDir();
const std::filesystem::path& DataDir();
const std::filesystem::path& LocalDataDir();
const std::filesystem::path& DocumentsDir();
const std::filesystem::path& ExePath();

// UTF-8 text to a path and back. A std::string handed straight to
// std::filesystem::path is read in the ANSI code page on Windows, which
// breaks every name outside ASCII: go through these instead.
std::filesystem::path FromUtf8(std::string_view text);
std::string ToUtf8(const std::filesystem::path& path);

// Tests: the three user folders are these from now on, on every platform, and
// every derived path follows (the executable path stays the real one).
// Earlier references stay valid but keep their old value.
void UseFoldersForTests(const std::filesystem::path& home, const std::filesystem::path& roaming,
                        const std::filesystem::path& local);

}  // namespace Paths
}  // namespace kz
