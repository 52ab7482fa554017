// The thin calls on the Linux build. Processes are the host's own (/proc,
// nice values and CPU affinity of every thread); power, windows, tokens,
// timer resolution, efficiency mode, working-set trims and the standby list
// are the simulated machine's.
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/ascii.h"
#include "core/platform/elevation.h"
#include "core/platform/process_control.h"
#include "core/platform/simulated/facts.h"
#include "core/platform/win32.h"
#include "sim/memory.h"

namespace kz::Win32 {
namespace {

// Answers the Win32-style calls from three sources: /proc and the scheduler for real processes,
// the JSON document behind sim::Machine for simulated state, and tables in this process for
// handles, privileges and window longs. A typical path opens a process or token into the handle
// table, then passes the handle to a call that resolves it to a pid before touching the host or
// the document. Purging the standby list needs an order: look up the privilege, open the token,
// enable the privilege, then purge. The error code is per thread, and the process-opening and
// token calls are what set it.
thread_local std::uint32_t t_lastError = 0;

// The pseudo-handle for the calling process. It has no entry in the handle table, so Resolve and
// CloseHandle treat it separately.
constexpr Handle kCurrentProcess = static_cast<Handle>(-1);
// NTSTATUS errors have their top bit set, so the cast makes them negative and a caller can test
// for failure with status < 0.
constexpr std::int32_t kStatusInvalidInfoClass = static_cast<std::int32_t>(0xC0000003u);
constexpr std::int32_t kStatusInfoLengthMismatch = static_cast<std::int32_t>(0xC0000004u);

struct Object {
    enum Kind { Process, Token } kind = Process;
    pid_t pid = 0;
    // The rights asked for at open time. AdjustTokenPrivileges checks them on a token.
    std::uint32_t access = 0;
};

// Handles of this process, as Windows keeps them: small multiples of four.
struct HandleTable {
    // Guards all the fields below. Callers hold it briefly and never across a sim::Machine call.
    std::mutex mutex;
    std::map<Handle, Object> objects;
    // Only grows, so a closed handle's number is not given out again and a stale handle fails to
    // resolve instead of reaching another object.
    Handle next = 0x104;
    // The privileges enabled in this process's token.
    std::set<std::string> enabled;
};

// A function-local static is built on first use, and the language makes that first use safe
// between threads.
HandleTable& Table() {
    static HandleTable table;
    return table;
}

// Stores a copy under the next number: the first object gets 0x104, the second 0x108. The entry
// stays until CloseHandle erases it.
Handle Add(const Object& o) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    const Handle h = t.next;
    t.next += 4;
    t.objects[h] = o;
    return h;
}

// Returns a copy, so the caller can go on after the lock is released even if another thread closes
// the handle meanwhile. A handle of the wrong kind counts as unknown, so a token handle cannot be
// used where a process is expected.
std::optional<Object> Resolve(Handle h, Object::Kind kind) {
    if (h == kCurrentProcess) {
        // The pseudo-handle stands for a process only, so asking for it as a token fails.
        if (kind != Object::Process) return std::nullopt;
        return Object{Object::Process, getpid(), 0x1FFFFF};
    }
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(h);
    if (it == t.objects.end() || it->second.kind != kind) return std::nullopt;
    return it->second;
}

// UTF-8 as UTF-16; a byte that is not valid UTF-8 becomes U+FFFD.
std::u16string Utf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0 || (b & 0xF0) == 0xE0 || (b & 0xF8) == 0xF0) {
            const std::size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
            char32_t v = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
            // Checked before the continuation bytes are read, so a sequence cut off by the end of
            // the string never indexes past it.
            bool ok = i + need <= s.size();
            for (std::size_t k = 1; ok && k < need; ++k) {
                const auto c = static_cast<unsigned char>(s[i + k]);
                ok = (c & 0xC0) == 0x80;
                // Each continuation byte adds its low six bits: C3 A9 starts as 0x03 and becomes
                // (0x03 << 6) | 0x29 = 0xE9.
                v = (v << 6) | (c & 0x3F);
            }
            if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
                len = need;
            }
        }
        // Above U+FFFF a surrogate pair is needed. For U+1F600 the offset is 0xF600: its upper
        // part 0x3D gives D83D and its low ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string ProcDir(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

