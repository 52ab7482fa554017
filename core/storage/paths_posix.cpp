#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/storage/paths_detail.h"

namespace kz::Paths::detail {
namespace fs = std::filesystem;
namespace {

fs::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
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

}  // namespace

UserFolders SystemFolders() {
    UserFolders folders;
    folders.home = HomeFolder();
    folders.roaming = XdgFolder("XDG_CONFIG_HOME", folders.home / ".config");
    folders.local = XdgFolder("XDG_DATA_HOME", folders.home / ".local" / "share");
    return folders;
}

fs::path LaunchedAs() {
    const char* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    return name && *name ? fs::path(name) : fs::path();
}

fs::path SystemExePath() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

}  // namespace kz::Paths::detail
