// A long-running child on Windows: started suspended, put in a job object
// before it runs (so that everything it starts is in the job too, and the job
// ends the whole tree), then resumed. Standard output is read by the caller
// with blocking reads; standard error is drained by a thread of its own.
#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/platform/child_process.h"
#include "core/platform/win/native.h"

namespace kz {

using win::Handle;

struct ChildProcess::Impl {
    Handle process;
    Handle job;
    Handle out;
    Handle err;
    std::thread errDrain;
    std::string buffer;
    std::size_t start = 0;
    bool outEnded = false;
    std::mutex killMutex;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::filesystem::path& program, std::string_view arguments,
                                                  std::string* error) {
    auto fail = [&](const std::string& message) -> std::unique_ptr<ChildProcess> {
        if (error) *error = message;
        return nullptr;
    };
    const std::wstring exe = program.wstring();
    if (!program.is_absolute() || exe.find(L'\0') != std::wstring::npos ||
        arguments.find('\0') != std::string_view::npos)
        return fail(win::SystemMessage(ERROR_FILE_NOT_FOUND));

    // Both pipes are made non-inheritable; only the child's ends become
    // inheritable, and the attribute list below hands the child just those.
    HANDLE outR = nullptr, outW = nullptr, errR = nullptr, errW = nullptr;
    if (!CreatePipe(&outR, &outW, nullptr, 0)) return fail(win::SystemMessage(GetLastError()));
    Handle outRead(outR), outWrite(outW);
    if (!CreatePipe(&errR, &errW, nullptr, 0)) return fail(win::SystemMessage(GetLastError()));
    Handle errRead(errR), errWrite(errW);
    SetHandleInformation(outWrite.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(errWrite.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.Valid()) return fail(win::SystemMessage(GetLastError()));
    // Closing the job ends the tree too: nothing the tool started outlives us.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = nullptr;
    si.StartupInfo.hStdOutput = outWrite.Get();
    si.StartupInfo.hStdError = errWrite.Get();
    HANDLE inherit[2] = {outWrite.Get(), errWrite.Get()};
    SIZE_T attrSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::vector<char> attrStorage(attrSize ? attrSize : 1);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrStorage.data());
    bool haveAttrs = attrSize && InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize);
    if (haveAttrs && !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit,
                                                nullptr, nullptr)) {
        DeleteProcThreadAttributeList(attrs);
        haveAttrs = false;
    }
    if (haveAttrs) si.lpAttributeList = attrs;

    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty()) commandLine += L" " + win::Widen(arguments);
    PROCESS_INFORMATION pi{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | (haveAttrs ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        nullptr, &si.StartupInfo, &pi);
    const DWORD startError = started ? 0 : GetLastError();
    if (haveAttrs) DeleteProcThreadAttributeList(attrs);
    // The child holds its own copies; ours must go, or the pipes would never end.
    outWrite.Reset();
    errWrite.Reset();
    if (!started) return fail(win::SystemMessage(startError));
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    if (!AssignProcessToJobObject(job.Get(), process.Get())) {
        const DWORD e = GetLastError();
        TerminateProcess(process.Get(), 1);
        return fail(win::SystemMessage(e));
    }
    ResumeThread(thread.Get());

    auto impl = std::make_unique<Impl>();
    impl->process = std::move(process);
    impl->job = std::move(job);
    impl->out = std::move(outRead);
    impl->err = std::move(errRead);
    HANDLE errPipe = impl->err.Get();
    impl->errDrain = std::thread([errPipe] {
        std::vector<char> scratch(65536);
        DWORD n = 0;
        while (ReadFile(errPipe, scratch.data(), static_cast<DWORD>(scratch.size()), &n, nullptr) && n > 0) {
        }
    });
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

ChildProcess::~ChildProcess() {
    if (!impl_) return;
    KillTree();
    // The job's tree is gone, so every writer of the pipe is: the read ends.
    if (impl_->errDrain.joinable()) impl_->errDrain.join();
}

bool ChildProcess::ReadLine(std::string& line) {
    Impl& s = *impl_;
    while (true) {
        std::size_t nl = s.buffer.find('\n', s.start);
        if (nl != std::string::npos) {
            std::size_t end = nl;
            if (end > s.start && s.buffer[end - 1] == '\r') --end;
            line.assign(s.buffer, s.start, end - s.start);
            s.start = nl + 1;
            return true;
        }
        if (s.outEnded) {
            if (s.start >= s.buffer.size()) return false;
            line.assign(s.buffer, s.start, std::string::npos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            s.buffer.clear();
            s.start = 0;
            return true;
        }
        if (s.start > 0) {
            s.buffer.erase(0, s.start);
            s.start = 0;
        }
        char chunk[65536];
        DWORD n = 0;
        // A zero-byte write arrives as a successful read of nothing: read on.
        if (!ReadFile(s.out.Get(), chunk, sizeof chunk, &n, nullptr))
            s.outEnded = true;
        else
            s.buffer.append(chunk, n);
    }
}

bool ChildProcess::WaitForExit(int milliseconds) {
    return WaitForSingleObject(impl_->process.Get(), milliseconds < 0 ? 0 : static_cast<DWORD>(milliseconds)) ==
           WAIT_OBJECT_0;
}

std::optional<int> ChildProcess::ExitCode() {
    if (WaitForSingleObject(impl_->process.Get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(impl_->process.Get(), &code)) return std::nullopt;
    return static_cast<int>(code);
}

void ChildProcess::KillTree() {
    std::lock_guard<std::mutex> lock(impl_->killMutex);
    TerminateJobObject(impl_->job.Get(), 1);
    if (WaitForSingleObject(impl_->process.Get(), 0) != WAIT_OBJECT_0) TerminateProcess(impl_->process.Get(), 1);
}

}  // namespace kz