// Lists the thread ids under /proc/<pid>/task in ascending order. An empty result means that the
// directory could not be opened, as when the process has ended, and the setters below treat it as
// failure.
std::vector<pid_t> Threads(pid_t pid) {
    std::vector<pid_t> tids;
    DIR* dir = opendir((ProcDir(pid) + "/task").c_str());
    if (!dir) return tids;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long tid = std::strtol(e->d_name, &end, 10);
        // Accepts a name only if all of it is a positive number, which leaves out "." and "..".
        if (end && *end == '\0' && tid > 0) tids.push_back(static_cast<pid_t>(tid));
    }
    closedir(dir);
    std::sort(tids.begin(), tids.end());
    return tids;
}

// The test for pid > 0 also covers keys that did not parse as a number: atol gives 0 for them, and
// they count as ended.
bool Alive(pid_t pid) {
    struct stat st {};
    return pid > 0 && ::stat(ProcDir(pid).c_str(), &st) == 0;
}

// Priority classes as nice values, and back.
std::optional<int> NiceOf(std::uint32_t priorityClass) {
    switch (priorityClass) {
        case kIdlePriorityClass:
            return 19;
        case kBelowNormalPriorityClass:
            return 10;
        case kNormalPriorityClass:
            return 0;
        case kAboveNormalPriorityClass:
            return -5;
        case kHighPriorityClass:
            return -10;
        case kRealtimePriorityClass:
            return -20;
        default:
            return std::nullopt;
    }
}

// Maps every nice value to a class, also those NiceOf does not produce. The bounds keep the round
// trip exact: -5 fails the test > -5 and passes > -10, so it comes back as above normal, while a
// nice of 3 set by another tool reads as normal.
std::uint32_t ClassOf(int nice) {
    if (nice >= 15) return kIdlePriorityClass;
    if (nice >= 5) return kBelowNormalPriorityClass;
    if (nice > -5) return kNormalPriorityClass;
    if (nice > -10) return kAboveNormalPriorityClass;
    if (nice > -20) return kHighPriorityClass;
    return kRealtimePriorityClass;
}

// One bit per online processor, counted from bit 0: 8 processors give 0xFF. The limit of 64 keeps
// the shift inside the width of the mask, and a failed sysconf returns -1, which leaves the mask
// 0.
std::uint64_t OnlineMask() {
    std::uint64_t mask = 0;
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < n && i < 64; ++i) mask |= std::uint64_t{1} << i;
    return mask;
}

struct Privilege {
    const char* name;
    std::uint32_t luid;
};

// The well-known privileges with the locally unique ids Windows gives them.
constexpr Privilege kPrivileges[] = {
    {"SeCreateTokenPrivilege", 2},
    {"SeAssignPrimaryTokenPrivilege", 3},
    {"SeLockMemoryPrivilege", 4},
    {"SeIncreaseQuotaPrivilege", 5},
    {"SeMachineAccountPrivilege", 6},
    {"SeTcbPrivilege", 7},
    {"SeSecurityPrivilege", 8},
    {"SeTakeOwnershipPrivilege", 9},
    {"SeLoadDriverPrivilege", 10},
    {"SeSystemProfilePrivilege", 11},
    {"SeSystemtimePrivilege", 12},
    {"SeProfileSingleProcessPrivilege", 13},
    {"SeIncreaseBasePriorityPrivilege", 14},
    {"SeCreatePagefilePrivilege", 15},
    {"SeCreatePermanentPrivilege", 16},
    {"SeBackupPrivilege", 17},
    {"SeRestorePrivilege", 18},
    {"SeShutdownPrivilege", 19},
    {"SeDebugPrivilege", 20},
    {"SeAuditPrivilege", 21},
    {"SeSystemEnvironmentPrivilege", 22},
    {"SeChangeNotifyPrivilege", 23},
    {"SeRemoteShutdownPrivilege", 24},
    {"SeUndockPrivilege", 25},
    {"SeSyncAgentPrivilege", 26},
    {"SeEnableDelegationPrivilege", 27},
    {"SeManageVolumePrivilege", 28},
    {"SeImpersonatePrivilege", 29},
    {"SeCreateGlobalPrivilege", 30},
    {"SeTrustedCredManAccessPrivilege", 31},
    {"SeRelabelPrivilege", 32},
    {"SeIncreaseWorkingSetPrivilege", 33},
    {"SeTimeZonePrivilege", 34},
    {"SeCreateSymbolicLinkPrivilege", 35},
    {"SeDelegateSessionUserImpersonatePrivilege", 36},
};

