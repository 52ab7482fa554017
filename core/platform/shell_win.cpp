#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <mutex>
#include <vector>

#include "core/platform/native.h"
#include "core/platform/shell.h"
#include "core/platform/shell_detail.h"
#include "core/platform/win/native.h"

namespace kz::Shell {
namespace {

using win::Handle;

std::wstring SystemFolder() {
    wchar_t buffer[MAX_PATH];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return (n && n < MAX_PATH) ? std::wstring(buffer, n) : std::wstring(L"C:\\Windows\\System32");
}

std::wstring WindowsFolder() {
    wchar_t buffer[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    return (n && n < MAX_PATH) ? std::wstring(buffer, n) : std::wstring(L"C:\\Windows");
}

// The absolute path of a system tool named without a folder, so that a
// cmd.exe planted beside the program or in the working folder never runs.
std::wstring ToolPath(detail::ToolFolder folder, const std::string& fileName) {
    std::wstring name = win::Widen(fileName);
    switch (folder) {
        case detail::ToolFolder::System:
            return SystemFolder() + L"\\" + name;
        case detail::ToolFolder::PowerShell:
            return SystemFolder() + L"\\WindowsPowerShell\\v1.0\\" + name;
        case detail::ToolFolder::Windows:
            return WindowsFolder() + L"\\" + name;
        case detail::ToolFolder::None:
            break;
    }
    return name;
}

struct Launch {
    std::wstring application;  // empty: let CreateProcess search for it
    std::wstring commandLine;
    std::wstring workingFolder;  // empty: inherited
};

Launch Prepare(std::string_view program, std::string_view arguments) {
    Launch l;
    std::string fileName;
    detail::ToolFolder folder = detail::SystemTool(program, &fileName);
    std::wstring exe;
    if (folder != detail::ToolFolder::None) {
        exe = ToolPath(folder, fileName);
        l.application = exe;
        l.workingFolder = SystemFolder();
    } else {
        exe = win::Widen(program);
    }
    l.commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty()) l.commandLine += L" " + win::Widen(arguments);
    return l;
}

// One end of an anonymous-style pipe whose read side supports overlapped
// I/O, so that one thread can drain both streams and watch the process.
struct PipePair {
    Handle read;
    Handle write;
};

bool MakePipe(PipePair& p) {
    static std::atomic<unsigned long> counter{0};
    wchar_t name[128];
    swprintf(name, 128, L"\\\\.\\pipe\\kz-shell-%lu-%lu-%llu", GetCurrentProcessId(), ++counter,
             static_cast<unsigned long long>(GetTickCount64()));
    HANDLE r = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                                65536, 0, nullptr);
    if (r == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
        r = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    }
    if (r == INVALID_HANDLE_VALUE) return false;
    p.read.Reset(r);
    HANDLE w = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (w == INVALID_HANDLE_VALUE) return false;
    p.write.Reset(w);
    return true;
}

// Drains one pipe with overlapped reads. A read still pending when the
// reader goes is cancelled and waited for first, so the system never writes
// into an OVERLAPPED or a buffer that no longer exists, whatever path returns.
struct Reader {
    HANDLE pipe = nullptr;
    Handle event;
    OVERLAPPED ov{};
    std::vector<char> buffer = std::vector<char>(65536);
    std::string data;
    bool pending = false;
    bool done = false;

    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { Cancel(); }

    void Issue() {
        while (!done) {
            ResetEvent(event.Get());
            ov = OVERLAPPED{};
            ov.hEvent = event.Get();
            if (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &ov)) {
                DWORD n = 0;
                if (GetOverlappedResult(pipe, &ov, &n, FALSE))
                    data.append(buffer.data(), n);
                else
                    done = true;
                continue;
            }
            DWORD e = GetLastError();
            if (e == ERROR_IO_PENDING) {
                pending = true;
                return;
            }
            done = true;  // ERROR_BROKEN_PIPE: the writers are gone
        }
    }

