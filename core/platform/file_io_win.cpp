/*
 * Does whole-file reads, writes, replaces and appends through Win32 handles that live only within
 * one call. WriteWhole and Append share one write loop and count a failed close as a failed write.
 * The share modes differ by purpose: reading and appending put up with other programs holding the
 * file, while a full rewrite wants it alone.
 */
#include "core/platform/file_io.h"

#include <windows.h>

namespace kz::FileIo {
namespace {

bool WriteAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in 32 bits, so big data goes in parts of at most 1 GiB: 2.5 GiB takes
        // three calls.
        DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
        // Success with nothing written would repeat forever, so it counts as a failure.
        if (written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

ReadResult ReadWhole(const std::filesystem::path& path) {
    ReadResult result;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        result.status =
            (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) ? ReadStatus::Missing : ReadStatus::Unreadable;
        return result;
    }
    char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
            CloseHandle(h);
            result.bytes.clear();
            result.status = ReadStatus::Unreadable;  // a lock on a range, a device error...
            return result;
        }
        // Success with zero bytes is the end of the file.
        if (n == 0) break;
        result.bytes.append(buffer, n);
    }
    CloseHandle(h);
    result.status = ReadStatus::Ok;
    return result;
}

bool WriteWhole(const std::filesystem::path& path, std::string_view bytes) {
    // Share mode 0: the open fails while another program has the file open for reading or writing,
    // and nobody can read it half written.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(h, bytes) && FlushFileBuffers(h);
    if (!CloseHandle(h)) ok = false;
    return ok;
}

bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Windows refuses to replace a read-only file; say so ourselves too, so
    // that every system that runs us (Wine replaces it) leaves it alone.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    // Write-through returns once the move is on disk.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool Append(const std::filesystem::path& path, std::string_view bytes, std::string_view prefixIfCreated) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end
    // of the file, also when another process appends at the same time.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    std::string first;
    std::string_view out = bytes;
    // CREATE_NEW succeeds for one caller only, and that one adds the prefix.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        first.reserve(prefixIfCreated.size() + bytes.size());
        first.append(prefixIfCreated).append(bytes);
        out = first;
    } else {
        DWORD err = GetLastError();
        // Only a file that is already there leads to the second open; a missing folder or a
        // refusal ends here.
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return false;
        h = CreateFileW(path.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
    }
    bool ok = WriteAll(h, out);
    if (!CloseHandle(h)) ok = false;
    return ok;
}

}  // namespace kz::FileIo