// What a standard account's token holds; an elevated administrator's holds
// these and the administrative ones.
constexpr const char* kStandardHeld[] = {"SeShutdownPrivilege", "SeChangeNotifyPrivilege", "SeUndockPrivilege",
                                         "SeIncreaseWorkingSetPrivilege", "SeTimeZonePrivilege"};
// Counted as held only while Elevation::IsAdmin() is true.
constexpr const char* kAdminHeld[] = {"SeIncreaseQuotaPrivilege",
                                      "SeSecurityPrivilege",
                                      "SeTakeOwnershipPrivilege",
                                      "SeLoadDriverPrivilege",
                                      "SeSystemProfilePrivilege",
                                      "SeSystemtimePrivilege",
                                      "SeProfileSingleProcessPrivilege",
                                      "SeIncreaseBasePriorityPrivilege",
                                      "SeCreatePagefilePrivilege",
                                      "SeBackupPrivilege",
                                      "SeRestorePrivilege",
                                      "SeDebugPrivilege",
                                      "SeSystemEnvironmentPrivilege",
                                      "SeRemoteShutdownPrivilege",
                                      "SeManageVolumePrivilege",
                                      "SeImpersonatePrivilege",
                                      "SeCreateGlobalPrivilege",
                                      "SeCreateSymbolicLinkPrivilege",
                                      "SeDelegateSessionUserImpersonatePrivilege"};

// Tells whether this process's token has the privilege at all, which is separate from its being
// enabled. The comparison is exact, so callers pass the spelling of kPrivileges.
bool Held(const std::string& name) {
    for (const char* p : kStandardHeld)
        if (name == p) return true;
    if (!Elevation::IsAdmin()) return false;
    for (const char* p : kAdminHeld)
        if (name == p) return true;
    return false;
}

// Returns 0, which the callers treat as no window, when the number is missing, zero or negative.
// The test comes before the cast because converting a negative double to an unsigned type is
// undefined.
std::uint64_t HwndOf(const JsonValue& w) {
    const double h = Json::Num(w, "hwnd", 0);
    return h > 0 ? static_cast<std::uint64_t>(h) : 0;
}

// A copy of one simulated window, or nothing.
std::optional<JsonValue> FindWindow(Hwnd window) {
    if (window == 0) return std::nullopt;
    return sim::Machine::Read([&](const JsonValue& doc) -> std::optional<JsonValue> {
        const JsonValue* windows = simfacts::Find(doc, "windows");
        if (!windows || !windows->is_array()) return std::nullopt;
        for (const auto& w : *windows)
            if (w.is_object() && HwndOf(w) == window) return w;
        return std::nullopt;
    });
}

// The foreground window: "foreground_window" when set, else the first
// window of "foreground_pid"; 0 when there is none.
Hwnd ForegroundOf(const JsonValue& doc) {
    const JsonValue* root = simfacts::Root(doc);
    const double window = Json::Num(root, "foreground_window", 0);
    if (window > 0) return static_cast<Hwnd>(window);
    const double pid = Json::Num(root, "foreground_pid", 0);
    const JsonValue* windows = simfacts::Find(doc, "windows");
    if (pid <= 0 || !windows || !windows->is_array()) return 0;
    // Document order decides when the process has several windows, and visibility is not looked
    // at.
    for (const auto& w : *windows)
        if (w.is_object() && Json::Num(w, "pid", 0) == pid) return HwndOf(w);
    return 0;
}

std::string Key(pid_t pid) {
    return std::to_string(pid);
}

// The timer resolution in force: the finest any live process asked for, or
// the coarsest when none did. Requests of ended processes are dropped.
// ("minimum" is the coarsest resolution, as Windows names it.)
std::uint32_t EffectiveTimer(JsonValue& timer) {
    const auto coarsest = static_cast<std::uint32_t>(Json::Num(timer, "minimum", 156250));
    JsonValue& requests = timer["requests"];
    // A missing entry is created as null by the line above, and must be an object before it is
    // iterated by key.
    if (!requests.is_object()) requests = JsonValue::object();
    std::uint32_t effective = coarsest;
    for (auto it = requests.begin(); it != requests.end();) {
        if (!Alive(static_cast<pid_t>(std::atol(it.key().c_str()))) || !it.value().is_number()) {
            // erase returns the entry after the removed one, so the loop must not advance again
            // here.
            it = requests.erase(it);
            continue;
        }
        effective = std::min(effective, it.value().get<std::uint32_t>());
        ++it;
    }
    return effective;
}

