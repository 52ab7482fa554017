/*
 * Implements the file stamp, the side-file lock and the save counter with Win32 handles. The
 * constructor opens the side file and waits for its lock, Generation and Advance read and write
 * the counter at offset 0 through that handle, and the destructor unlocks and closes it. handle_
 * is set only once the lock is held, so any other value than -1 means both an open file and a lock
 * to release.
 */
#include <windows.h>

#include <system_error>

#include "sim/machine_file.h"

namespace kz::sim::detail {
namespace fs = std::filesystem;

namespace {

HANDLE AsHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

std::int64_t Combine(DWORD high, DWORD low) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

}  // namespace

std::optional<FileStamp> StatFile(const fs::path& p) {
    // Opened without any access right, so that it never stands in the way of
    // another process's rename or delete.
    HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    FileStamp s;
    s.volume = info.dwVolumeSerialNumber;
    s.file = static_cast<std::uint64_t>(Combine(info.nFileIndexHigh, info.nFileIndexLow));
    s.size = Combine(info.nFileSizeHigh, info.nFileSizeLow);
    s.writeTime = Combine(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    // BY_HANDLE_FILE_INFORMATION has no status-change time, so this member carries the creation
    // time on Windows.
    s.changeTime = Combine(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
    return s;
}

FileLock::FileLock(const fs::path& target, bool exclusive) {
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    fs::path lockPath = target;
    lockPath += ".lock";
    HANDLE h = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole{};
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for its turn. The range starts at offset 0
    // and so covers the counter; it may reach past the end of the file.
    if (!LockFileEx(h, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(h);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

FileLock::~FileLock() {
    if (handle_ == -1) return;
    OVERLAPPED whole{};
    UnlockFileEx(AsHandle(handle_), 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(AsHandle(handle_));
}

std::optional<std::uint64_t> FileLock::Generation() const {
    if (handle_ == -1) return std::nullopt;
    std::uint64_t g = 0;
    OVERLAPPED at{};  // offset 0
    DWORD n = 0;
    if (!ReadFile(AsHandle(handle_), &g, sizeof g, &n, &at)) {
        // An offset-based read at the end of the file fails with this error, so a new, empty lock
        // file arrives here and counts as generation 0.
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        return std::nullopt;
    }
    if (n == 0) return 0;
    if (n != sizeof g) return std::nullopt;
    return g;
}

// Needs the exclusive lock: a shared LockFileEx lock denies writing to the range even to its own
// holder.
std::optional<std::uint64_t> FileLock::Advance() const {
    auto g = Generation();
    if (!g) return std::nullopt;
    std::uint64_t next = *g + 1;
    OVERLAPPED at{};
    DWORD n = 0;
    if (!WriteFile(AsHandle(handle_), &next, sizeof next, &n, &at) || n != sizeof next) return std::nullopt;
    return next;
}

unsigned long ProcessId() {
    return GetCurrentProcessId();
}

}  // namespace kz::sim::detail
