#include <windows.h>
#include <winternl.h>

#include <functional>
#include <vector>

#include "core/platform/dir_handle.h"
#include "core/platform/win/native.h"

namespace kz {

struct DirHandle::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;
    ~Impl() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

namespace {

std::string Join(const std::string& parent, std::string_view name) {
    if (!parent.empty() && (parent.back() == '\\' || parent.back() == '/')) return parent + std::string(name);
    return parent + "\\" + std::string(name);
}

bool PlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:*?\"<>|") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

EntryKind KindOf(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
}

void Set(OpenStatus* status, OpenStatus value) {
    if (status) *status = value;
}

OpenStatus FromError(DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return OpenStatus::Missing;
    if (error == ERROR_DIRECTORY) return OpenStatus::NotFolder;
    return OpenStatus::Failed;
}

OpenStatus FromStatus(NTSTATUS status) {
    if (status == static_cast<NTSTATUS>(0xC0000034L) || status == static_cast<NTSTATUS>(0xC000003AL))
        return OpenStatus::Missing;  // STATUS_OBJECT_NAME_NOT_FOUND, STATUS_OBJECT_PATH_NOT_FOUND
    if (status == static_cast<NTSTATUS>(0xC0000103L)) return OpenStatus::NotFolder;  // STATUS_NOT_A_DIRECTORY
    return OpenStatus::Failed;
}

bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

// A full "X:\..." path in its "\\?\" form, so that folders deeper than
// MAX_PATH open too; that form turns the path rules off, so only a path
// without "." or ".." names gets it, with its separators made single
// backslashes. Anything else is passed as it is.
std::wstring LongForm(const std::string& path) {
    std::wstring w = win::Widen(path);
    const bool drive = w.size() >= 3 && ((w[0] >= L'A' && w[0] <= L'Z') || (w[0] >= L'a' && w[0] <= L'z')) &&
                       w[1] == L':' && (w[2] == L'\\' || w[2] == L'/');
    if (!drive) return w;
    std::wstring out = L"\\\\?\\";
    std::wstring name;
    auto flush = [&] {
        if (name == L"." || name == L"..") return false;
        if (!name.empty()) out += (out.back() == L'\\' ? L"" : L"\\") + name;
        name.clear();
        return true;
    };
    out += w.substr(0, 2);
    out += L'\\';
    for (size_t i = 3; i < w.size(); ++i) {
        if (w[i] == L'\\' || w[i] == L'/') {
            if (!flush()) return w;
        } else {
            name += w[i];
        }
    }
    if (!flush()) return w;
    return out;
}

// A name inside an open folder, for the native calls that take the folder
// as their starting point: the name is looked up in that folder only.
struct Relative {
    UNICODE_STRING text{};
    OBJECT_ATTRIBUTES attributes{};
    std::wstring name;
    Relative(HANDLE folder, std::string_view utf8) : name(win::Widen(utf8)) {
        // An empty name opens the folder itself again.
        text.Buffer = name.data();
        text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
        InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    }
};

}  // namespace
}  // namespace kz

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                               PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS kind, BOOLEAN single, PUNICODE_STRING mask,
                                               BOOLEAN restart);