// A simulated application ends when its last visible main window closes,
// unless it stays running on its own ("ends_on_close" false); the processes
// it started ("parent") end with it.
void EndWithLastWindow(JsonValue& doc, std::uint32_t pid) {
    // Pids up to kMaxHostPid are left alone; only processes above that range can be ended here.
    if (pid <= ProcessControl::kMaxHostPid) return;
    JsonValue& windows = simfacts::Slot(doc, "windows", JsonValue::array());
    const bool hasMain = std::any_of(windows.begin(), windows.end(), [&](const JsonValue& w) {
        return w.is_object() && Json::Num(w, "pid", 0) == pid && Json::Bool(w, "visible", false) &&
               Json::Num(w, "owner", 0) <= 0;
    });
    if (hasMain) return;
    JsonValue& processes = simfacts::Slot(doc, "processes", JsonValue::array());
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [&](const JsonValue& p) { return p.is_object() && Json::Num(p, "pid", 0) == pid; });
    if (self == processes.end() || !Json::Bool(*self, "ends_on_close", true)) return;
    std::set<double> ending = {static_cast<double>(pid)};
    // Repeats until a pass adds nothing, because a child may be listed before its parent. If C was
    // started by B and B by the ending A, the order C, B, A adds B in the first pass and C in the
    // second. The set also stops the loop when parents form a cycle.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& p : processes)
            if (p.is_object() && ending.count(Json::Num(p, "parent", 0)) &&
                ending.insert(Json::Num(p, "pid", 0)).second)
                grew = true;
    }
    // The survivors are copied to a new array instead of erased during iteration. Windows of every
    // ended process go too, so that none is left without its process.
    JsonValue keptProcesses = JsonValue::array();
    for (const auto& p : processes)
        if (!(p.is_object() && ending.count(Json::Num(p, "pid", 0)))) keptProcesses.push_back(p);
    processes = keptProcesses;
    JsonValue keptWindows = JsonValue::array();
    for (const auto& w : windows)
        if (!(w.is_object() && ending.count(Json::Num(w, "pid", 0)))) keptWindows.push_back(w);
    windows = keptWindows;
}

// Window styles set through SetWindowLongPtr, per window and index.
std::mutex g_windowLongsMutex;
// Held in this process and not in the simulated machine's document, under its own mutex.
std::map<std::pair<Hwnd, int>, std::intptr_t> g_longs;

}  // namespace

// Gives the code left on this thread by its last OpenProcess, OpenProcessToken,
// LookupPrivilegeValue or AdjustTokenPrivileges. The other calls leave it unchanged, so read it
// directly after one of these four.
std::uint32_t LastError() {
    return t_lastError;
}

// The access check is made once, here, from the owner of the /proc directory. The handle keeps
// only the pid, so later calls look the process up again and can fail if it has ended.
Handle OpenProcess(std::uint32_t access, bool, std::uint32_t processId) {
    t_lastError = 0;
    const auto pid = static_cast<pid_t>(processId);
    struct stat st {};
    // Ids above 0x7FFFFFFF are refused because they would turn negative as a pid_t.
    if (processId == 0 || processId > 0x7FFFFFFF || ::stat(ProcDir(pid).c_str(), &st) != 0) {
        t_lastError = kErrorInvalidParameter;
        return 0;
    }
    // Another user's process can be looked at, not changed, without rights.
    const bool own = geteuid() == 0 || st.st_uid == geteuid();
    // Any requested bit beyond limited query and SYNCHRONIZE refuses the whole open, rather than
    // granting a smaller set of rights.
    if (!own && (access & ~(kProcessQueryLimitedInformation | 0x00100000u /* SYNCHRONIZE */)) != 0) {
        t_lastError = kErrorAccessDenied;
        return 0;
    }
    return Add(Object{Object::Process, pid, access});
}

// Reads the target of /proc/<pid>/exe. On entry length is the room in the buffer in UTF-16 units,
// and on success it is the number written without the terminator: "/bin/sh" needs 8 and returns 7.
// On failure the buffer and length are left as they were.
bool QueryFullProcessImageName(Handle process, std::uint32_t, char16_t* buffer, std::uint32_t& length) {
    const auto o = Resolve(process, Object::Process);
    if (!o) return false;
    std::string path(4096, '\0');
    const ssize_t n = readlink((ProcDir(o->pid) + "/exe").c_str(), path.data(), path.size());
    // readlink cuts a long path without an error, so a result that fills the whole buffer is taken
    // as cut off. It also writes no terminator, so the length must come from n.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return false;
    path.resize(static_cast<std::size_t>(n));
    const std::u16string wide = Utf16(path);
    if (wide.size() + 1 > length) return false;
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = u'\0';
    length = static_cast<std::uint32_t>(wide.size());
    return true;
}

