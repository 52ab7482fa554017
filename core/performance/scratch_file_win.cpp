/*
 * Implements the scratch file on Win32 file calls, with the HANDLE kept as an integer in handle_.
 * CreateForWrite or OpenForRead must succeed before Write, Flush or Read is called, and each of
 * the two closes whatever was open before. Errors are returned as values, with the system's
 * message appended when the caller passes a string.
 */
#include "core/performance/scratch_file.h"

#include <algorithm>

#include "core/platform/win/native.h"

namespace kz {
namespace {

std::string Why(DWORD code) {
    return " (" + win::SystemMessage(code) + ")";
}

// INVALID_HANDLE_VALUE is -1 as an integer, the same value handle_ uses for closed.
HANDLE H(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::filesystem::path ScratchFile::DefaultPath(std::string* error) {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // On success `n` is the length without the terminator; when the buffer is too small it is the
    // size needed, and the buffer holds no usable path. Both that case and 0 are refused.
    if (n == 0 || n > MAX_PATH + 1) {
        if (error) *error = "No se pudo encontrar la carpeta temporal del usuario" + Why(GetLastError());
        return {};
    }
    return std::filesystem::path(std::wstring(buffer, n)) /
           (L"korvane-bench-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
}

ScratchFile::~ScratchFile() {
    Close();
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
    // Without this test a self-move would close the handle it is meant to keep.
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

bool ScratchFile::CreateForWrite(const std::filesystem::path& path, std::string* error) {
    Close();
    // Share mode 0 makes other attempts to open the file fail while this handle is open.
    // CREATE_ALWAYS empties an existing file, and write-through sends each write on to the device
    // instead of leaving it in the system cache.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = "No se pudo crear el archivo de prueba de disco" + Why(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool ScratchFile::OpenForRead(const std::filesystem::path& path, std::string* error) {
    Close();
    // Sequential scan is a hint that lets the cache read ahead.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = "No se pudo abrir el archivo de prueba de disco" + Why(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool ScratchFile::Write(const std::uint8_t* data, std::size_t size, std::string* error) {
    std::size_t done = 0;
    while (done < size) {
        // WriteFile takes a 32-bit length, so large blocks go out in pieces of at most 1 GiB: 2.5
        // GiB takes writes of 1, 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        // A write of 0 bytes counts as a failure, since the loop would otherwise never advance.
        if (!WriteFile(H(handle_), data + done, chunk, &written, nullptr) || written == 0) {
            if (error) *error = "No se pudo escribir el archivo de prueba de disco" + Why(GetLastError());
            return false;
        }
        done += written;
    }
    return true;
}

bool ScratchFile::Flush(std::string* error) {
    // FlushFileBuffers needs a handle with write access, so this works after CreateForWrite but
    // not after OpenForRead.
    if (!FlushFileBuffers(H(handle_))) {
        if (error) *error = "No se pudo vaciar el archivo de prueba de disco" + Why(GetLastError());
        return false;
    }
    return true;
}

long long ScratchFile::Read(std::uint8_t* data, std::size_t size, std::string* error) {
    DWORD read = 0;
    // A request above 1 GiB is cut to that size, so callers must go by the returned count. At the
    // end of the file ReadFile succeeds with 0 bytes, which is returned as 0.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(H(handle_), data, chunk, &read, nullptr)) {
        if (error) *error = "No se pudo leer el archivo de prueba de disco" + Why(GetLastError());
        return -1;
    }
    return read;
}

void ScratchFile::Close() {
    if (handle_ != -1) CloseHandle(H(handle_));
    // Resetting to -1 lets an explicit Close be followed by the destructor's without closing the
    // handle twice.
    handle_ = -1;
}

void ScratchFile::Remove(const std::filesystem::path& path) {
    // Deletion fails while this class still has the file open, because it is opened without
    // sharing; call Close first.
    DeleteFileW(path.c_str());
}

}  // namespace kz
