// Processes on Windows: a Toolhelp snapshot for the list, and each action
// opens the process with only the right it needs.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include "core/platform/process_control.h"
#include "core/platform/win/native.h"

namespace kz::ProcessControl {
namespace {

constexpr DWORD kSetInformation = PROCESS_SET_INFORMATION;
// The limited right is granted for many processes that refuse full query access, and it covers
// times, priority, affinity and image path.
constexpr DWORD kQueryLimited = PROCESS_QUERY_LIMITED_INFORMATION;

win::Handle Open(DWORD access, std::uint32_t pid) {
    return win::Handle(::OpenProcess(access, FALSE, pid));
}

std::string NameOf(std::uint32_t pid, const wchar_t* exeFile) {
    // Toolhelp calls process 0 "[System Process]"; Windows names it "Idle".
    if (pid == 0) return "Idle";
    // Ids 0 and 4 are fixed by Windows, so they are answered without looking at the executable
    // name.
    if (pid == 4) return "System";
    return ProcessNameOf(win::Narrow(exeFile));
}

// Calls visit(pid, name) for each process until it returns false. If the snapshot fails there are
// no calls, so callers end up with an empty result rather than an error.
template <class Visit>
void EachProcess(Visit&& visit) {
    // The snapshot is a frozen copy: a process in it may already have ended by the time a visitor
    // opens it.
    win::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid()) return;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        if (!visit(entry.th32ProcessID, NameOf(entry.th32ProcessID, entry.szExeFile))) break;
}

std::string PathOf(HANDLE process) {
    wchar_t buffer[1024];
    // Goes in as the buffer's capacity and comes back as the number of characters written, without
    // the terminator. A path that does not fit makes the call fail and gives an empty string.
    DWORD length = 1024;
    if (!QueryFullProcessImageNameW(process, 0, buffer, &length)) return {};
    return win::Narrow(std::wstring_view(buffer, length));
}

// Carries the wanted pid into the EnumWindows callback and the window found back out.
struct CloseSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<CloseSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // An owned window is a dialog or popup of another one, so only a visible window without an
    // owner counts as the main window.
    if (owner == search->pid && GetWindow(window, GW_OWNER) == nullptr && IsWindowVisible(window)) {
        search->found = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::vector<ProcessEntry> List() {
    std::vector<ProcessEntry> out;
    EachProcess([&](std::uint32_t pid, std::string name) {
        out.push_back({pid, std::move(name)});
        return true;
    });
    return out;
}

// Processes that cannot be opened are still listed, with pid and name only; each fact that fails
// to read keeps its default.
std::vector<ProcessFacts> Snapshot() {
    std::vector<ProcessFacts> out;
    EachProcess([&](std::uint32_t pid, std::string name) {
        ProcessFacts facts;
        facts.Pid = pid;
        facts.Name = std::move(name);
        if (win::Handle process = Open(kQueryLimited, pid); process.Valid()) {
            FILETIME created, exited, kernel, user;
            if (GetProcessTimes(process.Get(), &created, &exited, &kernel, &user)) {
                const auto ticks = [](const FILETIME& t) {
                    // Joins the two 32-bit halves of a count of 100 ns units: high 1 and low 5
                    // give 4294967296 + 5 = 4294967301.
                    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
                };
                facts.CpuTime100ns = ticks(kernel) + ticks(user);
            }
            PROCESS_MEMORY_COUNTERS memory{};
            memory.cb = sizeof memory;
            if (K32GetProcessMemoryInfo(process.Get(), &memory, sizeof memory))
                facts.WorkingSetBytes = static_cast<std::uint64_t>(memory.WorkingSetSize);
            // GetPriorityClass returns 0 on failure, which is no valid class, so 0 is never
            // stored.
            if (const DWORD priority = GetPriorityClass(process.Get()); priority != 0) facts.PriorityClass = priority;
            facts.Path = PathOf(process.Get());
        }
        out.push_back(std::move(facts));
        return true;
    });
    return out;
}

std::optional<ProcessEntry> Find(std::uint32_t pid) {
    std::optional<ProcessEntry> found;
    EachProcess([&](std::uint32_t id, std::string name) {
        // True means keep looking; the walk stops at the matching id.
        if (id != pid) return true;
        found = ProcessEntry{id, std::move(name)};
        return false;
    });
    return found;
}

std::uint32_t CurrentPid() {
    return GetCurrentProcessId();
}

std::optional<std::uint32_t> PriorityClass(std::uint32_t pid) {
    win::Handle process = Open(kQueryLimited, pid);
    if (!process.Valid()) return std::nullopt;
    const DWORD priority = GetPriorityClass(process.Get());
    if (priority == 0) return std::nullopt;
    return priority;
}

std::optional<AffinityMasks> Affinity(std::uint32_t pid) {
    win::Handle process = Open(kQueryLimited, pid);
    if (!process.Valid()) return std::nullopt;
    DWORD_PTR mask = 0, system = 0;
    if (!GetProcessAffinityMask(process.Get(), &mask, &system)) return std::nullopt;
    return AffinityMasks{mask, system};
}

std::optional<std::string> ImagePath(std::uint32_t pid) {
    win::Handle process = Open(kQueryLimited, pid);
    if (!process.Valid()) return std::nullopt;
    std::string path = PathOf(process.Get());
    if (path.empty()) return std::nullopt;
    return path;
}

bool SetPriorityClass(std::uint32_t pid, std::uint32_t priorityClass) {
    win::Handle process = Open(kSetInformation, pid);
    // The leading :: reaches the Windows function; the plain name would find this namespace's own
    // function, which takes a pid.
    return process.Valid() && ::SetPriorityClass(process.Get(), priorityClass) != 0;
}

bool SetAffinity(std::uint32_t pid, std::uint64_t mask) {
    win::Handle process = Open(kSetInformation, pid);
    return process.Valid() && SetProcessAffinityMask(process.Get(), static_cast<DWORD_PTR>(mask)) != 0;
}

bool SetEfficiencyMode(std::uint32_t pid, bool on) {
    win::Handle process = Open(kSetInformation, pid);
    if (!process.Valid()) return false;
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    // ControlMask says which setting is being decided and StateMask its value. Switching off keeps
    // the control bit with a zero state, which turns throttling off explicitly instead of handing
    // the choice back to Windows.
    state.ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
    state.StateMask = on ? PROCESS_POWER_THROTTLING_EXECUTION_SPEED : 0;
    // The result reflects this call alone. The priority change that follows runs either way, and
    // switching off sets normal priority whatever the class was before.
    const bool accepted = SetProcessInformation(process.Get(), ProcessPowerThrottling, &state, sizeof state) != 0;
    ::SetPriorityClass(process.Get(), on ? IDLE_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS);
    return accepted;
}

bool RequestClose(std::uint32_t pid) {
    CloseSearch search{pid, nullptr};
    // EnumWindows also returns FALSE when the callback stops it early, so success is judged by
    // search.found.
    EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&search));
    // Posting returns at once: true means the request was queued, not that the program has closed,
    // and the program may still ask the user or ignore it.
    return search.found != nullptr && PostMessageW(search.found, WM_CLOSE, 0, 0) != 0;
}

