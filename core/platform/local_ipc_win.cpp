#include <windows.h>

#include <string>

#include "core/platform/local_ipc.h"
#include "core/platform/win/native.h"

namespace kz::LocalIpc {
namespace {

using win::Handle;

class PipeConnection final : public Connection {
public:
    explicit PipeConnection(HANDLE pipe) : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    // No FlushFileBuffers after it: on a pipe that waits, with no time-out,
    // until the client has read everything.
    bool Write(const char* data, std::size_t size, std::chrono::milliseconds timeout, std::stop_token stop) override {
        return Exact(false, const_cast<char*>(data), size, timeout, stop);
    }

    bool ReadExact(char* data, std::size_t size, std::chrono::milliseconds timeout, std::stop_token stop) override {
        return Exact(true, data, size, timeout, stop);
    }

private:
    // The whole transfer, one overlapped operation after another, within
    // one deadline.
    bool Exact(bool read, char* data, std::size_t size, std::chrono::milliseconds timeout,
               const std::stop_token& stop) {
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
        while (size > 0) {
            ULONGLONG now = GetTickCount64();
            if (now >= end) return false;
            DWORD done = 0;
            const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
            if (!Transfer(read, data, chunk, static_cast<DWORD>(end - now), stop, done) || done == 0) return false;
            data += done;
            size -= done;
        }
        return true;
    }

    // One overlapped read or write, waited for in short slices so that a
    // stop request or the deadline cancels it.
    bool Transfer(bool read, char* data, DWORD size, DWORD timeoutMs, const std::stop_token& stop, DWORD& done) {
        if (!event_.Valid()) return false;
        OVERLAPPED ov{};
        ov.hEvent = event_.Get();
        ResetEvent(ov.hEvent);
        BOOL ok =
            read ? ReadFile(pipe_.Get(), data, size, nullptr, &ov) : WriteFile(pipe_.Get(), data, size, nullptr, &ov);
        if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        for (;;) {
            DWORD w = WaitForSingleObject(ov.hEvent, 20);
            if (w == WAIT_OBJECT_0) break;
            if (w != WAIT_TIMEOUT || stop.stop_requested() || GetTickCount64() >= end) {
                CancelIoEx(pipe_.Get(), &ov);
                GetOverlappedResult(pipe_.Get(), &ov, &done, TRUE);
                return false;
            }
        }
        return GetOverlappedResult(pipe_.Get(), &ov, &done, FALSE) != 0;
    }

    Handle pipe_;
    Handle event_;
};

}  // namespace

std::unique_ptr<Connection> Open(int index, std::chrono::milliseconds timeout) {
    const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(index);
    // Identification only: the pipe's server may learn who we are but can
    // never act as this user.
    const DWORD flags = FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE pipe =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return std::make_unique<PipeConnection>(pipe);
        if (GetLastError() != ERROR_PIPE_BUSY) return nullptr;
        if (attempt == 0 && !WaitNamedPipeW(name.c_str(), static_cast<DWORD>(timeout.count()))) return nullptr;
    }
    return nullptr;
}

long ProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

void SetSocketFolderForTests(std::optional<std::filesystem::path>) {}

}  // namespace kz::LocalIpc
