#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tools/clean_paths.h"

namespace kz {

// What a folder holds: bytes and files.
struct FolderSize {
    std::int64_t Bytes = 0;
    std::int32_t Files = 0;
    friend bool operator==(const FolderSize&, const FolderSize&) = default;
};

// What a clean did: bytes freed and entries left because they were in use.
struct CleanResult {
    std::int64_t Freed = 0;
    std::int32_t InUse = 0;
    friend bool operator==(const CleanResult&, const CleanResult&) = default;
};

// One row of the cleaner's table. `Paths` is evaluated afresh on every call.
struct CleanTarget {
    std::string Id;
    std::string Title;
    std::string Detail;
    std::function<std::vector<std::string>()> Paths;
    bool NeedsAdmin = false;
    bool Recommended = false;

    // Rows are equal when their texts and flags are; `Paths` of two rows with
    // the same Id is the same function of the table.
    friend bool operator==(const CleanTarget& a, const CleanTarget& b) {
        return a.Id == b.Id && a.Title == b.Title && a.Detail == b.Detail && a.NeedsAdmin == b.NeedsAdmin &&
               a.Recommended == b.Recommended;
    }
    std::string ToString() const;
};

struct LargeFile {
    std::string Path;
    std::int64_t Size = 0;
    friend bool operator==(const LargeFile&, const LargeFile&) = default;
};

struct DuplicateGroup {
    std::int64_t Size = 0;  // of one copy
    std::vector<std::string> Paths;
    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

// The disk cleaner: fifteen fixed targets, measured and emptied without ever
// leaving their folders. Only the table's own folders are ever cleaned: a
// target is looked up by its Id and its folders come from the table, never
// from the caller. Links are removed as links and never followed; what
// resists (in use, no rights) is left and counted; nothing is forced. No
// state, no locks: any thread, several at once.
namespace Cleaner {

const std::vector<CleanTarget>& Targets();
// The table's row with this Id, or nullptr.
const CleanTarget* Find(std::string_view id);

FolderSize Measure(const CleanTarget& target);
// Empties the target's folders (the folders themselves stay) and logs
// "Limpieza {Id}: {MB} MB liberados, {n} en uso".
CleanResult Clean(const CleanTarget& target);

// Empties <Windows folder>\names... as the table's own Windows targets are
// emptied: the folder comes from %SystemRoot% and is refused (logged, nothing
// removed) when that is unset or not the Windows folder the system reports;
// links go as links. Refusals are logged with `id`.
CleanResult ClearWindowsFolder(const std::vector<std::string>& names, std::string_view id);

// "Clear-RecycleBin -Force -ErrorAction Stop" through PowerShell (60 s).
bool EmptyRecycleBin();
// "ipconfig /flushdns" through the command interpreter (180 s): the
// resolver's cache emptied. True when the tool exited with 0.
bool FlushDns();

// Files of at least minMb MiB under the profile's Downloads, Desktop,
// Documents and Videos, largest first, at most `top`.
std::vector<LargeFile> LargeFiles(int minMb, int top);
// Groups of identical files (same size, same SHA-256) of at least minKb KiB
// under Downloads and Desktop, most wasted bytes first, at most `top`.
std::vector<DuplicateGroup> Duplicates(int minKb, int top);

// "0 B", "1023 B", "2 KB", "1,5 MB", "5120,0 GB" in the user's number format.
std::string HumanSize(double bytes);

// The pieces the operations above are made of (tests).
namespace detail {
// A folder's size: a file counts itself, links are neither counted nor
// followed, a folder that cannot be listed counts as empty (one log line).
FolderSize SizeOf(std::string_view path);
// Empties one folder after checking it may be cleaned with this tail (see
// CleanPaths::MayClean): refused, a link, or not a folder: (0, 0).
CleanResult ClearFolder(std::string_view path, const std::vector<std::string>& tail);
// The environment variable's folder joined with `names`; "" when unset, empty
// or not an absolute local path (logged).
std::string Env(std::string_view variable, const std::vector<std::string>& names);
// The browser cache folders ("Cache", "Code Cache", "GPUCache") at most four
// levels below `root`, not looking inside a found one or through links.
std::vector<std::string> BrowserCaches(std::string_view root);
// Folders the cleaner never empties or holds.
std::vector<std::string> ProtectedFolders();
// Where a folder named by TEMP, TMP, LOCALAPPDATA or APPDATA may never be.
CleanPaths::Fence VariableFence();
}  // namespace detail

}  // namespace Cleaner
}  // namespace kz
