// Elevation on the Linux build: the simulated machine says whether the
// program runs elevated (system.is_admin) and what the user answers to the elevation prompt; a
// relaunched copy is the real program started again, marked as elevated.
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform/elevation.h"
#include "core/platform/simulated/facts.h"
#include "sim/commands.h"
#include "sim/facts.h"

extern char** environ;

namespace kz::Elevation {
namespace {

constexpr const char* kElevatedVariable = "KZ_SIM_ELEVATED";

std::string OwnExecutable() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace

bool IsAdmin() {
    const char* marked = std::getenv(kElevatedVariable);
    if (marked && std::string(marked) == "1") return true;
    // Asked before the window opens: one member of the machine, not all of it.
    return sim::Machine::ReadMember("system", [](const JsonValue& system) { return sim::IsAdminBySystem(system); });
}

bool RelaunchAsAdmin(std::string_view argumentLine) {
    const std::string answer = sim::Machine::Read(
        [](const JsonValue& doc) { return Json::Str(simfacts::Root(doc), "elevation_prompt", "accept"); });
    if (answer != "accept") return false;  // the user refused the prompt
    const std::string exe = OwnExecutable();
    if (exe.empty()) return false;

    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> args = sim::SplitArgs(argumentLine);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string mark = std::string(kElevatedVariable) + "=1";
    std::vector<char*> envp;
    const std::size_t prefix = std::strlen(kElevatedVariable) + 1;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, mark.c_str(), prefix) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(mark.c_str()));
    envp.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // Detached like a program the shell started: its own session, and
        // its parent (this intermediate child) gone at once.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execve(exe.c_str(), argv.data(), envp.data());
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // Nothing read: the copy's exec closed the pipe, so it runs.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace kz::Elevation