namespace kz {
namespace {

// The entry's own attributes as the folder lists them (a link described,
// never followed), asked of the open folder: a second handle of the folder
// itself (the mask of a folder search is fixed for a handle's life) and a
// search for exactly that name. Wine's handle of a Unix symbolic link does
// not carry the reparse flag, but its listing does. False when the entry is
// not there or cannot be asked.
bool EntryAttributes(HANDLE folder, std::string_view name, DWORD* attributes, OpenStatus* status = nullptr) {
    if (!PlainName(name) || name.size() > 255) {
        Set(status, OpenStatus::Failed);
        return false;
    }
    Relative self(folder, "");
    IO_STATUS_BLOCK io{};
    HANDLE again = nullptr;
    NTSTATUS st =
        NtCreateFile(&again, FILE_LIST_DIRECTORY | SYNCHRONIZE, &self.attributes, &io, nullptr, 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!Succeeded(st)) {
        Set(status, OpenStatus::Failed);
        return false;
    }
    win::Handle owner(again);
    std::wstring wide = win::Widen(name);
    UNICODE_STRING mask{};
    mask.Buffer = wide.data();
    mask.Length = mask.MaximumLength = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    alignas(8) std::uint8_t buffer[sizeof(FILE_DIRECTORY_INFORMATION) + 600 * sizeof(wchar_t)];
    st = NtQueryDirectoryFile(again, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer, FileDirectoryInformation,
                              TRUE, &mask, TRUE);
    if (!Succeeded(st)) {
        // STATUS_NO_SUCH_FILE, STATUS_NO_MORE_FILES: not there.
        const bool missing = st == static_cast<NTSTATUS>(0xC000000FL) || st == static_cast<NTSTATUS>(0x80000006L);
        Set(status, missing ? OpenStatus::Missing : FromStatus(st));
        return false;
    }
    const auto* info = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer);
    const int found = static_cast<int>(info->FileNameLength / sizeof(wchar_t));
    if (CompareStringOrdinal(info->FileName, found, wide.data(), static_cast<int>(wide.size()), TRUE) != CSTR_EQUAL) {
        Set(status, OpenStatus::Missing);
        return false;
    }
    *attributes = info->FileAttributes;
    return true;
}

// Opens an entry of the folder by name through the folder's handle, the
// entry itself when it is a link (never what it points to).
win::Handle OpenEntry(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share, ULONG options,
                      OpenStatus* status = nullptr) {
    if (!PlainName(name) || name.size() > 255) {
        Set(status, OpenStatus::Failed);
        return win::Handle();
    }
    Relative rel(folder, name);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    NTSTATUS st = NtCreateFile(&h, access | SYNCHRONIZE, &rel.attributes, &io, nullptr, 0, share, FILE_OPEN,
                               options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!Succeeded(st)) {
        Set(status, FromStatus(st));
        return win::Handle();
    }
    return win::Handle(h);
}

DWORD HandleAttributes(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return INVALID_FILE_ATTRIBUTES;
    return info.dwFileAttributes;
}

bool MarkForDelete(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Checks an open folder: a folder, not a link. Wine's handle of a Unix
// symbolic link does not always carry the reparse flag, so the entry's own
// attributes (`linkAfter`) are asked again after opening, and the entry must
// not have been swapped in between.
std::unique_ptr<DirHandle::Impl> Checked(win::Handle h, std::string path, const std::function<bool()>& linkAfter,
                                         OpenStatus* status) {
    DWORD attributes = HandleAttributes(h.Get());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        Set(status, OpenStatus::Failed);
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || linkAfter()) {
        Set(status, OpenStatus::IsLink);
        return nullptr;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Set(status, OpenStatus::NotFolder);
        return nullptr;
    }
    auto impl = std::make_unique<DirHandle::Impl>();
    impl->handle = h.Release();
    impl->path = std::move(path);
    Set(status, OpenStatus::Ok);
    return impl;
}

// The rights and sharing a walked folder is held with: it can be listed and
// read, and not renamed or deleted while it is open.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
constexpr ULONG kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::unique_ptr<DirHandle::Impl> OpenFolder(const std::string& path, OpenStatus* status) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        Set(status, OpenStatus::Missing);
        return nullptr;
    }
    const std::wstring wide = LongForm(path);
    auto isLink = [&] {
        DWORD a = GetFileAttributesW(wide.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    if (isLink()) {
        Set(status, OpenStatus::IsLink);
        return nullptr;
    }
    HANDLE h = CreateFileW(wide.c_str(), kFolderAccess | SYNCHRONIZE, kFolderShare, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Set(status, FromError(GetLastError()));
        return nullptr;
    }
    return Checked(win::Handle(h), path, isLink, status);
}

}  // namespace

DirHandle::DirHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirHandle::~DirHandle() = default;

std::unique_ptr<DirHandle> DirHandle::Open(std::string_view path, OpenStatus* status) {
    try {
        auto impl = OpenFolder(std::string(path), status);
        if (!impl) return nullptr;
        return std::unique_ptr<DirHandle>(new DirHandle(std::move(impl)));
    } catch (...) {
        Set(status, OpenStatus::Failed);
        return nullptr;
    }
}

std::unique_ptr<DirHandle> DirHandle::OpenResolved(std::string_view path, OpenStatus* status) {
    try {
        std::string p(path);
        if (p.empty() || p.find('\0') != std::string::npos) {
            Set(status, OpenStatus::Missing);
            return nullptr;
        }
        HANDLE h = CreateFileW(LongForm(p).c_str(), kFolderAccess | SYNCHRONIZE, kFolderShare, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            Set(status, FromError(GetLastError()));
            return nullptr;
        }
        auto impl = Checked(
            win::Handle(h), p, [] { return false; }, status);
        if (!impl) return nullptr;
        return std::unique_ptr<DirHandle>(new DirHandle(std::move(impl)));
    } catch (...) {
        Set(status, OpenStatus::Failed);
        return nullptr;
    }
}

