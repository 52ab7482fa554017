/*
 * Answers the platform questions of Paths on Linux: the user folders from environment variables,
 * with the password database and user-dirs.dirs behind them, and the program file from the kernel.
 * SystemFolders settles home first, because the fallbacks of the other folders hang from it, and
 * roaming before Documents, because user-dirs.dirs is read from there.
 */
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/platform/file_io.h"
#include "core/storage/paths_detail.h"

namespace kz::Paths::detail {
namespace fs = std::filesystem;
namespace {

fs::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    // getpwuid_r stores the strings that pw points to in this buffer, so it must live until pw_dir
    // has been copied into a path.
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A return of 0 is not enough: when the user has no entry, the call also returns 0 and leaves
    // `found` null.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return fs::path(found->pw_dir);
    return fs::path("/");
}

// An XDG folder variable counts only when it holds an absolute path.
fs::path XdgFolder(const char* variable, const fs::path& fallback) {
    if (const char* value = std::getenv(variable); value && *value) {
        fs::path p(value);
        if (p.is_absolute()) return p;
    }
    return fallback;
}

// The value of one "NAME=\"value\"" line of user-dirs.dirs, unquoted and
// unescaped; none when the line does not set NAME in that form.
std::optional<std::string> QuotedValue(std::string_view line, std::string_view name) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(name)) return std::nullopt;
    line.remove_prefix(name.size());
    // No blanks may stand around the equals sign, and a longer variable name that merely begins
    // with `name` is turned down here.
    if (!line.starts_with("=\"")) return std::nullopt;
    line.remove_prefix(2);
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') return value;
        // The backslash is dropped and the next character taken as it is, so an escaped quote does
        // not end the value.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    return std::nullopt;  // no closing quote
}

}  // namespace

fs::path DocumentsFrom(const char* variable, std::string_view userDirs, const fs::path& home) {
    if (variable && *variable) {
        fs::path p(variable);
        if (p.is_absolute()) return p;
    }
    std::optional<std::string> found;
    while (!userDirs.empty()) {
        const std::size_t end = userDirs.find('\n');
        std::string_view line = userDirs.substr(0, end);
        // A last line without a line feed consumes all that is left, which ends the loop.
        userDirs.remove_prefix(end == std::string_view::npos ? userDirs.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto value = QuotedValue(line, "XDG_DOCUMENTS_DIR")) found = std::move(value);  // the last line wins
    }
    if (found) {
        if (*found == "$HOME") return home;
        // "$HOME/Papers" becomes home / "Papers". The six characters dropped include the slash,
        // because joining an absolute path would replace home.
        if (found->starts_with("$HOME/")) return home / found->substr(6);
        fs::path p(*found);
        if (p.is_absolute()) return p;
    }
    return home / "Documents";
}

UserFolders SystemFolders() {
    UserFolders folders;
    folders.home = HomeFolder();
    folders.roaming = XdgFolder("XDG_CONFIG_HOME", folders.home / ".config");
    folders.local = XdgFolder("XDG_DATA_HOME", folders.home / ".local" / "share");
    const FileIo::ReadResult userDirs = FileIo::ReadWhole(folders.roaming / "user-dirs.dirs");
    folders.documents = DocumentsFrom(std::getenv("XDG_DOCUMENTS_DIR"), userDirs.bytes, folders.home);
    return folders;
}

fs::path LaunchedAs() {
    // The kernel leaves here the file name given to execve; it lies in the process's own memory
    // and is not freed.
    const char* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    return name && *name ? fs::path(name) : fs::path();
}

fs::path SystemExePath() {
    std::error_code ec;
    // An error, such as /proc not being mounted, gives an empty path, and ExePathFrom then falls
    // back to LaunchedAs.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

}  // namespace kz::Paths::detail
