// Real Linux processes: /proc for the list and the figures, nice values and
// CPU affinity of every thread for the changes, SIGKILL for ending.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/platform/host_processes.h"

namespace kz::HostProcesses {
namespace {

using ProcessControl::AffinityMasks;
using ProcessControl::ProcessEntry;
using ProcessControl::ProcessFacts;

std::string ProcDir(std::uint32_t pid) {
    return "/proc/" + std::to_string(pid);
}

// A file that cannot be opened gives an empty line, which ParseStat turns into nothing; a process
// that ended meanwhile needs no check of its own.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<StatLine> ReadStat(std::uint32_t pid) {
    // Ids above kMaxHostPid are not the host's, so they are never looked up in /proc.
    if (pid == 0 || pid > ProcessControl::kMaxHostPid) return std::nullopt;
    return ParseStat(ReadFirstLine(ProcDir(pid) + "/stat"));
}

// A zombie ('Z') still has its /proc entry until its parent reaps it. It counts as gone here, so
// Find, the lists and WaitForExit agree that it has ended.
bool Running(const StatLine& stat) {
    return stat.State != 'Z' && stat.State != 'X' && stat.State != 'x';
}

std::vector<std::uint32_t> NumericEntries(const std::string& dir) {
    std::vector<std::uint32_t> ids;
    DIR* d = opendir(dir.c_str());
    if (!d) return ids;
    while (dirent* e = readdir(d)) {
        std::uint32_t id = 0;
        const char* end = e->d_name + std::char_traits<char>::length(e->d_name);
        const auto [ptr, ec] = std::from_chars(e->d_name, end, id);
        // The whole name must be a number: "123" is taken, "self" and "12a" are not. An id that
        // does not fit 32 bits fails in from_chars and is skipped too.
        if (ec == std::errc() && ptr == end && id > 0) ids.push_back(id);
    }
    closedir(d);
    return ids;
}

std::optional<std::string> ExeLink(std::uint32_t pid) {
    std::string path(4096, '\0');
    const ssize_t n = readlink((ProcDir(pid) + "/exe").c_str(), path.data(), path.size());
    // readlink neither ends the text with a zero nor reports that it cut it, so a completely
    // filled buffer may hold half a path and is refused. Kernel threads have no executable to link
    // to and also end here.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    // The kernel adds this suffix when the executable was removed or replaced while it runs, as an
    // update does.
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

// The kernel cuts names to 15 bytes; the executable's file name is the whole
// one when it starts with the short name.
std::string NameOf(std::uint32_t pid, const StatLine& stat) {
    // Below 15 bytes nothing was cut, which also saves reading the link.
    if (stat.Comm.size() < 15) return stat.Comm;
    if (const auto exe = ExeLink(pid)) {
        const std::string file = exe->substr(exe->rfind('/') + 1);
        // A script runs under its interpreter's executable and a thread can rename itself; then
        // the file name does not match and the short name stays.
        if (file.starts_with(stat.Comm)) return file;
    }
    return stat.Comm;
}

// Processors online as bits, the lowest 64 only. The kernel writes them as ranges: "0-3,6" sets
// bits 0 to 3 and 6, which is 0x4F.
std::uint64_t SystemMask() {
    std::uint64_t mask = 0;
    std::istringstream ranges(ReadFirstLine("/sys/devices/system/cpu/online"));
    for (std::string range; std::getline(ranges, range, ',');) {
        unsigned first = 0, last = 0;
        const char* begin = range.data();
        const char* end = begin + range.size();
        auto [ptr, ec] = std::from_chars(begin, end, first);
        if (ec != std::errc()) continue;
        // A single number is a range of one, so "6" runs from 6 to 6.
        last = first;
        if (ptr != end && *ptr == '-') std::from_chars(ptr + 1, end, last);
        for (unsigned cpu = first; cpu <= last && cpu < 64; ++cpu) mask |= std::uint64_t{1} << cpu;
    }
    if (mask != 0) return mask;
    // Without a readable list, the processors are taken to be numbered from 0 without gaps: four
    // give 0xF.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < n && i < 64; ++i) mask |= std::uint64_t{1} << i;
    return mask;
}

bool Owned(std::uint32_t pid) {
    struct stat st {};
    // The owner of the /proc folder is normally the process's effective user, so it is compared
    // with this program's effective user.
    return ::stat(ProcDir(pid).c_str(), &st) == 0 && st.st_uid == geteuid();
}

// This program and the processes above it up to init.
std::set<std::uint32_t> SelfAndAncestors() {
    std::set<std::uint32_t> chain;
    auto pid = static_cast<std::uint32_t>(getpid());
    // insert reports an id seen before, so the walk ends even if ids are reused while it runs and
    // the chain closes on itself.
    while (pid > 1 && chain.insert(pid).second) {
        const auto stat = ReadStat(pid);
        if (!stat) break;
        pid = stat->ParentPid;
    }
    return chain;
}

}  // namespace

// Takes the name between the first "(" and the last ")", because it may hold both: "12 (a) b) S"
// has the name "a) b". What follows has no parentheses and splits on spaces.
std::optional<StatLine> ParseStat(std::string_view line) {
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    StatLine stat;
    const std::string_view pidText = line.substr(0, open);
    const auto pidEnd = pidText.find_last_not_of(' ');
    if (pidEnd == std::string_view::npos) return std::nullopt;
    if (std::from_chars(pidText.data(), pidText.data() + pidEnd + 1, stat.Pid).ec != std::errc()) return std::nullopt;
    stat.Comm = std::string(line.substr(open + 1, close - open - 1));

    // Fields after the name, numbered as proc(5) numbers them (state is 3).
    std::vector<std::string_view> fields;
    std::string_view rest = line.substr(close + 1);
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find(' ');
        fields.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    // The state, field 3, sits at index 0, and field 24 at index 21. There is no bounds check, so
    // the size test below must come before any use.
    auto field = [&](std::size_t number) { return fields[number - 3]; };
    if (fields.size() < 24 - 2 || field(3).size() != 1) return std::nullopt;
    stat.State = field(3)[0];
    auto number = [&](std::size_t n, auto& out) {
        const std::string_view f = field(n);
        return std::from_chars(f.data(), f.data() + f.size(), out).ec == std::errc();
    };
    if (!number(4, stat.ParentPid) || !number(9, stat.Flags) || !number(14, stat.UserTicks) ||
        !number(15, stat.SystemTicks) || !number(19, stat.Nice) || !number(22, stat.StartTicks))
        return std::nullopt;
    long resident = 0;
    if (!number(24, resident)) return std::nullopt;
    // The kernel prints the resident set as a signed number, and a negative one would become huge
    // when made unsigned.
    stat.ResidentPages = resident > 0 ? static_cast<std::uint64_t>(resident) : 0;
    return stat;
}

std::optional<int> NiceOf(std::uint32_t priorityClass) {
    switch (priorityClass) {
        case ProcessControl::kIdlePriorityClass:
            return 19;
        case ProcessControl::kBelowNormalPriorityClass:
            return 10;
        case ProcessControl::kNormalPriorityClass:
            return 0;
        case ProcessControl::kAboveNormalPriorityClass:
            return -5;
        case ProcessControl::kHighPriorityClass:
            return -10;
        case ProcessControl::kRealtimePriorityClass:
            return -20;
        default:
            return std::nullopt;
    }
}

// Covers nice values that are not exactly one of NiceOf's: 15 to 19 is idle, 5 to 14 below normal,
// -4 to 4 normal, -9 to -5 above normal, -19 to -10 high. Each value NiceOf gives comes back as
// its own class, which must stay so when a limit moves.
std::uint32_t ClassOf(long nice) {
    if (nice >= 15) return ProcessControl::kIdlePriorityClass;
    if (nice >= 5) return ProcessControl::kBelowNormalPriorityClass;
    if (nice > -5) return ProcessControl::kNormalPriorityClass;
    if (nice > -10) return ProcessControl::kAboveNormalPriorityClass;
    if (nice > -20) return ProcessControl::kHighPriorityClass;
    return ProcessControl::kRealtimePriorityClass;
}

std::vector<ProcessEntry> List() {
    std::vector<ProcessEntry> out;
    for (std::uint32_t pid : NumericEntries("/proc")) {
        const auto stat = ReadStat(pid);
        // A process may end between the listing and the read; it is left out.
        if (stat && Running(*stat)) out.push_back({pid, NameOf(pid, *stat)});
    }
    return out;
}

std::vector<ProcessFacts> Snapshot() {
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
    static const long pageSize = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    std::vector<ProcessFacts> out;
    for (std::uint32_t pid : NumericEntries("/proc")) {
        const auto stat = ReadStat(pid);
        if (!stat || !Running(*stat)) continue;
        ProcessFacts facts;
        facts.Pid = pid;
        facts.Name = NameOf(pid, *stat);
        // Multiplied before dividing, to keep parts of a second: 250 ticks at 100 per second give
        // 25,000,000 units of 100 ns, or 2.5 seconds.
        facts.CpuTime100ns =
            (stat->UserTicks + stat->SystemTicks) * 10'000'000ull / static_cast<std::uint64_t>(ticksPerSecond);
        facts.WorkingSetBytes = stat->ResidentPages * static_cast<std::uint64_t>(pageSize);
        facts.PriorityClass = ClassOf(stat->Nice);
        // The path stays empty where the link cannot be read, as for a kernel thread; the process
        // is listed all the same.
        facts.Path = ExeLink(pid).value_or("");
        out.push_back(std::move(facts));
    }
    return out;
}

std::optional<ProcessEntry> Find(std::uint32_t pid) {
    const auto stat = ReadStat(pid);
    if (!stat || !Running(*stat)) return std::nullopt;
    return ProcessEntry{pid, NameOf(pid, *stat)};
}

std::optional<std::uint32_t> PriorityClass(std::uint32_t pid) {
    const auto stat = ReadStat(pid);
    if (!stat || !Running(*stat)) return std::nullopt;
    return ClassOf(stat->Nice);
}

std::optional<AffinityMasks> Affinity(std::uint32_t pid) {
    // Must come first: sched_getaffinity takes pid 0 as the calling thread and would answer with
    // this program's own mask.
    if (!Find(pid)) return std::nullopt;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Reads the main thread, whose thread id equals the process id; other threads may have other
    // masks.
    if (sched_getaffinity(static_cast<pid_t>(pid), sizeof set, &set) != 0) return std::nullopt;
    AffinityMasks masks;
    for (int i = 0; i < 64; ++i)
        if (CPU_ISSET(i, &set)) masks.Process |= std::uint64_t{1} << i;
    masks.System = SystemMask();
    return masks;
}

std::optional<std::string> ImagePath(std::uint32_t pid) {
    if (!Find(pid)) return std::nullopt;
    return ExeLink(pid);
}

// The guard in front of every change below. It reads /proc afresh on each call, and a process that
// cannot be read is refused.
bool MayChange(std::uint32_t pid) {
    if (pid <= 1) return false;
    const auto stat = ReadStat(pid);
    if (!stat || !Running(*stat)) return false;
    // On Linux pid 2 is the parent of the kernel threads, so both ids are tested besides the flag.
    if ((stat->Flags & kKernelThreadFlag) != 0 || pid == 2 || stat->ParentPid == 2) return false;
    if (!Owned(pid)) return false;
    // Ending or slowing a shell or session that started this program could take the program down
    // with it.
    return SelfAndAncestors().count(pid) == 0;
}

// Linux keeps nice values and affinity per thread: every thread changes.
template <class Change>
bool EachThread(std::uint32_t pid, Change&& change) {
    const auto threads = NumericEntries(ProcDir(pid) + "/task");
    // A folder without threads means the process has just ended, so nothing was changed.
    if (threads.empty()) return false;
    bool all = true;
    // ESRCH means the thread ended after the listing, which is no failure. Any other error makes
    // the result false, but the loop goes on, so false can still leave some threads changed.
    for (std::uint32_t tid : threads)
        if (!change(static_cast<pid_t>(tid)) && errno != ESRCH) all = false;
    return all;
}

bool SetPriorityClass(std::uint32_t pid, std::uint32_t priorityClass) {
    const auto nice = NiceOf(priorityClass);
    if (!nice || !MayChange(pid)) return false;
    // On Linux PRIO_PROCESS with a thread id changes that one thread. Lowering a nice value needs
    // a privilege; without it the call fails and the result is false.
    return EachThread(pid, [&](pid_t tid) { return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), *nice) == 0; });
}

