#pragma once
// The file-system pieces the machine's document needs from the operating
// system: an identity of one saved version of a file, an advisory lock on a
// side file with a save counter, and the process id (for unique temporary
// names). machine_file_posix.cpp and machine_file_win.cpp hold the two halves.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kz::sim::detail {

// What identifies one saved version of the file: every save renames a new
// file into place, so the file's identity changes together with its times.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::int64_t size = -1;
    std::int64_t writeTime = 0;
    std::int64_t changeTime = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> StatFile(const std::filesystem::path& p);

// An advisory lock on "<file>.lock", held for one access, shared or
// exclusive. Locks of one process on the same file do not exclude each other
// on every system: the machine's in-process mutex does that.
class FileLock {
public:
    FileLock(const std::filesystem::path& target, bool exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The lock file also holds a save counter that every writer raises, so a
    // process can tell that its cached copy is out of date even when the file
    // looks the same to stat (a reused identity, the same size, timestamps
    // within one clock tick). Nothing when the lock file is not usable.
    std::optional<std::uint64_t> Generation() const;
    std::optional<std::uint64_t> Advance() const;

private:
    std::intptr_t handle_ = -1;
};

unsigned long ProcessId();

}  // namespace kz::sim::detail