// Accepts only the power throttling class with the matching size and version. StateMask may only
// set bits that ControlMask names: control 1 with state 1 is accepted, control 0 with state 1 is
// refused.
bool SetProcessInformation(Handle process, int informationClass, const ProcessPowerThrottlingState& state,
                           std::uint32_t size) {
    const auto o = Resolve(process, Object::Process);
    if (!o || informationClass != kProcessPowerThrottling || size != sizeof(ProcessPowerThrottlingState) ||
        state.Version != kPowerThrottlingCurrentVersion || (state.StateMask & ~state.ControlMask) != 0)
        return false;
    if (!Alive(o->pid)) return false;
    sim::Machine::Write([&](JsonValue& doc) {
        JsonValue& modes = simfacts::Slot(doc, "efficiency_mode", JsonValue::object());
        // Replaces the process's earlier entry, so the last call decides both masks.
        modes[Key(o->pid)] = {{"control_mask", state.ControlMask}, {"state_mask", state.StateMask}};
    });
    return true;
}

// Linux keeps a nice value per thread, so the class is applied to each thread found at the time of
// the call. A refusal on one thread does not stop the rest; it only makes the result false.
bool SetPriorityClass(Handle process, std::uint32_t priorityClass) {
    const auto o = Resolve(process, Object::Process);
    const auto nice = NiceOf(priorityClass);
    if (!o || !nice) return false;
    const auto tids = Threads(o->pid);
    if (tids.empty()) return false;
    bool all = true;
    // ESRCH means that the thread ended after it was listed, which is not counted as a failure.
    for (pid_t tid : tids)
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), *nice) != 0 && errno != ESRCH) all = false;
    return all;
}

// Reads the nice value of the main thread, whose id equals the pid, and returns 0 on failure.
std::uint32_t GetPriorityClass(Handle process) {
    const auto o = Resolve(process, Object::Process);
    if (!o) return 0;
    // -1 is also a valid nice value, so errno is cleared first and only -1 together with an error
    // counts as failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(o->pid));
    if (nice == -1 && errno != 0) return 0;
    return ClassOf(nice);
}

// The mask must be non-empty and name online processors only: with 8 of them, 0x100 is refused.
// Affinity is per thread on Linux, so each thread is set in turn.
bool SetProcessAffinityMask(Handle process, std::uint64_t mask) {
    const auto o = Resolve(process, Object::Process);
    if (!o || mask == 0 || (mask & ~OnlineMask()) != 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < 64; ++i)
        if (mask & (std::uint64_t{1} << i)) CPU_SET(i, &set);
    const auto tids = Threads(o->pid);
    if (tids.empty()) return false;
    bool all = true;
    for (pid_t tid : tids)
        if (sched_setaffinity(tid, sizeof set, &set) != 0 && errno != ESRCH) all = false;
    return all;
}

// Reports the main thread's mask, limited to the first 64 processors. Both outputs are 0 when the
// call fails.
bool GetProcessAffinityMask(Handle process, std::uint64_t& processMask, std::uint64_t& systemMask) {
    processMask = systemMask = 0;
    const auto o = Resolve(process, Object::Process);
    if (!o) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(o->pid, sizeof set, &set) != 0) return false;
    for (int i = 0; i < 64; ++i)
        if (CPU_ISSET(i, &set)) processMask |= std::uint64_t{1} << i;
    systemMask = OnlineMask();
    return true;
}

