#pragma once
// Starts programs on the user's behalf. Start: an installed program again,
// as if the user had opened it: the executable alone, no arguments, in its
// own folder.
//
// Windows: CreateProcess; when this program runs elevated, the program is
// started with the token of the signed-in user's shell instead, so that a
// browser closed for a game does not come back as administrator.
// Linux: the program joins the simulated machine's Windows processes (with a
// visible main window, started now, not elevated); no real process starts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kz::ProgramLaunch {

// True when the program started. The caller has checked the path (absolute,
// an existing ".exe").
bool Start(std::string_view exePath);

// Why a start or a wait through the shell failed.
struct ShellFailure {
    bool Declined = false;  // the user refused the elevation prompt (Windows error 1223)
    std::string Message;    // Windows's text for any other error
};

// A program the Windows shell started, for the caller to wait on. It is
// never ended from here; dropping the object only lets go of it.
class ShellProcess {
public:
    enum class State { Running, Exited, Failed };
    virtual ~ShellProcess() = default;
    // Waits at most `milliseconds` (0: only looks) for the program to end.
    // Failed fills `failure`.
    virtual State Wait(std::uint32_t milliseconds, ShellFailure& failure) = 0;
};

struct ShellStart {
    std::unique_ptr<ShellProcess> Process;  // null when nothing was started
    ShellFailure Failure;                   // why, when the shell reported an error
};

// Starts `file` with the Windows-style argument line `arguments` through the
// shell's "open" verb, as Explorer would (so that a program that needs
// administrator rights asks for them itself), and hands back its process.
// Windows: ShellExecuteExW with SEE_MASK_NOCLOSEPROCESS; a start that gives
// no process (the shell handed the file to a running program) is a null
// Process without a failure. Linux: the simulated machine's uninstallers
// ("uninstallers" in the machine document) run there; any other file fails
// as a missing file does.
ShellStart StartThroughShell(std::string_view file, std::string_view arguments);

}  // namespace kz::ProgramLaunch
