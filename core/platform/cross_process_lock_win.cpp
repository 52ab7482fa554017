#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

#include "core/platform/cross_process_lock.h"
#include "core/platform/win/native.h"
#include "core/platform/win/user_sid.h"

namespace kz {
namespace {

// Security attributes whose descriptor gives the current user (elevated or
// not: both copies run under the same user SID) every right on the mutex,
// and nobody else any; no inherited entries. The integrity label is medium:
// an elevated copy would otherwise label the mutex high, and the copy without
// rights could not open it for all it needs. Without the label when that
// cannot be built, null attributes (the default descriptor) when nothing can.
class UserOnlyAttributes {
public:
    UserOnlyAttributes() {
        const std::wstring sid = win::CurrentUserSid();
        if (sid.empty()) return;
        const std::wstring dacl = L"D:P(A;;0x001F0001;;;" + sid + L")";  // MUTEX_ALL_ACCESS
        for (const std::wstring& sddl : {dacl + L"S:(ML;;NW;;;ME)", dacl}) {
            if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                     nullptr))
                break;
            descriptor_ = nullptr;
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~UserOnlyAttributes() {
        if (descriptor_) LocalFree(descriptor_);
    }
    UserOnlyAttributes(const UserOnlyAttributes&) = delete;
    UserOnlyAttributes& operator=(const UserOnlyAttributes&) = delete;

    SECURITY_ATTRIBUTES* Get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

CrossProcessLock::Failure FailureOf(DWORD error) {
    return error == ERROR_ACCESS_DENIED ? CrossProcessLock::Failure::AccessDenied : CrossProcessLock::Failure::Error;
}

}  // namespace

CrossProcessLock::CrossProcessLock(std::filesystem::path file) : file_(std::move(file)) {}

CrossProcessLock::~CrossProcessLock() {
    Release();
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool CrossProcessLock::Acquire(std::chrono::milliseconds timeout) {
    if (held_) return true;
    failure_ = Failure::None;
    if (handle_ == -1) {
        const std::wstring name = win::Widen(MutexName(file_));
        UserOnlyAttributes attributes;
        HANDLE h = CreateMutexW(attributes.Get(), FALSE, name.c_str());
        // CreateMutex asks for every right on an existing mutex; one made by
        // another copy may grant only what waiting and releasing need.
        if (!h && GetLastError() == ERROR_ACCESS_DENIED)
            h = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
        if (!h) {
            failure_ = FailureOf(GetLastError());
            return false;
        }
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
        case WAIT_TIMEOUT:
            failure_ = Failure::Timeout;
            return false;
        default:
            failure_ = FailureOf(GetLastError());
            return false;
    }
}

void CrossProcessLock::Release() {
    if (!held_) return;
    ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
    held_ = false;
}

}  // namespace kz