// Fills the status from the machine's root entry and always succeeds, as each field has a default.
bool GetSystemPowerStatus(SystemPowerStatus& status) {
    status = SystemPowerStatus{};
    sim::Machine::Read([&](const JsonValue& doc) {
        const JsonValue* p = simfacts::Root(doc);
        auto byte = [&](const char* key, double def) {
            // Clamped before the cast, because converting a double outside the target's range is
            // undefined: 300 becomes 255 and -1 becomes 0.
            return static_cast<std::uint8_t>(std::clamp(Json::Num(p, key, def), 0.0, 255.0));
        };
        auto word = [&](const char* key) {
            return static_cast<std::uint32_t>(std::clamp(Json::Num(p, key, 4294967295.0), 0.0, 4294967295.0));
        };
        // The bytes when the machine has them, else what "on_ac" and
        // "battery" say.
        status.ACLineStatus = byte("ac_line_status", Json::Bool(p, "on_ac", true) ? 1 : 0);
        // The explicit "battery_flag" wins. Without it, "battery" true gives 0, and false or
        // missing gives 128.
        status.BatteryFlag = byte("battery_flag", Json::Bool(p, "battery", false) ? 0 : 128);
        status.BatteryLifePercent = byte("battery_percent", 255);
        status.SystemStatusFlag = byte("system_status_flag", 0);
        status.BatteryLifeTime = word("battery_life_time");
        status.BatteryFullLifeTime = word("battery_full_life_time");
    });
    return true;
}

// The token handle is an entry of its own: it needs its own CloseHandle and stays usable after the
// process handle is closed.
bool OpenProcessToken(Handle process, std::uint32_t access, Handle& token) {
    token = 0;
    t_lastError = 0;
    const auto o = Resolve(process, Object::Process);
    if (!o) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    token = Add(Object{Object::Token, o->pid, access});
    return true;
}

// Finds the id by name without regard to case. It does not tell whether the token holds the
// privilege; that shows in AdjustTokenPrivileges.
bool LookupPrivilegeValue(const char* systemName, std::string_view name, Luid& luid) {
    luid = Luid{};
    t_lastError = 0;
    if (systemName && *systemName) {
        t_lastError = kErrorInvalidParameter;  // only the local system is known
        return false;
    }
    for (const auto& p : kPrivileges) {
        if (Ascii::EqualsIgnoreCase(name, p.name)) {
            luid.LowPart = p.luid;
            return true;
        }
    }
    t_lastError = kErrorNoSuchPrivilege;
    return false;
}

// A true result does not mean that the privilege is now enabled. Callers must also look at
// LastError, which is kErrorNotAllAssigned when the token does not hold it. The token must have
// been opened with kTokenAdjustPrivileges.
bool AdjustTokenPrivileges(Handle token, bool disableAll, const TokenPrivileges& newState) {
    t_lastError = 0;
    const auto o = Resolve(token, Object::Token);
    if (!o) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    if ((o->access & kTokenAdjustPrivileges) == 0) {
        t_lastError = kErrorAccessDenied;
        return false;
    }
    auto& t = Table();
    if (o->pid != getpid()) return true;  // other processes' tokens are not modelled
    // Disabling everything ignores newState and leaves the error at 0.
    if (disableAll) {
        std::lock_guard lock(t.mutex);
        t.enabled.clear();
        return true;
    }
    bool notAll = false;
    // Reads at most the first entry; a count of 0 changes nothing and succeeds.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(newState.PrivilegeCount, 1); ++i) {
        const auto& entry = newState.Privileges[i];
        const Privilege* found = nullptr;
        for (const auto& p : kPrivileges)
            if (entry.Luid.HighPart == 0 && entry.Luid.LowPart == p.luid) found = &p;
        if (!found || !Held(found->name)) {
            notAll = true;
            continue;
        }
        std::lock_guard lock(t.mutex);
        // Stores the name from kPrivileges, not the caller's spelling, so the exact lookup in
        // NtSetSystemInformation finds it. An entry without the enabled bit disables the
        // privilege.
        if (entry.Attributes & kSePrivilegeEnabled)
            t.enabled.insert(found->name);
        else
            t.enabled.erase(found->name);
    }
    // The call itself succeeds; a privilege the token lacks only shows in
    // the error it leaves.
    t_lastError = notAll ? kErrorNotAllAssigned : 0;
    return true;
}

// The handles are collected first and the callback runs after Read has returned, so it can call
// the other window functions without nesting inside that Read. A window closed meanwhile is still
// passed on, and the lookups then find nothing.
bool EnumWindows(EnumWindowsProc callback, std::intptr_t parameter) {
    const std::vector<Hwnd> handles = sim::Machine::Read([](const JsonValue& doc) {
        std::vector<Hwnd> out;
        const JsonValue* windows = simfacts::Find(doc, "windows");
        if (windows && windows->is_array())
            for (const auto& w : *windows)
                if (w.is_object() && HwndOf(w) != 0) out.push_back(HwndOf(w));
        return out;
    });
    // A callback that returns false stops the loop, but the result stays true.
    for (Hwnd h : handles)
        if (!callback(h, parameter)) break;
    return true;
}

