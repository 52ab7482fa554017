// Processes on the Linux build: ids up to kMaxHostPid are the host's real
// processes (host_processes_posix.cpp); ids above it are the simulated
// machine's Windows processes, kept in "system.processes" of the machine
// document and changed only there. Simulated processes never end on their
// own, so waiting for one answers at once. Efficiency mode exists only in the
// document, for both kinds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/platform/clock.h"
#include "core/platform/host_processes.h"
#include "core/platform/process_control.h"
#include "core/platform/simulated/facts.h"
#include "core/platform/simulated_processes.h"
#include "sim/memory.h"

namespace kz::ProcessControl {
namespace {

// Routes each call by id: host processes go to HostProcesses, simulated ones to the machine
// document. Reads look the entry up inside a Machine::Read callback. Most changes go through
// ChangeSimulated, which finds the entry, checks its protection and edits it within one
// Machine::Write callback. HeldProcess adds an identity check before its changes, by name and
// start time for a simulated process and by start ticks for a host one. Ending a simulated process
// also takes its windows off the desktop.
bool Simulated(std::uint32_t pid) {
    return pid > kMaxHostPid;
}

// An unsigned integer member read exactly (masks do not pass through a
// double); nothing when absent or not a non-negative integer.
std::optional<std::uint64_t> Unsigned(const JsonValue& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// The entry's id, or 0 when it is not a usable simulated process. The test on the full value is
// needed because the cast drops the upper bits: 4299967296 becomes 5000000, which lies above
// kMaxHostPid, and only the comparison with 0xFFFFFFFF refuses it.
std::uint32_t PidOf(const JsonValue& process) {
    if (!process.is_object()) return 0;
    const auto pid = Unsigned(process, "pid");
    return pid && Simulated(static_cast<std::uint32_t>(*pid)) && *pid <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*pid)
                                                                                     : 0;
}

std::string Text(const JsonValue& object, const char* key) {
    return Json::Str(object, key);
}

// A member of another type counts as absent: a "protected" of 1 instead of true gives the
// fallback.
bool Flag(const JsonValue& object, const char* key, bool fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// The first entry with the id wins. Callers pass ids above kMaxHostPid, so the 0 that PidOf gives
// for unusable entries does not match.
const JsonValue* FindSimulated(const JsonValue& doc, std::uint32_t pid) {
    const JsonValue* list = simfacts::Find(doc, "processes");
    if (!list || !list->is_array()) return nullptr;
    for (const auto& p : *list)
        if (PidOf(p) == pid) return &p;
    return nullptr;
}

// The pointer leads into the document's own array. Use it only inside the Write callback and not
// after the list has been replaced, as RemoveProcess does.
JsonValue* FindSimulated(JsonValue& doc, std::uint32_t pid) {
    JsonValue& list = simfacts::Slot(doc, "processes", JsonValue::array());
    for (auto& p : list)
        if (PidOf(p) == pid) return &p;
    return nullptr;
}

// One bit per logical processor from bit 0 up: 8 processors give 255. A fraction is cut off, and a
// missing number or one below 1 counts as one processor. From 64 on the early return is needed,
// because shifting a 64-bit value by its full width is undefined.
std::uint64_t SystemMaskOf(const JsonValue& doc) {
    const double n = Json::Num(simfacts::Root(doc), "logical_processors", 1);
    if (n >= 64) return ~std::uint64_t{0};
    const int count = n >= 1 ? static_cast<int>(n) : 1;
    return (std::uint64_t{1} << count) - 1;
}

// NiceOf serves as the test for a known priority class; a missing or unknown number reads as
// normal.
std::uint32_t PriorityOf(const JsonValue& process) {
    const auto priority = Unsigned(process, "priority");
    return priority && HostProcesses::NiceOf(static_cast<std::uint32_t>(*priority))
               ? static_cast<std::uint32_t>(*priority)
               : kNormalPriorityClass;
}

ProcessEntry EntryOf(const JsonValue& process) {
    return {PidOf(process), ProcessNameOf(Text(process, "name"))};
}

// Processor time grows with the process's load ("cpu_load", per cent of the
// whole machine) on the program's monotonic clock, so two samples show that
// share.
ProcessFacts FactsOf(const JsonValue& doc, const JsonValue& process) {
    ProcessFacts facts;
    facts.Pid = PidOf(process);
    facts.Name = ProcessNameOf(Text(process, "name"));
    const double processors = std::max(1.0, Json::Num(simfacts::Root(doc), "logical_processors", 1));
    const double load = std::clamp(Json::Num(process, "cpu_load", 0), 0.0, 100.0);
    const double base = std::max(0.0, Json::Num(process, "cpu_time_ms", 0));
    const double uptimeMs = std::chrono::duration<double, std::milli>(Clock::Monotonic().time_since_epoch()).count();
    // From milliseconds to units of 100 ns. With a base of 1000 ms, a load of 25 on 8 processors
    // and 10000 ms on the clock, this is 1000 + 0.25 * 8 * 10000 = 21000 ms, or 210000000 units.
    // One second later it is 2000 ms more, which is 25 per cent of the 8000 ms the machine had to
    // give.
    facts.CpuTime100ns = static_cast<std::uint64_t>((base + load / 100.0 * processors * uptimeMs) * 10000.0);
    facts.WorkingSetBytes = Unsigned(process, "working_set").value_or(0);
    facts.PriorityClass = PriorityOf(process);
    facts.Path = Text(process, "path");
    return facts;
}

// Copies the entries, so that callers can use them after Read has returned. Entries without a
// usable id are left out.
std::vector<JsonValue> SimulatedProcesses() {
    return sim::Machine::Read([](const JsonValue& doc) {
        std::vector<JsonValue> out;
        const JsonValue* list = simfacts::Find(doc, "processes");
        if (list && list->is_array())
            for (const auto& p : *list)
                if (PidOf(p) != 0) out.push_back(p);
        return out;
    });
}

// Changes one simulated process that is not protected; false when it is
// gone or protected, or when `change` refuses.
template <class Change>
bool ChangeSimulated(std::uint32_t pid, Change&& change) {
    // `change` runs in the same callback as the lookup and the protection check, so it edits the
    // very entry that was checked. It also gets the whole document, for limits such as the
    // processor mask or for removing the entry.
    return sim::Machine::Write([&](JsonValue& doc) {
        JsonValue* process = FindSimulated(doc, pid);
        if (!process || Flag(*process, "protected", false)) return false;
        return change(doc, *process);
    });
}

// Gives 0 for a missing handle or one that is not positive.
std::uint64_t HwndOf(const JsonValue& window) {
    const double h = Json::Num(window, "hwnd", 0);
    return h > 0 ? static_cast<std::uint64_t>(h) : 0;
}

// Takes the process's windows (and the windows they own) off the desktop.
void RemoveWindows(JsonValue& doc, std::uint32_t pid) {
    JsonValue& windows = simfacts::Slot(doc, "windows", JsonValue::array());
    std::set<std::uint64_t> closing;
    for (const auto& w : windows)
        if (w.is_object() && Json::Num(w, "pid", 0) == pid) closing.insert(HwndOf(w));
    // Repeats until a pass adds nothing, because an owned window may stand before its owner in the
    // list. If C is owned by B and B by A, in the order C, B, A, the first pass adds B, the second
    // C, and the third ends the loop. Windows that own each other cannot keep it going, since only
    // a new handle counts as growth.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& w : windows) {
            const double owner = Json::Num(w, "owner", 0);
            if (owner > 0 && closing.count(static_cast<std::uint64_t>(owner)) && closing.insert(HwndOf(w)).second)
                grew = true;
        }
    }
    JsonValue kept = JsonValue::array();
    for (const auto& w : windows)
        if (!(w.is_object() && closing.count(HwndOf(w)))) kept.push_back(w);
    windows = kept;
    const JsonValue* root = simfacts::Root(doc);
    // The foreground is cleared in two cases: the process had it, or the foreground window is
    // among those closing. The second covers a window of another process that was owned by one of
    // these.
    if (Json::Num(root, "foreground_pid", 0) == pid ||
        closing.count(static_cast<std::uint64_t>(Json::Num(root, "foreground_window", 0)))) {
        simfacts::Slot(doc, "foreground_pid", JsonValue(0)) = 0;
        simfacts::Slot(doc, "foreground_window", JsonValue(0)) = 0;
    }
}

// Replaces the whole process list, so a reference to an entry taken before this call must not be
// used after it. All entries with the id go, duplicates included; entries PidOf cannot read are
// kept.
void RemoveProcess(JsonValue& doc, std::uint32_t pid) {
    RemoveWindows(doc, pid);
    JsonValue& list = simfacts::Slot(doc, "processes", JsonValue::array());
    JsonValue kept = JsonValue::array();
    for (const auto& p : list)
        if (PidOf(p) != pid) kept.push_back(p);
    list = kept;
}

}  // namespace