bool SetAffinity(std::uint32_t pid, std::uint64_t mask) {
    // Windows refuses an empty mask and processors the machine lacks.
    if (mask == 0 || (mask & ~SystemMask()) != 0 || !MayChange(pid)) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Bit i stands for processor i: mask 0x5 allows processors 0 and 2.
    for (int i = 0; i < 64; ++i)
        if (mask & (std::uint64_t{1} << i)) CPU_SET(i, &set);
    return EachThread(pid, [&](pid_t tid) { return sched_setaffinity(tid, sizeof set, &set) == 0; });
}

std::optional<std::uint64_t> StartTicks(std::uint32_t pid) {
    const auto stat = ReadStat(pid);
    if (!stat || !Running(*stat)) return std::nullopt;
    return stat->StartTicks;
}

bool WaitForExit(std::uint32_t pid, std::uint32_t milliseconds) {
    // As on Windows, where a process the program may not touch cannot be
    // opened for waiting either: no wait.
    if (!MayChange(pid)) return !Find(pid);
    // The steady clock keeps the deadline right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // waitpid serves only a program's own children, so /proc is polled every 10 ms. The process is
    // looked up before the deadline is tested, so a wait of 0 checks once and still reports an
    // exit that has already happened.
    while (Find(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True means that the signal was sent, not that the process is gone; WaitForExit tells that.
// MayChange also keeps out pid 0, with which kill would hit this program's whole process group.
bool Terminate(std::uint32_t pid) {
    return MayChange(pid) && kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace kz::HostProcesses
