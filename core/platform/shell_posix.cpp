// Real child processes on Linux: a program started from its own process
// group, both output pipes drained with poll() while it runs, and the whole
// group killed when it runs past its time-out (or holds the pipes past the
// grace after its exit), never after a normal end.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/base/quoting.h"
#include "core/platform/posix/fd.h"
#include "core/platform/posix/spawn.h"
#include "core/platform/shell_detail.h"

extern char** environ;

namespace kz::Shell::detail {
namespace {

using posix::Fd;
using posix::SpawnSetup;
using posix::StartErrorMessage;

// Reads what is there without blocking; returns false at the end of the pipe.
bool Drain(Fd& fd, std::string& into) {
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            fd.Reset();
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        fd.Reset();
        return false;
    }
}

// Whether the child has exited, without reaping it: while it is a zombie its
// process id, and so its group id, cannot be reused, and killing the group
// can never hit a stranger.
bool HasExited(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;  // already reaped elsewhere: nothing left to wait for
    }
    return info.si_pid == pid;
}

int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void KillGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

}  // namespace

CommandResult StartProcess(std::string_view program, std::string_view arguments, int timeoutSeconds) {
    std::string file(program);
    std::vector<std::string> args = Quoting::SplitWinArgs(arguments);
    std::vector<char*> argv;
    argv.push_back(file.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return CommandResult::Failed(StartErrorMessage(errno));
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (pipe2(errPipe, O_CLOEXEC) != 0) return CommandResult::Failed(StartErrorMessage(errno));
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);

    SpawnSetup setup;
    if (!setup.Init()) return CommandResult::Failed("no se pudo iniciar");
    setup.ToPipesInOwnGroup(outWrite.Get(), errWrite.Get());

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, file.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ);
    if (rc != 0) return CommandResult::Failed(file.empty() ? StartErrorMessage(ENOENT) : StartErrorMessage(rc));
    if (pid <= 0) return CommandResult::Failed("no se pudo iniciar");
    outWrite.Reset();
    errWrite.Reset();
    fcntl(outRead.Get(), F_SETFL, fcntl(outRead.Get(), F_GETFL) | O_NONBLOCK);
    fcntl(errRead.Get(), F_SETFL, fcntl(errRead.Get(), F_GETFL) | O_NONBLOCK);

    // A process descriptor wakes poll() the moment the child exits; without
    // one (old kernels) the loop looks every 20 ms.
    Fd pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

    std::string out, err;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long long>(timeoutSeconds) * 1000);
    Clock::time_point graceDeadline{};
    bool exited = false;
    while (true) {
        if (!exited && HasExited(pid)) {
            exited = true;
            graceDeadline = Clock::now() + std::chrono::milliseconds(5000);
        }
        if (exited && !outRead.Valid() && !errRead.Valid()) break;
        auto now = Clock::now();
        auto limit = exited ? graceDeadline : deadline;
        if (now >= limit) {
            KillGroup(pid);
            Reap(pid);
            return CommandResult::Failed(exited ? "timeout al capturar la salida" : "timeout");
        }
        long long wait = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count() + 1;
        if (!exited && !pidFd.Valid() && wait > 20) wait = 20;
        if (wait > 60000) wait = 60000;

        pollfd fds[3];
        nfds_t count = 0;
        int outIndex = -1, errIndex = -1;
        if (outRead.Valid()) {
            outIndex = static_cast<int>(count);
            fds[count++] = pollfd{outRead.Get(), POLLIN, 0};
        }
        if (errRead.Valid()) {
            errIndex = static_cast<int>(count);
            fds[count++] = pollfd{errRead.Get(), POLLIN, 0};
        }
        if (!exited && pidFd.Valid()) fds[count++] = pollfd{pidFd.Get(), POLLIN, 0};
        int ready = ::poll(fds, count, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) {
            int e = errno;
            KillGroup(pid);
            Reap(pid);
            return CommandResult::Failed(std::strerror(e));
        }
        if (ready <= 0) continue;
        if (outIndex >= 0 && fds[outIndex].revents) Drain(outRead, out);
        if (errIndex >= 0 && fds[errIndex].revents) Drain(errRead, err);
    }
    // What the program left running in its group (a program it opened) keeps
    // running: only a time-out ends the tree.
    int code = Reap(pid);
    if (code < 0) return CommandResult::Failed("no se pudo obtener el código de salida");
    CommandResult result;
    result.Code = code;
    result.Output = SanitizeUtf8(out);
    result.Error = SanitizeUtf8(err);
    return result;
}

void StartDetached(const std::string& program, const std::string& argument) {
    SpawnSetup setup;
    if (!setup.Init()) return;
    posix_spawn_file_actions_addopen(setup.Actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(setup.Actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(setup.Actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(setup.Attributes(), POSIX_SPAWN_SETSID);
    std::string file = program, arg = argument;
    char* argv[] = {file.data(), arg.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, file.c_str(), setup.Actions(), setup.Attributes(), argv, environ) != 0 || pid <= 0) return;
    // Reaped in the background so that it never stays a zombie.
    std::thread([pid] { Reap(pid); }).detach();
}

}  // namespace kz::Shell::detail
