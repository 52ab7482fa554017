#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace kz {

// A lock shared by every process of the user that names the same file: the
// interactive program, its scheduled maintenance and its self-test change the
// state document side by side. Windows: a named mutex in the session's local
// name space, named after the file's path (the file itself is not touched).
// Linux: flock(2) on that file, created when missing.
//
// One object per lock and process; not recursive, and not for use from two
// threads at once: its owner serialises its use with a lock of its own
// (taken first).
class CrossProcessLock {
public:
    explicit CrossProcessLock(std::filesystem::path file);
    ~CrossProcessLock();
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

    // Why the last Acquire failed.
    enum class Failure {
        None,
        Timeout,       // another holder kept it
        AccessDenied,  // the lock exists but this user may not open it
        Error,         // it could not be created or waited on
    };

    // Waits at most `timeout`; true when this process now holds the lock.
    // A holder that died leaves the lock free.
    bool Acquire(std::chrono::milliseconds timeout);
    void Release();
    bool Held() const { return held_; }
    Failure LastFailure() const { return failure_; }

    // The mutex name on Windows ("Local\..."), for tests and diagnostics.
    static std::string MutexName(const std::filesystem::path& file);

private:
    std::filesystem::path file_;
    std::intptr_t handle_ = -1;  // the mutex handle or the file descriptor
    bool held_ = false;
    Failure failure_ = Failure::None;
};

}  // namespace kz
