#include <windows.h>

#include "core/platform/cross_process_lock.h"
#include "core/platform/win/native.h"

namespace kz {

CrossProcessLock::CrossProcessLock(std::filesystem::path file) : file_(std::move(file)) {}

CrossProcessLock::~CrossProcessLock() {
    Release();
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool CrossProcessLock::Acquire(std::chrono::milliseconds timeout) {
    if (held_) return true;
    if (handle_ == -1) {
        HANDLE h = CreateMutexW(nullptr, FALSE, win::Widen(MutexName(file_)).c_str());
        if (!h) return false;
        handle_ = reinterpret_cast<std::intptr_t>(h);
    }
    const DWORD wait = timeout.count() <= 0                                      ? 0
                       : timeout.count() >= static_cast<long long>(INFINITE - 1) ? INFINITE - 1
                                                                                 : static_cast<DWORD>(timeout.count());
    switch (WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), wait)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // the holder died; the document is whole (atomic replace)
            held_ = true;
            return true;
        default:
            return false;
    }
}

void CrossProcessLock::Release() {
    if (!held_) return;
    ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
    held_ = false;
}

}  // namespace kz