    void Complete() {
        pending = false;
        DWORD n = 0;
        if (GetOverlappedResult(pipe, &ov, &n, FALSE)) {
            data.append(buffer.data(), n);
            Issue();
        } else {
            done = true;
        }
    }

    void Cancel() {
        if (!pending) return;
        CancelIoEx(pipe, &ov);
        DWORD n = 0;
        GetOverlappedResult(pipe, &ov, &n, TRUE);
        pending = false;
    }
};

// Process creation is serialised: the pipe ends a child must inherit are
// inheritable only inside this lock, so a child started at the same moment
// on another thread never inherits (and holds open) someone else's pipe.
std::mutex g_spawnLock;

// Milliseconds left until `deadline`, as a wait argument.
DWORD Remaining(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return 0;
    if (left > 0x7FFFFFFF) return 0x7FFFFFFF;
    return static_cast<DWORD>(left);
}

CommandResult StartImpl(std::string_view program, std::string_view arguments, int timeoutSeconds) {
    const UINT codePage = detail::PrintsInOemCodePage(program) ? Native::GetOEMCP() : CP_UTF8;
    Launch launch = Prepare(program, arguments);

    // Everything that can fail is made before the process starts, so that a
    // failure here leaves no process running and no read pending.
    // The readers come after the pipes, so they go first and cancel their
    // reads while the pipes are still open.
    PipePair out, err;
    if (!MakePipe(out) || !MakePipe(err)) return CommandResult::Failed(win::SystemMessage(GetLastError()));
    Reader readers[2];
    for (Reader& r : readers) {
        r.event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!r.event.Valid()) return CommandResult::Failed(win::SystemMessage(GetLastError()));
    }

    // The job only gathers the tree so that a time-out can end all of it.
    // It does not kill on close: what a command leaves running after it
    // exited normally (a program it opened) keeps running.
    Handle job(CreateJobObjectW(nullptr, nullptr));

    PROCESS_INFORMATION pi{};
    DWORD startError = 0;
    BOOL started = FALSE;
    {
        std::lock_guard<std::mutex> lock(g_spawnLock);
        Handle in;
        HANDLE parentIn = GetStdHandle(STD_INPUT_HANDLE);
        if (parentIn && parentIn != INVALID_HANDLE_VALUE) {
            HANDLE dup = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), parentIn, GetCurrentProcess(), &dup, 0, TRUE,
                                DUPLICATE_SAME_ACCESS))
                in.Reset(dup);
        }
        SetHandleInformation(out.write.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SetHandleInformation(err.write.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = SW_HIDE;
        si.StartupInfo.hStdInput = in.Valid() ? in.Get() : nullptr;
        si.StartupInfo.hStdOutput = out.write.Get();
        si.StartupInfo.hStdError = err.write.Get();

        // Only these handles are inherited, whatever else is inheritable.
        HANDLE inherit[3] = {out.write.Get(), err.write.Get(), in.Get()};
        DWORD inheritCount = in.Valid() ? 3 : 2;
        SIZE_T attrSize = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
        std::vector<char> attrStorage(attrSize ? attrSize : 1);
        auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrStorage.data());
        bool haveAttrs = attrSize && InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize);
        if (haveAttrs && !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                                    inheritCount * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(attrs);
            haveAttrs = false;
        }
        if (haveAttrs) si.lpAttributeList = attrs;

        DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | (haveAttrs ? EXTENDED_STARTUPINFO_PRESENT : 0);
        std::wstring commandLine = launch.commandLine;  // CreateProcessW may write into it
        started =
            CreateProcessW(launch.application.empty() ? nullptr : launch.application.c_str(), commandLine.data(),
                           nullptr, nullptr, TRUE, flags, nullptr,
                           launch.workingFolder.empty() ? nullptr : launch.workingFolder.c_str(), &si.StartupInfo, &pi);
        if (!started) startError = GetLastError();
        if (haveAttrs) DeleteProcThreadAttributeList(attrs);
        // The child holds its own copies now; ours must go, or the pipes
        // would never report their end.
        out.write.Reset();
        err.write.Reset();
    }
    if (!started) {
        if (startError) return CommandResult::Failed(win::SystemMessage(startError));
        return CommandResult::Failed("no se pudo iniciar");
    }
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    if (!process.Valid()) return CommandResult::Failed("no se pudo iniciar");

    // In the job before it runs a single instruction, so that everything it
    // starts is in the job too.
    bool inJob = job.Valid() && AssignProcessToJobObject(job.Get(), process.Get());
    ResumeThread(thread.Get());

    auto killTree = [&] {
        if (inJob) TerminateJobObject(job.Get(), 1);
        TerminateProcess(process.Get(), 1);
        // Gone when the call returns, not a moment later.
        WaitForSingleObject(process.Get(), 5000);
    };

    readers[0].pipe = out.read.Get();
    readers[1].pipe = err.read.Get();
    for (Reader& r : readers) r.Issue();
    auto cancelReaders = [&] {
        for (Reader& r : readers) r.Cancel();
    };

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds) * 1000);
    Clock::time_point graceDeadline{};
    bool exited = false;
    while (true) {
        HANDLE waitOn[3];
        Reader* owner[3] = {nullptr, nullptr, nullptr};
        DWORD count = 0;
        if (!exited) waitOn[count++] = process.Get();
        for (Reader& r : readers) {
            if (r.pending) {
                owner[count] = &r;
                waitOn[count++] = r.event.Get();
            }
        }
        if (exited && count == 0) break;
        if (count == 0) {
            // Both streams ended before the process: only the process is left.
            waitOn[count++] = process.Get();
        }
        DWORD wait = WaitForMultipleObjects(count, waitOn, FALSE, Remaining(exited ? graceDeadline : deadline));
        if (wait == WAIT_TIMEOUT) {
            if (!exited && Clock::now() < deadline) continue;
            killTree();
            cancelReaders();
            return CommandResult::Failed(exited ? "timeout al capturar la salida" : "timeout");
        }
        if (wait == WAIT_FAILED || wait >= WAIT_OBJECT_0 + count) {
            DWORD e = GetLastError();
            killTree();
            cancelReaders();
            return CommandResult::Failed(win::SystemMessage(e));
        }
        DWORD index = wait - WAIT_OBJECT_0;
        if (owner[index]) {
            owner[index]->Complete();
        } else if (!exited) {
            exited = true;
            graceDeadline = Clock::now() + std::chrono::milliseconds(5000);
        }
    }

    DWORD code = 0;
    if (!GetExitCodeProcess(process.Get(), &code)) return CommandResult::Failed(win::SystemMessage(GetLastError()));
    CommandResult result;
    result.Code = static_cast<int>(code);
    const bool wide = detail::PrintsUtf16(program);
    auto decode = [&](const std::string& bytes) {
        return wide && detail::LooksLikeUtf16Le(bytes) ? detail::FromUtf16Le(bytes) : win::Decode(bytes, codePage);
    };
    result.Output = decode(readers[0].data);
    result.Error = decode(readers[1].data);
    return result;
}

}  // namespace

namespace detail {

CommandResult StartProgram(std::string_view program, std::string_view arguments, int timeoutSeconds) {
    return StartImpl(program, arguments, timeoutSeconds);
}

void RevealPath(std::string_view path) {
    // A Windows path never holds a quote; one that does is not a path and
    // must not end the quoted argument early.
    if (path.find('"') != std::string_view::npos) return;
    Launch launch = Prepare("explorer.exe", "/select,\"" + std::string(path) + "\"");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(launch.application.c_str(), launch.commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       launch.workingFolder.c_str(), &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

void OpenTarget(std::string_view target) {
    std::wstring wide = win::Widen(target);
    ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace detail
}  // namespace kz::Shell