Hwnd GetWindow(Hwnd window, std::uint32_t relation) {
    if (relation != kGwOwner) return 0;
    const auto w = FindWindow(window);
    if (!w) return 0;
    const double owner = Json::Num(*w, "owner", 0);
    return owner > 0 ? static_cast<Hwnd>(owner) : 0;
}

// An unknown window gives 0 for both the thread and the process. A window without a "tid" reports
// its pid, which is the main thread's id on Linux.
std::uint32_t GetWindowThreadProcessId(Hwnd window, std::uint32_t* processId) {
    const auto w = FindWindow(window);
    if (processId) *processId = w ? static_cast<std::uint32_t>(Json::Num(*w, "pid", 0)) : 0;
    if (!w) return 0;
    const double tid = Json::Num(*w, "tid", 0);
    return tid > 0 ? static_cast<std::uint32_t>(tid) : static_cast<std::uint32_t>(Json::Num(*w, "pid", 0));
}

Hwnd GetForegroundWindow() {
    return sim::Machine::Read([](const JsonValue& doc) { return ForegroundOf(doc); });
}

bool IsWindowVisible(Hwnd window) {
    const auto w = FindWindow(window);
    return w && Json::Bool(*w, "visible", false);
}

// A close takes effect before the call returns. Other messages change nothing and only report
// whether the window exists.
bool PostMessage(Hwnd window, std::uint32_t message, std::uintptr_t, std::intptr_t) {
    if (window == 0) return false;
    return sim::Machine::Write([&](JsonValue& doc) {
        JsonValue& windows = simfacts::Slot(doc, "windows", JsonValue::array());
        auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const JsonValue& w) { return w.is_object() && HwndOf(w) == window; });
        if (it == windows.end()) return false;
        if (message != kWmClose) return true;
        // The application closes the window, and the windows it owns with it.
        std::set<Hwnd> closing = {window};
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& w : windows) {
                const double owner = Json::Num(w, "owner", 0);
                if (owner > 0 && closing.count(static_cast<Hwnd>(owner)) && closing.insert(HwndOf(w)).second)
                    grew = true;
            }
        }
        // Read before the list is replaced below, because that invalidates the iterator.
        const auto closedPid = static_cast<std::uint32_t>(Json::Num(*it, "pid", 0));
        // Must also be worked out before the replacement: ForegroundOf may find the window through
        // "foreground_pid" and the window list.
        const bool foregroundCloses = closing.count(ForegroundOf(doc)) > 0;
        JsonValue kept = JsonValue::array();
        for (const auto& w : windows)
            if (!closing.count(HwndOf(w))) kept.push_back(w);
        windows = kept;
        EndWithLastWindow(doc, closedPid);
        if (foregroundCloses) {
            // Both keys are cleared, since a remaining pid would make ForegroundOf pick another
            // window of the same process.
            simfacts::Slot(doc, "foreground_window", JsonValue(0)) = 0;
            simfacts::Slot(doc, "foreground_pid", JsonValue(0)) = 0;
        }
        return true;
    });
}

// The pseudo-handle has nothing to release and succeeds. Closing the same handle twice returns
// false the second time.
bool CloseHandle(Handle handle) {
    if (handle == kCurrentProcess) return true;
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    return t.objects.erase(handle) > 0;
}

// Trims no real memory; it counts the request under the pid in the document.
bool EmptyWorkingSet(Handle process) {
    const auto o = Resolve(process, Object::Process);
    if (!o || !Alive(o->pid)) return false;
    sim::Machine::Write([&](JsonValue& doc) {
        JsonValue& trims = simfacts::Slot(doc, "working_set_trims", JsonValue::object());
        JsonValue& count = trims[Key(o->pid)];
        // A first trim finds a null entry and starts from 0, so it stores 1.
        count = (count.is_number() ? count.get<long long>() : 0) + 1;
    });
    return true;
}

