// Starting a program as the signed-in user on Windows.
#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>

#include "core/platform/elevation.h"
#include "core/platform/program_launch.h"
#include "core/platform/win/native.h"

namespace kz::ProgramLaunch {
namespace {

// The primary token of the desktop shell's process: the user's normal,
// unelevated rights. Null when there is no shell or it cannot be opened.
win::Handle ShellUserToken() {
    // The desktop window belongs to the shell, so its process id leads to a process that runs with
    // the signed-in user's ordinary rights.
    const HWND shell = GetShellWindow();
    if (!shell) return win::Handle();
    DWORD shellPid = 0;
    GetWindowThreadProcessId(shell, &shellPid);
    if (shellPid == 0) return win::Handle();
    win::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellPid));
    if (!process.Valid()) return win::Handle();
    HANDLE token = nullptr;
    // The token is opened for duplication alone, since the next step copies it and the original is
    // not used otherwise.
    if (!OpenProcessToken(process.Get(), TOKEN_DUPLICATE, &token)) return win::Handle();
    win::Handle shellToken(token);
    HANDLE primary = nullptr;
    // CreateProcessWithTokenW in Start needs the query, duplicate and assign-primary rights on the
    // token it is handed.
    constexpr DWORD kAccess =
        TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
    if (!DuplicateTokenEx(shellToken.Get(), kAccess, nullptr, SecurityImpersonation, TokenPrimary, &primary))
        return win::Handle();
    return win::Handle(primary);
}

class ShellChild final : public ShellProcess {
public:
    explicit ShellChild(HANDLE process) : process_(process) {}

    // Zero milliseconds polls without blocking. Exited says only that the process ended; its exit
    // code is not read. The failure is filled in for Failed alone and stays untouched for the
    // other two states.
    State Wait(std::uint32_t milliseconds, ShellFailure& failure) override {
        const DWORD waited = WaitForSingleObject(process_.Get(), milliseconds);
        if (waited == WAIT_OBJECT_0) return State::Exited;
        if (waited == WAIT_TIMEOUT) return State::Running;
        Describe(GetLastError(), failure);
        return State::Failed;
    }

    // Static, so StartThroughShell can describe a failed launch when there is no child yet.
    // ERROR_CANCELLED is what the shell reports when the user refuses the elevation prompt, which
    // callers can thus tell from a real error.
    static void Describe(DWORD error, ShellFailure& failure) {
        failure.Declined = error == ERROR_CANCELLED;
        failure.Message = win::SystemMessage(error);
    }

private:
    win::Handle process_;
};

}  // namespace

ShellStart StartThroughShell(std::string_view file, std::string_view arguments) {
    ShellStart result;
    // The system calls stop reading at the first NUL, so text with one inside would launch
    // something shorter than what was passed.
    if (file.empty() || file.find('\0') != std::string_view::npos || arguments.find('\0') != std::string_view::npos) {
        result.Failure.Message = "El archivo no es válido.";
        return result;
    }
    // Both wide strings must outlive ShellExecuteExW, because info holds bare pointers into them.
    const std::wstring wideFile = win::Widen(file);
    const std::wstring wideArguments = win::Widen(arguments);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error box of the shell's own: the caller tells the user.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = wideFile.c_str();
    info.lpParameters = wideArguments.empty() ? nullptr : wideArguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        ShellChild::Describe(GetLastError(), result.Failure);
        return result;
    }
    // Success may come without a process, for example when a running program takes over the
    // document. Process then stays null and Failure stays empty, so a null Process alone does not
    // mean failure.
    if (info.hProcess) result.Process = std::make_unique<ShellChild>(info.hProcess);
    return result;
}

bool Start(std::string_view exePath) {
    if (exePath.empty() || exePath.find('\0') != std::string_view::npos) return false;
    const std::wstring path = win::Widen(exePath);
    const auto slash = path.find_last_of(L"\\/");
    // The trailing separator is kept: "C:\a.exe" gives "C:\", the root, whereas "C:" would mean
    // the drive's current folder. A bare file name gives no folder, and the child inherits this
    // process's directory.
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    // The command line is the quoted program alone: nothing from the path can
    // turn into an argument.
    std::wstring line = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const wchar_t* directory = folder.empty() ? nullptr : folder.c_str();
    BOOL ok = FALSE;
    if (Elevation::IsAdmin()) {
        // Never fall back to this process's elevated token.
        win::Handle token = ShellUserToken();
        if (!token.Valid()) return false;
        ok = CreateProcessWithTokenW(token.Get(), 0, path.c_str(), line.data(), 0, nullptr, directory, &startup,
                                     &started);
    } else {
        // CreateProcessW may write into the command line buffer, hence the modifiable line.data().
        ok = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup,
                            &started);
    }
    if (!ok) return false;
    // Closing these handles does not end the program; it only gives up this process's references
    // to it.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

}  // namespace kz::ProgramLaunch