// Host processes come first, then the simulated ones in document order.
std::vector<ProcessEntry> List() {
    std::vector<ProcessEntry> out = HostProcesses::List();
    for (const auto& p : SimulatedProcesses()) out.push_back(EntryOf(p));
    return out;
}

std::vector<ProcessFacts> Snapshot() {
    std::vector<ProcessFacts> out = HostProcesses::Snapshot();
    for (auto& facts : SimulatedProcesses::Snapshot()) out.push_back(std::move(facts));
    return out;
}

std::optional<ProcessEntry> Find(std::uint32_t pid) {
    if (!Simulated(pid)) return HostProcesses::Find(pid);
    return sim::Machine::Read([&](const JsonValue& doc) -> std::optional<ProcessEntry> {
        const JsonValue* p = FindSimulated(doc, pid);
        if (!p) return std::nullopt;
        return EntryOf(*p);
    });
}

std::uint32_t CurrentPid() {
    return static_cast<std::uint32_t>(getpid());
}

std::optional<std::uint32_t> PriorityClass(std::uint32_t pid) {
    if (!Simulated(pid)) return HostProcesses::PriorityClass(pid);
    return sim::Machine::Read([&](const JsonValue& doc) -> std::optional<std::uint32_t> {
        const JsonValue* p = FindSimulated(doc, pid);
        if (!p) return std::nullopt;
        return PriorityOf(*p);
    });
}

