#include <windows.h>

#include <vector>

#include "core/platform/exclusive_file.h"
#include "core/platform/win/native.h"

namespace kz {

struct ExclusiveFile::Impl {
    win::Handle handle;
};

namespace {

// Removes the entry at `path` as itself (a link, never what it points to)
// through a delete-on-close handle of the entry; without
// FILE_FLAG_BACKUP_SEMANTICS a folder does not open, so it is refused. True
// when nothing is left there.
bool RemoveEntry(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    CloseHandle(h);
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

ExclusiveFile::ExclusiveFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ExclusiveFile::~ExclusiveFile() = default;

std::unique_ptr<ExclusiveFile> ExclusiveFile::Create(const std::filesystem::path& path) {
    try {
        if (!RemoveEntry(path)) return nullptr;
        // CREATE_NEW opens nothing that exists; sharing for reading only
        // keeps every other writer out, and renames and deletes with them.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        auto impl = std::make_unique<Impl>();
        impl->handle.Reset(h);
        return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(std::move(impl)));
    } catch (...) {
        return nullptr;
    }
}

bool ExclusiveFile::Write(const void* data, std::size_t size) {
    if (!SetFilePointerEx(impl_->handle.Get(), LARGE_INTEGER{}, nullptr, FILE_END)) return false;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD n = 0;
        const DWORD part = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!WriteFile(impl_->handle.Get(), p, part, &n, nullptr) || n == 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

bool ExclusiveFile::ReadBack(const std::function<void(const std::uint8_t*, std::size_t)>& chunk) {
    HANDLE h = impl_->handle.Get();
    if (!FlushFileBuffers(h) || !SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return false;
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (true) {
        DWORD n = 0;
        if (!::ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) return false;
        if (n == 0) return true;
        chunk(buffer.data(), n);
    }
}

bool ExclusiveFile::MoveTo(const std::filesystem::path& target) {
    try {
        // Windows refuses to replace a read-only file; say so ourselves too,
        // so that every system that runs us (Wine replaces it) leaves it alone.
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        // Renamed through the held handle: it is this file that gets the name.
        const std::wstring name = std::filesystem::absolute(target).wstring();
        std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::copy(name.begin(), name.end(), info->FileName);
        if (!SetFileInformationByHandle(impl_->handle.Get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
            return false;
        const DWORD after = GetFileAttributesW(target.c_str());
        if (after == INVALID_FILE_ATTRIBUTES || (after & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
            return false;
        return FlushFileBuffers(impl_->handle.Get()) != 0;
    } catch (...) {
        return false;
    }
}

}  // namespace kz
