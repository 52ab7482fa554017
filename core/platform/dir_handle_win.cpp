#include <windows.h>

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
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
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

// Opens a folder itself (a link is opened as the link, never its target),
// not shared for delete, so that it cannot be renamed while it is open.
std::unique_ptr<DirHandle::Impl> OpenFolder(const std::string& path, OpenStatus* status) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        Set(status, OpenStatus::Missing);
        return nullptr;
    }
    const std::wstring wide = win::Widen(path);
    // The path's own attributes (a link is described, not followed), before
    // and after opening: Wine's handle of a Unix symbolic link does not always
    // carry the reparse flag, and the entry must not be swapped in between.
    auto isLink = [&] {
        DWORD a = GetFileAttributesW(wide.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    if (isLink()) {
        Set(status, OpenStatus::IsLink);
        return nullptr;
    }
    HANDLE h = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Set(status, FromError(GetLastError()));
        return nullptr;
    }
    auto impl = std::make_unique<DirHandle::Impl>();
    impl->handle = h;
    impl->path = path;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        Set(status, OpenStatus::Failed);
        return nullptr;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || isLink()) {
        Set(status, OpenStatus::IsLink);
        return nullptr;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Set(status, OpenStatus::NotFolder);
        return nullptr;
    }
    Set(status, OpenStatus::Ok);
    return impl;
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

EntryKind DirHandle::Probe(std::string_view path, bool* exists, std::uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    std::string p(path);
    // GetFileAttributesEx describes a link itself, not its target.
    bool ok = !p.empty() && p.find('\0') == std::string::npos &&
              GetFileAttributesExW(win::Widen(p).c_str(), GetFileExInfoStandard, &data);
    if (exists) *exists = ok;
    if (!ok) return EntryKind::Other;
    EntryKind kind = KindOf(data.dwFileAttributes);
    if (size)
        *size =
            kind == EntryKind::File ? (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
    return kind;
}

std::optional<std::vector<DirEntry>> DirHandle::List() const {
    try {
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileExW(win::Widen(Join(impl_->path, "*")).c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) return std::nullopt;
        std::vector<DirEntry> entries;
        bool failed = false;
        while (true) {
            std::wstring_view name = data.cFileName;
            if (name != L"." && name != L"..") {
                DirEntry e;
                e.Name = win::Narrow(name);
                e.Kind = KindOf(data.dwFileAttributes);
                if (e.Kind == EntryKind::File)
                    e.Size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
                e.System = (data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0;
                entries.push_back(std::move(e));
            }
            if (!FindNextFileW(find, &data)) {
                failed = GetLastError() != ERROR_NO_MORE_FILES;
                break;
            }
        }
        FindClose(find);
        if (failed) return std::nullopt;
        return entries;
    } catch (...) {
        return std::nullopt;
    }
}

std::unique_ptr<DirHandle> DirHandle::OpenChild(std::string_view name, OpenStatus* status) const {
    try {
        if (!PlainName(name)) {
            Set(status, OpenStatus::Failed);
            return nullptr;
        }
        auto impl = OpenFolder(Join(impl_->path, name), status);
        if (!impl) return nullptr;
        return std::unique_ptr<DirHandle>(new DirHandle(std::move(impl)));
    } catch (...) {
        Set(status, OpenStatus::Failed);
        return nullptr;
    }
}

namespace {

// Deletes a folder or a folder link through a handle of the entry itself,
// after checking that the handle really is that entry: Wine opens a Unix
// folder link's target even with FILE_FLAG_OPEN_REPARSE_POINT (and its
// RemoveDirectoryW removes an empty target), so a handle that is not what
// the path's own attributes say is never deleted.
bool DeleteFolderEntry(const std::wstring& path, bool link) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) != link) return false;
    HANDLE h =
        CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    win::Handle owner(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) != link)
        return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

bool DirHandle::RemoveEntry(std::string_view name) const {
    try {
        if (!PlainName(name)) return false;
        std::wstring path = win::Widen(Join(impl_->path, name));
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;  // a real folder: RemoveFolder
            return DeleteFolderEntry(path, true);
        }
        // A file, or a file link: DeleteFileW removes the entry itself.
        return DeleteFileW(path.c_str()) != 0;
    } catch (...) {
        return false;
    }
}

bool DirHandle::RemoveFolder(std::string_view name) const {
    try {
        if (!PlainName(name)) return false;
        return DeleteFolderEntry(win::Widen(Join(impl_->path, name)), false);
    } catch (...) {
        return false;
    }
}

bool DirHandle::Has(std::string_view name) const {
    try {
        if (!PlainName(name)) return false;
        return GetFileAttributesW(win::Widen(Join(impl_->path, name)).c_str()) != INVALID_FILE_ATTRIBUTES;
    } catch (...) {
        return false;
    }
}

bool DirHandle::ReadFile(std::string_view name,
                         const std::function<void(const std::uint8_t*, std::size_t)>& chunk) const {
    try {
        if (!PlainName(name)) return false;
        HANDLE h = CreateFileW(win::Widen(Join(impl_->path, name)).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        win::Handle owner(h);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h, &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
            return false;
        std::uint8_t buffer[4096];
        while (true) {
            DWORD n = 0;
            if (!::ReadFile(h, buffer, sizeof buffer, &n, nullptr)) return false;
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
