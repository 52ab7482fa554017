#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

#include "core/platform/single_instance.h"
#include "core/platform/win/native.h"
#include "core/platform/win/user_sid.h"

namespace kz::SingleInstance {
namespace {

// Every right for the current user, and a medium integrity label without
// the no-write-up rule's bite on it, so that the elevated copy's mutex can
// be opened by the standard copy and the other way round.
PSECURITY_DESCRIPTOR MakeDescriptor() {
    const std::wstring sid = win::CurrentUserSid();
    if (sid.empty()) return nullptr;
    const std::wstring sddl = L"D:(A;;0x001F0001;;;" + sid + L")S:(ML;;NW;;;ME)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

HANDLE held = nullptr;  // kept until the process ends

}  // namespace

Attempt TryCreate(std::string_view name) {
    if (held) return Attempt::Created;
    const std::wstring wide = win::Widen(name);
    PSECURITY_DESCRIPTOR descriptor = MakeDescriptor();
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    SetLastError(0);
    HANDLE handle = CreateMutexW(descriptor ? &attributes : nullptr, FALSE, wide.c_str());
    const DWORD error = GetLastError();
    // Setting a label can be refused (an old system, an unusual token):
    // the default descriptor still keeps one copy per session.
    if (!handle && descriptor && error != ERROR_ACCESS_DENIED) {
        SetLastError(0);
        handle = CreateMutexW(nullptr, FALSE, wide.c_str());
    }
    const DWORD last = handle ? GetLastError() : error;
    if (descriptor) LocalFree(descriptor);
    if (last == ERROR_ALREADY_EXISTS || last == ERROR_ACCESS_DENIED) {
        if (handle) CloseHandle(handle);
        return Attempt::Exists;
    }
    if (!handle) return Attempt::Failed;
    held = handle;
    return Attempt::Created;
}

}  // namespace kz::SingleInstance