EntryKind DirHandle::Probe(std::string_view path, bool* exists, std::uint64_t* size) {
    try {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        std::string p(path);
        // GetFileAttributesEx describes a link itself, not its target.
        bool ok = !p.empty() && p.find('\0') == std::string::npos &&
                  GetFileAttributesExW(LongForm(p).c_str(), GetFileExInfoStandard, &data);
        if (exists) *exists = ok;
        if (!ok) return EntryKind::Other;
        EntryKind kind = KindOf(data.dwFileAttributes);
        if (size)
            *size = kind == EntryKind::File ? (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow
                                            : 0;
        return kind;
    } catch (...) {
        if (exists) *exists = false;
        return EntryKind::Other;
    }
}

// Read through the open folder itself, never by its path.
std::optional<std::vector<DirEntry>> DirHandle::List() const {
    try {
        std::vector<DirEntry> entries;
        alignas(8) static thread_local std::uint8_t buffer[64 * 1024];
        FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
        while (true) {
            if (!GetFileInformationByHandleEx(impl_->handle, kind, buffer, sizeof buffer)) {
                if (GetLastError() == ERROR_NO_MORE_FILES) return entries;
                return std::nullopt;
            }
            kind = FileIdBothDirectoryInfo;
            for (size_t offset = 0;;) {
                const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
                std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..") {
                    DirEntry e;
                    e.Name = win::Narrow(name);
                    e.Kind = KindOf(info->FileAttributes);
                    if (e.Kind == EntryKind::File) e.Size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
                    e.System = (info->FileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0;
                    e.FolderLink = e.Kind == EntryKind::Link && (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
                    entries.push_back(std::move(e));
                }
                if (info->NextEntryOffset == 0) break;
                offset += info->NextEntryOffset;
            }
        }
    } catch (...) {
        return std::nullopt;
    }
}

std::unique_ptr<DirHandle> DirHandle::OpenChild(std::string_view name, OpenStatus* status) const {
    try {
        DWORD attributes = 0;
        if (!EntryAttributes(impl_->handle, name, &attributes, status)) return nullptr;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            Set(status, OpenStatus::IsLink);
            return nullptr;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Set(status, OpenStatus::NotFolder);
            return nullptr;
        }
        win::Handle h = OpenEntry(impl_->handle, name, kFolderAccess, kFolderShare, FILE_DIRECTORY_FILE, status);
        if (!h.Valid()) return nullptr;
        HANDLE parent = impl_->handle;
        auto isLink = [&] {
            DWORD a = 0;
            return EntryAttributes(parent, name, &a) && (a & FILE_ATTRIBUTE_REPARSE_POINT);
        };
        auto impl = Checked(std::move(h), Join(impl_->path, name), isLink, status);
        if (!impl) return nullptr;
        return std::unique_ptr<DirHandle>(new DirHandle(std::move(impl)));
    } catch (...) {
        Set(status, OpenStatus::Failed);
        return nullptr;
    }
}

namespace {

// Deletes an entry through a handle of the entry itself, opened inside the
// folder, after checking that the handle is what the entry's own attributes
// say: a folder or a folder link must be exactly what was asked for (Wine
// opens a Unix folder link's target even with FILE_OPEN_REPARSE_POINT, and
// such a handle is never deleted); a file, or a file link, goes as itself.
bool DeleteEntry(HANDLE folder, std::string_view name, bool folderWanted, bool linkWanted) {
    DWORD attributes = 0;
    if (!EntryAttributes(folder, name, &attributes)) return false;
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (folderWanted && (!isFolder || isLink)) return false;
    if (!folderWanted && isFolder && !isLink) return false;  // a real folder: RemoveFolder
    win::Handle h =
        OpenEntry(folder, name, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  folderWanted ? FILE_DIRECTORY_FILE : 0);
    if (!h.Valid()) return false;
    DWORD held = HandleAttributes(h.Get());
    if (held == INVALID_FILE_ATTRIBUTES) return false;
    const bool heldFolder = (held & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool heldLink = (held & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (heldFolder != isFolder) return false;
    if (heldFolder && heldLink != (linkWanted && isLink)) return false;
    return MarkForDelete(h.Get());
}

}  // namespace

bool DirHandle::RemoveEntry(std::string_view name) const {
    try {
        return DeleteEntry(impl_->handle, name, false, true);
    } catch (...) {
        return false;
    }
}

bool DirHandle::RemoveFolder(std::string_view name) const {
    try {
        return DeleteEntry(impl_->handle, name, true, false);
    } catch (...) {
        return false;
    }
}

bool DirHandle::Has(std::string_view name) const {
    try {
        DWORD attributes = 0;
        return EntryAttributes(impl_->handle, name, &attributes);
    } catch (...) {
        return false;
    }
}

bool DirHandle::ReadFile(std::string_view name,
                         const std::function<void(const std::uint8_t*, std::size_t)>& chunk) const {
    try {
        win::Handle h = OpenEntry(impl_->handle, name, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
        if (!h.Valid()) return false;
        DWORD attributes = HandleAttributes(h.Get());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
            return false;
        std::uint8_t buffer[4096];
        while (true) {
            DWORD n = 0;
            if (!::ReadFile(h.Get(), buffer, sizeof buffer, &n, nullptr)) return false;
            if (n == 0) return true;
            chunk(buffer, n);
        }
    } catch (...) {
        return false;
    }
}

const std::string& DirHandle::Path() const {
    return impl_->path;
}

std::string DirHandle::CanonicalPath() const {
    try {
        std::vector<wchar_t> buffer(32768);
        DWORD n = GetFinalPathNameByHandleW(impl_->handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n >= buffer.size()) return {};
        std::wstring out(buffer.data(), n);
        if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) return {};  // a network share: not a local folder
        if (out.rfind(L"\\\\?\\", 0) == 0) out.erase(0, 4);
        return win::Narrow(out);
    } catch (...) {
        return {};
    }
}

}  // namespace kz
