/*
 * Builds the program's folders and files into one PathSet and hands out references to its members.
 * The first getter call makes the set through Current(); later calls return the same one until
 * UseFoldersForTests installs another. The platform functions in detail supply the user folders
 * and the executable path, and Make derives the rest from them.
 */
#include "core/storage/paths.h"

#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/storage/paths_detail.h"

namespace kz::Paths {
namespace fs = std::filesystem;
namespace {

struct PathSet {
    fs::path home, roaming, local, logFile, stateFile, backupsDir, dataDir, localDataDir, documentsDir, exePath;
};

std::mutex g_mutex;
// Every set ever made stays alive, so references handed out never dangle
// when a test points the paths elsewhere.
std::vector<std::unique_ptr<PathSet>> g_sets;
// Guarded by g_mutex. Points at a set owned by g_sets: when that vector grows it moves its
// unique_ptrs, not the sets, so this address stays good.
const PathSet* g_current = nullptr;

fs::path CurrentFolder() {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    return ec ? fs::path() : folder;
}

// The working folder when the program started, taken before main() runs and
// before anything could change it.
const fs::path g_startFolder = CurrentFolder();

fs::path ExeOrFallback() {
    return detail::ExePathFrom(detail::SystemExePath(), detail::LaunchedAs(), g_startFolder);
}

// The caller holds g_mutex, because this appends to g_sets.
const PathSet* Make(const detail::UserFolders& folders) {
    auto set = std::make_unique<PathSet>();
    set->home = folders.home;
    set->roaming = folders.roaming;
    set->local = folders.local;
    set->logFile = set->home / "korvane.log";
    set->stateFile = set->home / ".korvane_state.json";
    set->backupsDir = set->home / ".korvane_backups";
    set->dataDir = set->roaming / "Korvane";
    set->localDataDir = set->local / "Korvane";
    set->documentsDir = folders.documents.empty() ? set->home / "Documents" : folders.documents;
    set->exePath = ExeOrFallback();
    std::error_code ec;
    fs::create_directories(set->backupsDir, ec);  // a failure is ignored
    g_sets.push_back(std::move(set));
    return g_sets.back().get();
}

const PathSet& Current() {
    // The lock covers only the choice of the set. Its members can be read after it is released,
    // since no set changes once Make has returned it.
    std::lock_guard lock(g_mutex);
    if (!g_current) g_current = Make(detail::SystemFolders());
    return *g_current;
}

}  // namespace

fs::path detail::ExePathFrom(const fs::path& systemExePath, const fs::path& launchedAs, const fs::path& startFolder) {
    if (!systemExePath.empty()) return systemExePath;
    // Started as "bin/app" from /opt/k, the program is /opt/k/bin/app and the result lies in
    // /opt/k/bin. Started as "../app", the folder /opt/k/.. is normalised and the result lies in
    // /opt.
    fs::path program = launchedAs.is_absolute() ? launchedAs : startFolder / launchedAs;
    fs::path folder = launchedAs.empty() ? startFolder : program.parent_path();
    return folder.lexically_normal() / "KorvaneZorariviv.exe";
}

const fs::path& Home() {
    return Current().home;
}
const fs::path& Roaming() {
    return Current().roaming;
}
const fs::path& Local() {
    return Current().local;
}
const fs::path& LogFile() {
    return Current().logFile;
}
const fs::path& StateFile() {
    return Current().stateFile;
}
const fs::path& BackupsDir() {
    return Current().backupsDir;
}
const fs::path& DataDir() {
    return Current().dataDir;
}
const fs::path& LocalDataDir() {
    return Current().localDataDir;
}
const fs::path& DocumentsDir() {
    return Current().documentsDir;
}
const fs::path& ExePath() {
    return Current().exePath;
}

fs::path FromUtf8(std::string_view text) {
    try {
        // A char8_t string tells path that the bytes are UTF-8, whatever the platform's narrow
        // encoding is.
        return fs::path(std::u8string(text.begin(), text.end()));
    } catch (...) {
        // Not valid UTF-8: keep the bytes as they are rather than fail.
        return fs::path(std::string(text));
    }
}

std::string ToUtf8(const fs::path& path) {
    try {
        const std::u8string u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    } catch (...) {
        return path.string();
    }
}

void UseFoldersForTests(const fs::path& home, const fs::path& roaming, const fs::path& local) {
    std::lock_guard lock(g_mutex);
    // The empty fourth folder makes Make choose home / "Documents". The new set is complete before
    // g_current moves to it, so a throw leaves the old paths in force.
    g_current = Make(detail::UserFolders{home, roaming, local, {}});
}

}  // namespace kz::Paths