std::optional<AffinityMasks> Affinity(std::uint32_t pid) {
    if (!Simulated(pid)) return HostProcesses::Affinity(pid);
    return sim::Machine::Read([&](const JsonValue& doc) -> std::optional<AffinityMasks> {
        const JsonValue* p = FindSimulated(doc, pid);
        if (!p) return std::nullopt;
        const std::uint64_t system = SystemMaskOf(doc);
        // Bits beyond the machine's processors are masked off. On 4 processors a stored 3 stays 3,
        // while a stored 240 leaves 0 and the full mask 15 is reported instead.
        const std::uint64_t mask = Unsigned(*p, "affinity").value_or(system) & system;
        return AffinityMasks{mask != 0 ? mask : system, system};
    });
}

std::optional<std::string> ImagePath(std::uint32_t pid) {
    if (!Simulated(pid)) return HostProcesses::ImagePath(pid);
    return sim::Machine::Read([&](const JsonValue& doc) -> std::optional<std::string> {
        const JsonValue* p = FindSimulated(doc, pid);
        // An entry without a path is answered like a missing process, so callers never receive an
        // empty path from the document.
        if (!p || Text(*p, "path").empty()) return std::nullopt;
        return Text(*p, "path");
    });
}

bool SetPriorityClass(std::uint32_t pid, std::uint32_t priorityClass) {
    if (!Simulated(pid)) return HostProcesses::SetPriorityClass(pid, priorityClass);
    if (!HostProcesses::NiceOf(priorityClass)) return false;  // not a priority class
    return ChangeSimulated(pid, [&](JsonValue&, JsonValue& process) {
        process["priority"] = priorityClass;
        return true;
    });
}

bool SetAffinity(std::uint32_t pid, std::uint64_t mask) {
    if (!Simulated(pid)) return HostProcesses::SetAffinity(pid, mask);
    return ChangeSimulated(pid, [&](JsonValue& doc, JsonValue& process) {
        // An empty mask or a bit beyond the machine's processors is refused: with 4 processors 3
        // is stored and 16 is not. The check sits inside the callback because the processor count
        // comes from the same document.
        if (mask == 0 || (mask & ~SystemMaskOf(doc)) != 0) return false;
        process["affinity"] = mask;
        return true;
    });
}

