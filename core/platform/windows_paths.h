#pragma once
#include <string>
#include <string_view>

// Windows path rules for paths that Windows itself hands out (service image
// paths, program locations), written once so that both builds judge them the
// same way. The Linux build answers the questions about the machine (its
// variables, its Windows folder, which files exist) from the simulated
// machine, never from the Linux file system.
namespace kz::WindowsPaths {

// Whether the path is rooted as Windows sees it: it starts with a slash or a
// backslash, or with a drive letter and a colon ("C:x" counts).
bool IsRooted(std::string_view path);

// `first` and `second` joined by one backslash; `second` alone when it is
// rooted, the other one alone when either is empty.
std::string Combine(std::string_view first, std::string_view second);

// Every %NAME% of a variable that is set replaced by its value (names compare
// without letter case); a name that is not set stays as it is written, and
// its closing percent sign may open the next name.
std::string ExpandVariables(std::string_view text);

// The Windows folder ("C:\WINDOWS"); empty when it cannot be told.
std::string WindowsFolder();

// Whether a file (not a folder) exists at this absolute Windows path. It
// asks for the file's attributes only, so an App Execution Alias (a reparse
// point that cannot be opened) counts as existing.
bool FileExists(std::string_view path);

// The absolute path of `fileName` ("winget.exe") in the first folder of the
// Path variable that holds it; empty when none does. Only fully qualified
// entries count ("C:\x", "\\server\x"): the working folder, the program's
// own folder and relative or drive-relative entries are never searched.
std::string FindOnPath(std::string_view fileName);

}  // namespace kz::WindowsPaths