bool WaitForExit(std::uint32_t pid, std::uint32_t milliseconds) {
    // Cleared so that the error read below can only come from this attempt to open the process.
    SetLastError(0);
    win::Handle process = Open(SYNCHRONIZE, pid);
    // An id that no longer exists counts as exited; other failures, such as denied access, give
    // false.
    if (!process.Valid()) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    // A timeout gives false; 0 milliseconds only looks.
    return WaitForSingleObject(process.Get(), milliseconds) == WAIT_OBJECT_0;
}

bool Terminate(std::uint32_t pid) {
    win::Handle process = Open(PROCESS_TERMINATE, pid);
    // Ends the process with exit code 1. Windows may return before the process is fully gone, so
    // use WaitForExit to be sure.
    return process.Valid() && TerminateProcess(process.Get(), 1) != 0;
}

bool TrimWorkingSet(std::uint32_t pid) {
    // PROCESS_QUERY_INFORMATION | PROCESS_SET_QUOTA.
    win::Handle process = Open(0x0500, pid);
    return process.Valid() && K32EmptyWorkingSet(process.Get()) != 0;
}

// The open handle keeps Windows from reusing the pid, so later calls through it reach the same
// process. An empty name or a zero start means that fact could not be read.
struct HeldProcess::Impl {
    win::Handle process;
    std::uint32_t pid = 0;
    std::string name;
    std::uint64_t start = 0;
};

HeldProcess::HeldProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs Impl to be a complete type.
HeldProcess::~HeldProcess() = default;

std::unique_ptr<HeldProcess> HeldProcess::Open(std::uint32_t pid, HeldUse use) {
    try {
        // The use fixes what the object can do later: Change allows priority and affinity, any
        // other use allows waiting and terminating. Calls outside the chosen set fail for lack of
        // rights.
        const DWORD rights =
            kQueryLimited | (use == HeldUse::Change ? kSetInformation : SYNCHRONIZE | PROCESS_TERMINATE);
        auto impl = std::make_unique<Impl>();
        // Qualified because the plain name would find this static member instead of the helper
        // above.
        impl->process = ProcessControl::Open(rights, pid);
        if (!impl->process.Valid()) return nullptr;
        // A process that has ended is not running, even while handles to it
        // keep its id taken.
        DWORD code = 0;
        if (!GetExitCodeProcess(impl->process.Get(), &code) || code != STILL_ACTIVE) return nullptr;
        impl->pid = pid;
        const std::string path = PathOf(impl->process.Get());
        // Keeps what follows the last separator: in "C:\Games\a.exe" it is at 8, so substr(9)
        // gives "a.exe". With no separator, npos + 1 wraps to 0 and the whole path is used.
        if (!path.empty()) impl->name = ProcessNameOf(path.substr(path.find_last_of("\\/") + 1));
        FILETIME created, exited, kernel, user;
        if (GetProcessTimes(impl->process.Get(), &created, &exited, &kernel, &user))
            impl->start = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
        return std::unique_ptr<HeldProcess>(new HeldProcess(std::move(impl)));
    } catch (...) {
        return nullptr;
    }
}

std::uint32_t HeldProcess::Pid() const {
    return impl_->pid;
}

const std::string& HeldProcess::Name() const {
    return impl_->name;
}

std::uint64_t HeldProcess::StartTime() const {
    return impl_->start;
}

bool HeldProcess::SetPriorityClass(std::uint32_t priorityClass) {
    return ::SetPriorityClass(impl_->process.Get(), priorityClass) != 0;
}

bool HeldProcess::SetAffinity(std::uint64_t mask) {
    return SetProcessAffinityMask(impl_->process.Get(), static_cast<DWORD_PTR>(mask)) != 0;
}

bool HeldProcess::WaitForExit(std::uint32_t milliseconds) {
    return WaitForSingleObject(impl_->process.Get(), milliseconds) == WAIT_OBJECT_0;
}

bool HeldProcess::Terminate() {
    return TerminateProcess(impl_->process.Get(), 1) != 0;
}

}  // namespace kz::ProcessControl