bool SetEfficiencyMode(std::uint32_t pid, bool on) {
    const std::uint32_t priority = on ? kIdlePriorityClass : kNormalPriorityClass;
    if (Simulated(pid)) {
        return ChangeSimulated(pid, [&](JsonValue&, JsonValue& process) {
            process["efficiency_mode"] = on;
            process["priority"] = priority;
            return true;
        });
    }
    // Asked before anything is recorded, so a refused process leaves no entry in the document.
    if (!HostProcesses::MayChange(pid)) return false;
    sim::Machine::Write([&](JsonValue& doc) {
        JsonValue& modes = simfacts::Slot(doc, "efficiency_mode", JsonValue::object());
        modes[std::to_string(pid)] = {{"control_mask", 1}, {"state_mask", on ? 1 : 0}};
    });
    // Its result is dropped: the call succeeds on the recorded mode, even if the priority could
    // not be changed.
    HostProcesses::SetPriorityClass(pid, priority);
    return true;
}

bool TrimWorkingSet(std::uint32_t pid) {
    // Recorded for both kinds: Linux has no working set to empty. A
    // simulated process gives its memory back to the machine.
    if (!Simulated(pid) && !HostProcesses::MayChange(pid)) return false;
    return sim::Machine::Write([&](JsonValue& doc) {
        // A simulated process must still exist for its request to count; a host process has
        // already passed MayChange and is only recorded.
        if (Simulated(pid)) {
            JsonValue* process = FindSimulated(doc, pid);
            if (!process) return false;
            sim::memory::TrimWorkingSet(doc, *process);
        }
        JsonValue& trims = simfacts::Slot(doc, "working_set_trims", JsonValue::object());
        JsonValue& count = trims[std::to_string(pid)];
        // The first request finds no number and stores 1; each later one adds 1.
        count = (count.is_number() ? count.get<long long>() : 0) + 1;
        return true;
    });
}

bool RequestClose(std::uint32_t pid) {
    if (!Simulated(pid)) return false;  // the host's processes have no windows here
    return sim::Machine::Write([&](JsonValue& doc) {
        JsonValue* process = FindSimulated(doc, pid);
        const JsonValue* windows = simfacts::Find(doc, "windows");
        if (!process || !windows || !windows->is_array()) return false;
        // A missing "owner" reads as 0 and qualifies as a main window, while a missing "visible"
        // reads as false and does not.
        const bool hasMain = std::any_of(windows->begin(), windows->end(), [&](const JsonValue& w) {
            return w.is_object() && Json::Num(w, "pid", 0) == pid && Json::Bool(w, "visible", false) &&
                   Json::Num(w, "owner", 0) <= 0;
        });
        if (!hasMain) return false;
        // The application closes its window and, unless it asks the user
        // something first ("ends_on_close" false), ends with it.
        if (Flag(*process, "ends_on_close", true))
            RemoveProcess(doc, pid);
        else
            RemoveWindows(doc, pid);
        return true;
    });
}

bool WaitForExit(std::uint32_t pid, std::uint32_t milliseconds) {
    if (!Simulated(pid)) return HostProcesses::WaitForExit(pid, milliseconds);
    // The timeout plays no part for a simulated process: it is gone or it is not.
    return !Find(pid);
}

bool Terminate(std::uint32_t pid) {
    if (!Simulated(pid)) return HostProcesses::Terminate(pid);
    // The entry handed to the callback is left unused, because RemoveProcess replaces the list it
    // lives in.
    return ChangeSimulated(pid, [&](JsonValue& doc, JsonValue&) {
        RemoveProcess(doc, pid);
        return true;
    });
}

// A simulated process is the entry with the id, name and start time read
// when it was opened; a host process is the id with its start time.
struct HeldProcess::Impl {
    std::uint32_t pid = 0;
    std::string name;
    // Start ticks for a host process, "start_time" for a simulated one, where 0 stands for a
    // missing value.
    std::uint64_t start = 0;

    // The id is not compared here; the lookup has already matched it. A missing start time equals
    // the 0 that Open stored for it.
    bool Same(const JsonValue& process) const {
        return ProcessNameOf(Text(process, "name")) == name && Unsigned(process, "start_time").value_or(0) == start;
    }
    // The host's process with the id is still the one opened.
    bool HostStillThere() const { return HostProcesses::StartTicks(pid) == start; }
    // The identity check and the change share one Write callback, so no other process can take the
    // id in between.
    template <class Change>
    bool ChangeSame(Change&& change) const {
        return ChangeSimulated(
            pid, [&](JsonValue& doc, JsonValue& process) { return Same(process) && change(doc, process); });
    }
};