// The checks run in a fixed order: class, length, null pointer, privilege, then the command. Only
// kMemoryPurgeStandbyList changes the machine; other commands that pass the checks succeed without
// effect.
std::int32_t NtSetSystemInformation(int informationClass, std::uint32_t* value, std::uint32_t length) {
    if (informationClass != kSystemMemoryListInformation) return kStatusInvalidInfoClass;
    if (length != sizeof(std::uint32_t)) return kStatusInfoLengthMismatch;
    if (!value) return kStatusInvalidParameter;
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        // Holding the privilege is not enough: it must have been enabled through
        // AdjustTokenPrivileges in this process. The inner block releases the table lock before
        // the document is written.
        if (!t.enabled.count("SeProfileSingleProcessPrivilege")) return kStatusPrivilegeNotHeld;
    }
    if (*value != kMemoryPurgeStandbyList) return kStatusSuccess;
    sim::Machine::Write([](JsonValue& doc) {
        JsonValue& purges = simfacts::Slot(doc, "standby_purges", JsonValue(0));
        purges = purges.get<long long>() + 1;
        sim::memory::PurgeStandby(doc);
    });
    return kStatusSuccess;
}

// Keeps one request per process: setting again replaces it, and one release removes it however
// often it was set. The resolution returned may be finer than the one asked for, because other
// live processes count too.
std::int32_t NtSetTimerResolution(std::uint32_t desired, bool set, std::uint32_t& current) {
    const pid_t self = getpid();
    return sim::Machine::Write([&](JsonValue& doc) {
        JsonValue& timer = simfacts::Slot(doc, "timer_resolution", JsonValue::object());
        const auto coarsest = static_cast<std::uint32_t>(Json::Num(timer, "minimum", 156250));
        const auto finest = static_cast<std::uint32_t>(Json::Num(timer, "maximum", 5000));
        // Called here for its side effects: "requests" is an object afterwards, and entries of
        // ended processes are gone.
        EffectiveTimer(timer);
        JsonValue& requests = timer["requests"];
        std::int32_t status = kStatusSuccess;
        if (set) {
            // With the defaults, a desired 1000 becomes 5000 and 200000 becomes 156250. std::clamp
            // needs its lower bound not above the upper one, which std::min ensures.
            requests[Key(self)] = std::clamp(desired, std::min(finest, coarsest), coarsest);
        } else if (requests.erase(Key(self)) == 0) {
            status = kStatusTimerResolutionNotSet;
        }
        current = EffectiveTimer(timer);
        timer["current"] = current;
        return status;
    });
}

std::int32_t NtQueryTimerResolution(std::uint32_t& minimum, std::uint32_t& maximum, std::uint32_t& current) {
    return sim::Machine::Read([&](const JsonValue& doc) {
        const JsonValue* found = simfacts::Find(doc, "timer_resolution");
        // Works on a copy because EffectiveTimer erases stale requests, and a query must not
        // change the document.
        JsonValue timer = found && found->is_object() ? *found : JsonValue::object();
        minimum = static_cast<std::uint32_t>(Json::Num(timer, "minimum", 156250));
        maximum = static_cast<std::uint32_t>(Json::Num(timer, "maximum", 5000));
        current = EffectiveTimer(timer);
        return kStatusSuccess;
    });
}

// Writes the text to stderr and returns at once as if OK had been chosen. The precision arguments
// are needed because a string_view need not end in a null.
int MessageBox(Hwnd, std::string_view text, std::string_view caption, std::uint32_t) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    return kIdOk;
}

bool SetForegroundWindow(Hwnd window) {
    if (window == 0) return false;
    return sim::Machine::Write([&](JsonValue& doc) {
        const JsonValue& windows = simfacts::Slot(doc, "windows", JsonValue::array());
        for (const auto& w : windows) {
            if (w.is_object() && Json::Num(w, "hwnd", 0) == static_cast<double>(window)) {
                // Both keys are set together: ForegroundOf prefers the window, and the pid keeps
                // naming its process.
                simfacts::Slot(doc, "foreground_window", JsonValue(0)) = window;
                simfacts::Slot(doc, "foreground_pid", JsonValue(0)) = Json::Num(w, "pid", 0);
                return true;
            }
        }
        return false;
    });
}

// Returns 0 for a value never set. It does not check that the window exists.
std::intptr_t GetWindowLongPtr(Hwnd window, int index) {
    if (window == 0) return 0;
    std::lock_guard lock(g_windowLongsMutex);
    auto it = g_longs.find({window, index});
    return it == g_longs.end() ? 0 : it->second;
}

std::intptr_t SetWindowLongPtr(Hwnd window, int index, std::intptr_t value) {
    if (window == 0) return 0;
    std::lock_guard lock(g_windowLongsMutex);
    // operator[] creates a missing entry as 0, so the first set returns 0 as the previous value.
    std::intptr_t& slot = g_longs[{window, index}];
    return std::exchange(slot, value);
}

}  // namespace kz::Win32
