/*
 * Holds an exclusive flock on a file that is opened at the first Acquire. Release unlocks but
 * keeps the descriptor, so later calls reuse it, and the destructor closes it. The kernel drops
 * the lock once the descriptor is closed, which is how a dead holder frees it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/platform/cross_process_lock.h"

namespace kz {

CrossProcessLock::CrossProcessLock(std::filesystem::path file) : file_(std::move(file)) {}

CrossProcessLock::~CrossProcessLock() {
    Release();
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool CrossProcessLock::Acquire(std::chrono::milliseconds timeout) {
    if (held_) return true;
    failure_ = Failure::None;
    if (handle_ < 0) {
        // flock needs no write access: a lock file another copy made (root's,
        // with the umask's 0644) still opens for reading.
        int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EACCES || errno == EPERM)) fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            failure_ = (errno == EACCES || errno == EPERM) ? Failure::AccessDenied : Failure::Error;
            return false;
        }
        handle_ = fd;
    }
    const int fd = static_cast<int>(handle_);
    const auto end = std::chrono::steady_clock::now() + timeout;
    // flock has no timeout of its own, so the wait is a non-blocking try repeated every 2 ms. A
    // busy lock or an interrupting signal means another try; other errors end the wait.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            failure_ = Failure::Error;
            return false;
        }
        // The deadline is checked after the try, so a zero or negative timeout still makes one
        // attempt.
        if (std::chrono::steady_clock::now() >= end) {
            failure_ = Failure::Timeout;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void CrossProcessLock::Release() {
    if (!held_) return;
    ::flock(static_cast<int>(handle_), LOCK_UN);
    held_ = false;
}

}  // namespace kz
