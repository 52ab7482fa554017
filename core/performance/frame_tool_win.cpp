// The tool's folder and file on Windows: a protected access list that only
// administrators and the system may write, and a file held without write or
// delete sharing (a folder holding an open file cannot be renamed either).
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "core/base/ascii.h"
#include "core/performance/frame_tool.h"
#include "core/platform/sha256.h"
#include "core/platform/win/native.h"

namespace kz::FrameTool {
namespace {

// Owner Administrators; Administrators and SYSTEM full control, Users read
// and execute; inherited by what the folder holds, nothing inherited from
// the user's folders above.
constexpr wchar_t kFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

// Rights that let their holder change the folder or what it holds.
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                               FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

struct LocalFreeTraits {
    using Type = HLOCAL;
    static HLOCAL None() { return nullptr; }
    static bool Valid(HLOCAL h) { return h != nullptr; }
    static void Close(HLOCAL h) { LocalFree(h); }
};
using LocalMemory = ScopedHandle<LocalFreeTraits>;

bool IsTrusted(PSID sid) {
    return sid && (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
}

}  // namespace

bool SecureFolder(const std::filesystem::path& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    LocalMemory held(descriptor);
    std::error_code ec;
    if (!folder.parent_path().empty()) std::filesystem::create_directories(folder.parent_path(), ec);
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
    // Read back: a file system that keeps no access lists must not pass.
    if (CreateDirectoryW(folder.c_str(), &sa)) return FolderIsSecured(folder);
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted))
        return false;
    std::wstring path = folder.wstring();
    return SetNamedSecurityInfoW(
               path.data(), SE_FILE_OBJECT,
               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner,
               nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

bool FolderIsSecured(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    LocalMemory held(descriptor);
    // The owner may always rewrite the list; a null list lets everyone in.
    if (!IsTrusted(owner) || !dacl) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return false;
        auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
            return false;  // callback or object entries: not ours
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & kWriteRights) && !IsTrusted(reinterpret_cast<PSID>(&allowed->SidStart))) return false;
    }
    return true;
}

bool MakeRunnable(const std::filesystem::path&) {
    return true;
}

struct HeldFile::Impl {
    win::Handle file;
};

HeldFile::HeldFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HeldFile::~HeldFile() = default;

std::unique_ptr<HeldFile> HeldFile::Open(const std::filesystem::path& file, std::string* error) {
    auto impl = std::make_unique<Impl>();
    // Read sharing only: the system may map the image to run it, nobody may
    // change, replace or delete it meanwhile.
    impl->file.Reset(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!impl->file.Valid()) {
        if (error) *error = win::SystemMessage(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(std::move(impl)));
}

std::optional<std::string> HeldFile::Sha256() {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(impl_->file.Get(), zero, nullptr, FILE_BEGIN)) return std::nullopt;
    kz::Sha256 hash;
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        DWORD n = 0;
        if (!ReadFile(impl_->file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
            return std::nullopt;
        if (n == 0) break;
        hash.Update(buffer.data(), n);
    }
    std::string hex = hash.HexUpper();
    if (hex.empty()) return std::nullopt;
    return Ascii::Lower(hex);
}

}  // namespace kz::FrameTool