HeldProcess::HeldProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HeldProcess::~HeldProcess() = default;

// The use makes no difference in this build; both kinds open the same way.
std::unique_ptr<HeldProcess> HeldProcess::Open(std::uint32_t pid, HeldUse) {
    auto impl = std::make_unique<Impl>();
    impl->pid = pid;
    if (Simulated(pid)) {
        const bool found = sim::Machine::Read([&](const JsonValue& doc) {
            const JsonValue* p = FindSimulated(doc, pid);
            if (!p) return false;
            impl->name = ProcessNameOf(Text(*p, "name"));
            impl->start = Unsigned(*p, "start_time").value_or(0);
            return true;
        });
        if (!found) return nullptr;
    } else {
        const auto start = HostProcesses::StartTicks(pid);
        const auto entry = HostProcesses::Find(pid);
        // Start ticks are read on both sides of Find. If they differ, the id changed hands in
        // between, and the name could belong to another process than the start time.
        if (!start || !entry || HostProcesses::StartTicks(pid) != start) return nullptr;
        impl->name = entry->Name;
        impl->start = *start;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<HeldProcess>(new HeldProcess(std::move(impl)));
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
    if (!Simulated(impl_->pid))
        return impl_->HostStillThere() && HostProcesses::SetPriorityClass(impl_->pid, priorityClass);
    // Checked before the document is opened for writing, so a number that is no priority class
    // changes nothing.
    if (!HostProcesses::NiceOf(priorityClass)) return false;
    return impl_->ChangeSame([&](JsonValue&, JsonValue& process) {
        process["priority"] = priorityClass;
        return true;
    });
}

bool HeldProcess::SetAffinity(std::uint64_t mask) {
    if (!Simulated(impl_->pid)) return impl_->HostStillThere() && HostProcesses::SetAffinity(impl_->pid, mask);
    return impl_->ChangeSame([&](JsonValue& doc, JsonValue& process) {
        if (mask == 0 || (mask & ~SystemMaskOf(doc)) != 0) return false;
        process["affinity"] = mask;
        return true;
    });
}

// For a host process, a start time that no longer matches counts as ended, even if the id is in
// use again. One that may not be changed gives false without waiting.
bool HeldProcess::WaitForExit(std::uint32_t milliseconds) {
    if (!Simulated(impl_->pid)) {
        if (!impl_->HostStillThere()) return true;
        if (!HostProcesses::MayChange(impl_->pid)) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // Polls every 10 ms. The deadline is tested before each sleep, so a timeout of 0 gives an
        // answer without sleeping, and a wait can overrun its limit by about one sleep.
        while (impl_->HostStillThere()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Gone also means that the id now belongs to an entry with another name or start time.
    return !sim::Machine::Read([&](const JsonValue& doc) {
        const JsonValue* p = FindSimulated(doc, impl_->pid);
        return p && impl_->Same(*p);
    });
}

bool HeldProcess::Terminate() {
    if (!Simulated(impl_->pid)) return impl_->HostStillThere() && HostProcesses::Terminate(impl_->pid);
    return impl_->ChangeSame([&](JsonValue& doc, JsonValue&) {
        RemoveProcess(doc, impl_->pid);
        return true;
    });
}

}  // namespace kz::ProcessControl

namespace kz::SimulatedProcesses {

// The facts are computed inside the Read callback, since FactsOf needs the document for the
// processor count. All rows therefore describe the same state of the document.
std::vector<ProcessControl::ProcessFacts> Snapshot() {
    std::vector<ProcessControl::ProcessFacts> out;
    sim::Machine::Read([&](const JsonValue& doc) {
        const JsonValue* list = simfacts::Find(doc, "processes");
        if (list && list->is_array())
            for (const auto& p : *list)
                if (ProcessControl::PidOf(p) != 0) out.push_back(ProcessControl::FactsOf(doc, p));
    });
    return out;
}

}  // namespace kz::SimulatedProcesses
