/*
 * Implements the file stamp, the side-file lock and the save counter with stat, flock, pread and
 * pwrite. The constructor opens and locks the side file, Generation and Advance use the same
 * descriptor while the object lives, and the destructor gives it up. If the file cannot be opened,
 * handle_ stays -1 and both counter calls return nothing.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "sim/machine_file.h"

namespace kz::sim::detail {
namespace fs = std::filesystem;

std::optional<FileStamp> StatFile(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    FileStamp s;
    s.volume = static_cast<std::uint64_t>(st.st_dev);
    s.file = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds become one nanosecond count: 2 s and 5 ns give 2000000005.
    s.writeTime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.changeTime = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

// flock locks belong to the open file description, so two threads of one
// process would not exclude each other through it.
FileLock::FileLock(const fs::path& target, bool exclusive) {
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    fs::path lockPath = target;
    lockPath += ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    handle_ = fd;
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        // A signal can interrupt the wait; only then is the lock requested again.
        if (errno != EINTR) break;
    }
}

FileLock::~FileLock() {
    if (handle_ >= 0) {
        int fd = static_cast<int>(handle_);
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

std::optional<std::uint64_t> FileLock::Generation() const {
    if (handle_ < 0) return std::nullopt;
    std::uint64_t g = 0;
    ssize_t n = ::pread(static_cast<int>(handle_), &g, sizeof g, 0);
    // A newly created lock file is empty, which counts as generation 0 and not as a failure.
    if (n == 0) return 0;
    if (n != static_cast<ssize_t>(sizeof g)) return std::nullopt;
    return g;
}

std::optional<std::uint64_t> FileLock::Advance() const {
    // Reading, adding and writing are separate steps, so the caller must hold the exclusive lock,
    // or two writers could store the same number.
    auto g = Generation();
    if (!g) return std::nullopt;
    std::uint64_t next = *g + 1;
    if (::pwrite(static_cast<int>(handle_), &next, sizeof next, 0) != static_cast<ssize_t>(sizeof next))
        return std::nullopt;
    return next;
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

}  // namespace kz::sim::detail
