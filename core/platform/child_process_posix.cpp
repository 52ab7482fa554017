// A long-running child on Linux: spawned into its own process group, standard
// output read by the caller, standard error drained by a thread of its own.
// The child is reaped only when the object goes, so that while it lives its
// process id (and so its group id) cannot be reused and a kill can never hit
// a stranger.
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
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/quoting.h"
#include "core/platform/child_process.h"
#include "core/platform/posix/fd.h"
#include "core/platform/posix/spawn.h"

// The program must declare this itself under POSIX. Passing it to the spawn gives the child our
// environment.
extern char** environ;

namespace kz {

using posix::Fd;
using posix::SpawnSetup;
using posix::StartErrorMessage;

struct ChildProcess::Impl {
    pid_t pid = -1;
    Fd out;
    Fd err;
    // Becomes readable when the child exits, which lets WaitForExit sleep in poll instead of
    // checking repeatedly.
    Fd pidFd;
    Fd wakeRead;  // written to end the standard-error thread
    Fd wakeWrite;
    std::thread errDrain;
    std::string buffer;
    std::size_t start = 0;  // first unread byte of buffer
    bool outEnded = false;

    std::mutex mutex;  // guards exited, code, killed and reaped
    bool exited = false;
    // Stays -1 when the status could not be obtained; ExitCode then returns nothing.
    int code = -1;
    bool reaped = false;

    // Whether the child has exited, without reaping it.
    bool Peek() {
        std::lock_guard<std::mutex> lock(mutex);
        if (exited) return true;
        // Zeroed because waitid with WNOHANG also succeeds when the child is still running,
        // leaving si_pid at 0. The comparison with pid below tells the two cases apart.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != EINTR) {
                exited = true;  // nothing left to wait for
                return true;
            }
        }
        if (info.si_pid != pid) return false;
        exited = true;
        // A normal exit keeps its own code; a death by signal becomes 128 plus the signal number,
        // so SIGKILL (9) gives 137.
        if (info.si_code == CLD_EXITED)
            code = info.si_status;
        else
            code = 128 + info.si_status;
        return true;
    }

    // The negative id addresses the whole process group, the positive one the child itself. The
    // destructor reaps under the same mutex, so no signal can be sent after the id has become free
    // for reuse.
    void Kill() {
        std::lock_guard<std::mutex> lock(mutex);
        if (reaped) return;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
};

namespace {

// Reads and discards standard error until it ends, fails or the wake pipe is written. The wake
// pipe is needed because a descendant can keep standard error open after the child is gone, and
// the destructor's join would then wait for it.
void DrainUntilEnd(int errFd, int wakeFd) {
    char scratch[65536];
    while (true) {
        pollfd fds[2] = {{errFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents) {
            ssize_t n = ::read(errFd, scratch, sizeof scratch);
            if (n == 0) return;
            // EAGAIN is possible because Start makes the descriptor non-blocking; the loop then
            // simply polls again.
            if (n < 0 && errno != EINTR && errno != EAGAIN) return;
        }
    }
}

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::filesystem::path& program, std::string_view arguments,
                                                  std::string* error) {
    auto fail = [&](const std::string& message) -> std::unique_ptr<ChildProcess> {
        if (error) *error = message;
        return nullptr;
    };
    std::string file = program.string();
    // A C string ends at its first NUL, so the system would see a shortened path or argument.
    if (!program.is_absolute() || file.find('\0') != std::string::npos ||
        arguments.find('\0') != std::string_view::npos)
        return fail(StartErrorMessage(ENOENT));
    std::vector<std::string> words = Quoting::SplitWinArgs(arguments);
    std::vector<char*> argv;
    argv.push_back(file.data());
    // These pointers refer to the strings in words and file, which must stay unchanged until the
    // spawn has returned.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2], wakePipe[2];
    // O_CLOEXEC keeps these ends out of other programs started meanwhile; a stray copy of a write
    // end would keep the output from ending.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return fail(StartErrorMessage(errno));
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (pipe2(errPipe, O_CLOEXEC) != 0) return fail(StartErrorMessage(errno));
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);
    if (pipe2(wakePipe, O_CLOEXEC) != 0) return fail(StartErrorMessage(errno));
    Fd wakeRead(wakePipe[0]), wakeWrite(wakePipe[1]);

    SpawnSetup setup;
    if (!setup.Init()) return fail("no se pudo iniciar");
    setup.ToPipesInOwnGroup(outWrite.Get(), errWrite.Get());
    // A child that reads its input gets the end of file at once instead of sharing ours.
    posix_spawn_file_actions_addopen(setup.Actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the path is used as given, never searched.
    int rc = posix_spawn(&pid, file.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ);
    if (rc != 0) return fail(StartErrorMessage(rc));
    if (pid <= 0) return fail("no se pudo iniciar");
    // Our copies of the write ends must go, or ReadLine would wait for an end of output that
    // cannot come.
    outWrite.Reset();
    errWrite.Reset();

    auto impl = std::make_unique<Impl>();
    impl->pid = pid;
    impl->out = std::move(outRead);
    impl->err = std::move(errRead);
    impl->wakeRead = std::move(wakeRead);
    impl->wakeWrite = std::move(wakeWrite);
    impl->pidFd.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    // Keeps the drain thread from blocking in read, where it would not notice the wake pipe.
    fcntl(impl->err.Get(), F_SETFL, fcntl(impl->err.Get(), F_GETFL) | O_NONBLOCK);
    impl->errDrain = std::thread(DrainUntilEnd, impl->err.Get(), impl->wakeRead.Get());
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

// The order matters: kill a child that still runs, wake and join the drain thread while its
// descriptors are open, and reap last, since reaping frees the process id.
ChildProcess::~ChildProcess() {
    if (!impl_) return;
    if (!impl_->Peek()) impl_->Kill();
    {
        char one = 1;
        (void)!::write(impl_->wakeWrite.Get(), &one, 1);
    }
    if (impl_->errDrain.joinable()) impl_->errDrain.join();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->reaped) {
        int status = 0;
        while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
        }
        impl_->reaped = true;
    }
}

bool ChildProcess::ReadLine(std::string& line) {
    Impl& s = *impl_;
    while (true) {
        // Lines already buffered are served before any new read. From "a\r\nb" the first call
        // returns "a" and moves start to 3; "b" comes only once more data completes it or the
        // output ends.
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
        // Drop what was consumed before reading more, so the buffer never grows
        // with the length of the run.
        if (s.start > 0) {
            s.buffer.erase(0, s.start);
            s.start = 0;
        }
        char chunk[65536];
        ssize_t n = ::read(s.out.Get(), chunk, sizeof chunk);
        if (n > 0) {
            s.buffer.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // A read error other than an interruption counts as the end, so what is buffered is
            // still delivered.
            s.outEnded = true;
        }
    }
}

// Checks at least once, so 0 or a negative time just asks whether the child has exited. Each wait
// is capped and the loop checks again; without a valid pidFd it checks about every 20 ms.
bool ChildProcess::WaitForExit(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!impl_->Peek()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (impl_->pidFd.Valid()) {
            pollfd fd{impl_->pidFd.Get(), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 60000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
        }
    }
    return true;
}

std::optional<int> ChildProcess::ExitCode() {
    if (!impl_->Peek()) return std::nullopt;
    // Peek takes this mutex itself and has let it go by now; calling it with the mutex held would
    // deadlock.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->code < 0) return std::nullopt;
    return impl_->code;
}

// Works also after the child itself has exited: until it is reaped its id stays reserved, so
// remaining members of its group are still reached.
void ChildProcess::KillTree() {
    impl_->Kill();
}

}  // namespace kz
