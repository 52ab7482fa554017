/*
 * Measures how long drivers keep the processor in DPC and interrupt routines by tracing the
 * Windows kernel for some seconds. Run admits one trace at a time and calls Trace, which starts
 * the session, opens it and lets a consumer thread deliver events to OnEvent. That function adds
 * each accepted event to the Collector under its routine address. Once the session has been
 * stopped, Rows maps the addresses to drivers, merges them and puts the worst first. The
 * KernelTrace calls that control a trace go through a copied Seam, and failures come back as a
 * report with Error set.
 */
#include "core/performance/dpc_tracer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

#include "core/base/ascii.h"
#include "core/base/rounding.h"
#include "core/platform/elevation.h"
#include "core/platform/threads.h"

namespace kz {

std::string ToString(const DriverLatency& r) {
    std::ostringstream out;
    out << "DriverLatency { Driver = " << r.Driver << ", DpcCount = " << r.DpcCount << ", DpcMaxUs = " << r.DpcMaxUs
        << ", DpcTotalMs = " << r.DpcTotalMs << ", IsrCount = " << r.IsrCount << ", IsrMaxUs = " << r.IsrMaxUs
        << ", IsrTotalMs = " << r.IsrTotalMs << ", WorstUs = " << r.WorstUs() << " }";
    return out.str();
}

// Looks only at the first driver, so it depends on the worst-first order that Rows produces. An
// error takes precedence over any figures. A worst time of 499.9 us is "good", 500 is "warn" and
// 1000 is "bad".
std::string DpcReport::Level() const {
    if (Error) return "unknown";
    if (Drivers.empty()) return "good";
    const double worst = Drivers.front().WorstUs();
    if (worst >= 1000) return "bad";
    if (worst >= 500) return "warn";
    return "good";
}

std::string ToString(const DpcReport& r) {
    std::ostringstream out;
    out << "DpcReport { Seconds = " << r.Seconds << ", Drivers = [";
    for (std::size_t i = 0; i < r.Drivers.size(); ++i) out << (i ? ", " : "") << ToString(r.Drivers[i]);
    out << "], Events = " << r.Events << ", Error = " << (r.Error ? *r.Error : "") << ", Level = " << r.Level() << " }";
    return out.str();
}

namespace DpcTracer {
namespace {

// The event opcodes OnEvent accepts: kIsr goes to the interrupt figures and the other three are
// added up together as DPCs.
constexpr std::uint8_t kThreadedDpc = 66;
constexpr std::uint8_t kIsr = 67;
constexpr std::uint8_t kDpc = 68;
constexpr std::uint8_t kTimerDpc = 69;
// One second. OnEvent discards longer durations as implausible.
constexpr double kLongestUs = 1'000'000;
// The Win32 code ERROR_ALREADY_EXISTS, returned when a session with this name is already running.
constexpr std::uint32_t kAlreadyExists = 183;

constexpr std::uint32_t kTracedGuid = 0x20000;
// Events go straight to a consumer instead of into a log file, in line with the zero log file
// offset in Properties.
constexpr std::uint32_t kRealTime = 0x100;
constexpr std::uint32_t kEnableDpcAndInterrupt = 0x20 | 0x40;

// Tied to the four steps per second in Trace; changing one without the other changes how long a
// run lasts.
constexpr auto kStep = std::chrono::milliseconds(250);
constexpr auto kConsumerWait = std::chrono::milliseconds(4000);

std::mutex g_seamLock;
Seam g_seam;  // guarded by g_seamLock; empty members mean the defaults
// One run at a time in the process.
std::mutex g_runLock;

// Copies the seam under the lock and fills the gaps outside it. A run works on its own copy, so
// replacing the seam during a run does not affect it.
Seam CurrentSeam() {
    Seam seam;
    {
        std::lock_guard lock(g_seamLock);
        seam = g_seam;
    }
    if (!seam.IsAdmin) seam.IsAdmin = &Elevation::IsAdmin;
    if (!seam.Stop) seam.Stop = &KernelTrace::Stop;
    if (!seam.Start) seam.Start = &KernelTrace::Start;
    if (!seam.Open) seam.Open = &KernelTrace::Open;
    if (!seam.Process) seam.Process = &KernelTrace::Process;
    if (!seam.Close) seam.Close = &KernelTrace::Close;
    if (!seam.CounterFrequency) seam.CounterFrequency = &KernelTrace::CounterFrequency;
    if (!seam.LoadedDrivers) seam.LoadedDrivers = &KernelTrace::LoadedDrivers;
    return seam;
}

// Writes little-endian whatever the host's byte order: 0x20000 becomes 00 00 02 00. The caller
// must leave four bytes from the offset on.
void Put32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Follows the memory layout of a Windows GUID: the first three fields little-endian, the last
// eight bytes in their given order, 16 bytes in all.
void PutGuid(std::vector<std::uint8_t>& block, std::size_t offset, const KernelTrace::Guid& guid) {
    Put32(block, offset, guid.Data1);
    block[offset + 4] = static_cast<std::uint8_t>(guid.Data2);
    block[offset + 5] = static_cast<std::uint8_t>(guid.Data2 >> 8);
    block[offset + 6] = static_cast<std::uint8_t>(guid.Data3);
    block[offset + 7] = static_cast<std::uint8_t>(guid.Data3 >> 8);
    std::copy(guid.Data4.begin(), guid.Data4.end(), block.begin() + static_cast<std::ptrdiff_t>(offset + 8));
}

// Starts at byte 7, the most significant, and assembles the value byte by byte, so the event data
// need not be aligned.
std::uint64_t Read64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void Raise(double& maximum, double value) {
    if (value > maximum) maximum = value;
}

DpcReport Failed(int seconds, std::string error) {
    DpcReport report;
    report.Seconds = seconds;
    report.Error = std::move(error);
    return report;
}

// What a run shares with its consumer thread. Owned by both, so that a
// consumer that outlives the run's wait never touches freed memory.
struct Shared {
    // The sink points at the collector inside this same object, so a Shared must stay where it was
    // created; a shared_ptr holds it for that reason.
    explicit Shared(std::int64_t frequency) : collector(frequency) { sink = {&OnEvent, &collector}; }
    Collector collector;
    KernelTrace::Sink sink;
    std::mutex doneLock;
    std::condition_variable doneSignal;
    // Guarded by doneLock.
    bool done = false;
};

// The started session, the opened trace and the consumer thread of one run:
// Finish stops the session, waits at most 4 s for the consumer and closes
// the trace, whichever way the run leaves.
class LiveTrace {
public:
    LiveTrace(const Seam& seam, std::shared_ptr<Shared> shared) : seam_(seam), shared_(std::move(shared)) {}
    ~LiveTrace() { Finish(); }
    LiveTrace(const LiveTrace&) = delete;
    LiveTrace& operator=(const LiveTrace&) = delete;

    void Started() { started_ = true; }
    void Opened(KernelTrace::Handle trace) { trace_ = trace; }

    void Consume() {
        // Everything the thread needs is captured by value, because a detached thread can outlive
        // this object and the seam it refers to. Opened must have been called first, since the
        // trace handle is read here.
        thread_ = std::thread([shared = shared_, process = seam_.Process, trace = *trace_] {
            Threads::NameCurrent(kThreadName);
            // An exception leaving a thread function would end the program. Swallowing it also
            // ensures that `done` is set, so Finish does not wait the full time for a thread that
            // has already failed.
            try {
                process(trace);
            } catch (...) {
            }
            std::lock_guard lock(shared->doneLock);
            shared->done = true;
            shared->doneSignal.notify_all();
        });
    }

    void StopSession() {
        if (!started_) return;
        // Cleared before the stop, so a later call from Finish or the destructor does nothing and
        // the session is stopped once.
        started_ = false;
        std::vector<std::uint8_t> properties = Properties(false);
        seam_.Stop(kLoggerName, properties);
    }

    // The order matters: stopping the session is what lets the blocking Process call come to an
    // end, and the trace is closed only after the wait, so a consumer that ends in time can finish
    // its remaining events. Trace calls this explicitly and the destructor calls it again; the
    // checks on started_, the thread and trace_ turn the second call into a no-op.
    void Finish() {
        StopSession();
        if (thread_.joinable()) {
            bool ended = false;
            {
                std::unique_lock lock(shared_->doneLock);
                // The predicate covers a consumer that finished before the wait began, whose
                // notification would otherwise be missed.
                ended = shared_->doneSignal.wait_for(lock, kConsumerWait, [&] { return shared_->done; });
            }
            if (ended)
                thread_.join();
            else
                thread_.detach();  // it keeps its share of the run alive
        }
        if (trace_) {
            seam_.Close(*trace_);
            trace_.reset();
        }
    }

private:
    // Only a reference: the Seam must outlive this object, as it does in Trace, where it is
    // declared first.
    const Seam& seam_;
    std::shared_ptr<Shared> shared_;
    bool started_ = false;
    std::optional<KernelTrace::Handle> trace_;
    std::thread thread_;
};

DpcReport Trace(int seconds, const std::function<void(double)>& progress, std::stop_token cancel) {
    const Seam seam = CurrentSeam();
    // Checked before anything touches a session, so a run without rights leaves existing traces
    // alone.
    if (!seam.IsAdmin()) return Failed(seconds, kNeedsAdmin);

    auto shared = std::make_shared<Shared>(seam.CounterFrequency());
    {
        // A session left running (by an earlier run or another tool) would
        // refuse the start.
        std::vector<std::uint8_t> stale = Properties(false);
        seam.Stop(kLoggerName, stale);
    }
    std::vector<std::uint8_t> properties = Properties(true);
    const std::uint32_t code = seam.Start(kLoggerName, properties);
    // The name is still taken although the stop came just before, so the logger is reported as
    // busy.
    if (code == kAlreadyExists) return Failed(seconds, kLoggerBusy);
    if (code != 0) return Failed(seconds, StartRefused(code));

    // Created only after a successful start, so a refused start does not stop a session this run
    // does not own. From here on its destructor cleans up on early returns and exceptions.
    LiveTrace live(seam, shared);
    live.Started();
    const std::optional<KernelTrace::Handle> trace = seam.Open(kLoggerName, &shared->sink);
    if (!trace) {
        live.StopSession();
        return Failed(seconds, kOpenFailed);
    }
    live.Opened(*trace);
    live.Consume();

    // 10 seconds give 40 steps. A negative or zero duration gives none, and the run goes straight
    // to stopping the session.
    const int steps = 4 * std::max(0, seconds);
    std::mutex waitLock;
    std::condition_variable_any waitSignal;
    for (int i = 0; i < steps; ++i) {
        if (cancel.stop_requested()) break;
        {
            std::unique_lock lock(waitLock);
            // The predicate stays false, so the wait ends when the step has passed or, through the
            // stop token, as soon as the run is cancelled.
            waitSignal.wait_for(lock, cancel, kStep, [] { return false; });
        }
        if (cancel.stop_requested()) break;
        if (progress) progress(static_cast<double>(i + 1) / steps);
    }
    // Comes before the collector is read, so that a consumer ending in time has delivered its last
    // events. If it is still running, the collector's own locks keep the reads below valid.
    live.Finish();

    DpcReport report;
    // The requested duration, not the elapsed one. A cancelled run also arrives here and reports
    // what it gathered until then, without an error.
    report.Seconds = seconds;
    // The driver list is fetched after tracing, so drivers loaded during the run can be matched
    // too.
    report.Drivers = Rows(shared->collector.Routines(), seam.LoadedDrivers());
    report.Events = shared->collector.Events();
    return report;
}

}  // namespace

std::string StartRefused(std::uint32_t code) {
    return "Windows no permitió iniciar el rastreo del núcleo (código " + std::to_string(code) + ").";
}

DpcReport Run(int seconds, const std::function<void(double)>& progress, std::stop_token cancel) {
    // Does not wait: a second caller gets the "run active" error at once. The lock is held until
    // the report is ready.
    std::unique_lock running(g_runLock, std::try_to_lock);
    if (!running.owns_lock()) return Failed(seconds, kRunActive);
    // Also catches what the progress callback throws. By then the unwinding has already stopped
    // the session through LiveTrace.
    try {
        return Trace(seconds, progress, std::move(cancel));
    } catch (...) {
        return Failed(seconds, kRunFailed);
    }
}

// The first match wins, so order matters where prefixes overlap. "rt640x64.sys" is taken by the
// Realtek network rule, while "rtkvhd64.sys" has no "640" and falls through to the audio rule. A
// name that matches nothing gives an empty text.
std::string Describe(std::string_view fileName) {
    const std::string name = Ascii::Lower(fileName);
    const auto begins = [&](std::initializer_list<std::string_view> prefixes) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
    };
    const auto is = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (begins({"nvlddmkm"})) return "Controlador gráfico NVIDIA";
    if (begins({"amdkmdag", "atikmdag"})) return "Controlador gráfico AMD";
    if (begins({"igdkmd"})) return "Controlador gráfico Intel";
    if (is({"dxgkrnl.sys"})) return "Núcleo de gráficos de Windows (DirectX)";
    if (is({"ndis.sys"})) return "Pila de red de Windows (normalmente la tarjeta de red debajo)";
    if (is({"tcpip.sys"})) return "Red TCP/IP de Windows";
    if (begins({"rt"}) && name.ends_with(".sys") && name.find("640") != std::string::npos)
        return "Tarjeta de red Realtek";
    if (begins({"netwtw", "netwbw"})) return "Wi-Fi Intel";
    if (begins({"rtwlan", "rtl8"})) return "Wi-Fi Realtek";
    if (begins({"athw", "qcwlan"})) return "Wi-Fi Qualcomm Atheros";
    if (is({"storport.sys"})) return "Almacenamiento (SSD/HDD)";
    if (is({"stornvme.sys"})) return "Controlador NVMe de Windows";
    if (is({"storahci.sys"})) return "Controlador SATA AHCI";
    if (begins({"usbxhci", "ucx01000", "usbport", "usbhub"})) return "USB";
    if (is({"hdaudbus.sys", "portcls.sys"})) return "Audio de Windows";
    if (begins({"rtkvhd", "rtkhdaud"})) return "Audio Realtek";
    if (is({"acpi.sys"})) return "ACPI (energía y placa base)";
    if (is({"amdppm.sys", "intelppm.sys"})) return "Gestión de energía del procesador";
    if (is({"hidusb.sys", "kbdhid.sys", "mouhid.sys", "hidclass.sys"})) return "Ratón, teclado o mando";
    if (is({"ntoskrnl.exe"})) return "Núcleo de Windows (temporizadores del sistema)";
    if (is({"wdf01000.sys"})) return "Marco de controladores de Windows (el driver real va encima)";
    return "";
}

// Builds the properties block for the trace calls. Stopping a session needs only the header and
// name offset, so the buffer settings are left at zero there.
std::vector<std::uint8_t> Properties(bool withBuffers) {
    namespace L = KernelTrace::Layout;
    std::vector<std::uint8_t> block(kPropertiesSize, 0);
    Put32(block, L::kWnodeBufferSize, static_cast<std::uint32_t>(kPropertiesSize));
    PutGuid(block, L::kWnodeGuid, KernelTrace::kSystemTraceControl);
    Put32(block, L::kWnodeClientContext, 1);  // timestamps from the performance counter
    Put32(block, L::kWnodeFlags, kTracedGuid);
    // The session name has its place directly behind the fixed record, inside the same block.
    Put32(block, L::kLoggerNameOffset, static_cast<std::uint32_t>(L::kRecordSize));
    Put32(block, L::kLogFileNameOffset, 0);
    if (withBuffers) {
        // Asks for 16 to 64 buffers of 64 KB, that is 1 to 4 MiB. The one-second flush hands over
        // partly filled buffers, so a quiet system still delivers its events.
        Put32(block, L::kBufferSize, 64);  // KB
        Put32(block, L::kMinimumBuffers, 16);
        Put32(block, L::kMaximumBuffers, 64);
        Put32(block, L::kLogFileMode, kRealTime);
        Put32(block, L::kFlushTimer, 1);  // s
        Put32(block, L::kEnableFlags, kEnableDpcAndInterrupt);
    }
    return block;
}

// Microseconds per counter tick: a 10 MHz counter gives 0.1. A frequency of zero or less gives 0,
// so events are still counted but with no duration.
Collector::Collector(std::int64_t counterFrequency)
    : usPerTick_(counterFrequency > 0 ? 1'000'000.0 / static_cast<double>(counterFrequency) : 0.0) {}

std::int64_t Collector::Events() const {
    return events_.load();
}

// The caller uses the reference after mapLock_ is released, so the map must keep its entries in
// place when others are added, and entries must not be erased during a run.
Acc& Collector::Routine(std::uint64_t address) {
    std::lock_guard lock(mapLock_);
    return routines_.try_emplace(address).first->second;
}

std::vector<std::pair<std::uint64_t, Figures>> Collector::Routines() const {
    std::vector<std::pair<std::uint64_t, Figures>> out;
    {
        std::lock_guard lock(mapLock_);
        out.reserve(routines_.size());
        for (auto& [address, acc] : routines_) {
            // Taken inside mapLock_, whereas OnEvent holds the two locks one after the other. Code
            // that needs both must keep this order to avoid a deadlock.
            std::lock_guard accLock(acc.Lock);
            out.emplace_back(address, Figures{acc.DpcCount, acc.IsrCount, acc.DpcMaxUs, acc.IsrMaxUs, acc.DpcTotalUs,
                                              acc.IsrTotalUs});
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Runs on the consumer thread for every event of the session, so it filters cheaply before it
// takes a lock.
void OnEvent(const KernelTrace::Event& event, void* context) {
    auto* collector = static_cast<Collector*>(context);
    if (!collector || !(event.Provider == KernelTrace::kPerfInfo)) return;
    const std::uint8_t opcode = event.Opcode;
    if (opcode != kThreadedDpc && opcode != kIsr && opcode != kDpc && opcode != kTimerDpc) return;
    // The payload must hold two 64-bit values: the start time of the routine, then its address.
    if (!event.UserData || event.UserDataLength < 16) return;
    const auto start = static_cast<std::int64_t>(Read64(event.UserData));
    const std::uint64_t routine = Read64(event.UserData + 8);
    // The event is stamped when the routine ends. With a 10 MHz counter, a start of 1000 and a
    // stamp of 6230 are 5230 ticks, or 523 us.
    const double us = static_cast<double>(event.Timestamp - start) * collector->usPerTick_;
    if (!(us >= 0 && us <= kLongestUs)) return;

    // Counted after the filters, so the total covers only events that also enter the figures.
    // Relaxed order is enough for a plain counter.
    collector->events_.fetch_add(1, std::memory_order_relaxed);
    Acc& acc = collector->Routine(routine);
    std::lock_guard lock(acc.Lock);
    if (opcode == kIsr) {
        ++acc.IsrCount;
        acc.IsrTotalUs += us;
        Raise(acc.IsrMaxUs, us);
    } else {
        ++acc.DpcCount;
        acc.DpcTotalUs += us;
        Raise(acc.DpcMaxUs, us);
    }
}

// The drivers must be sorted by load address. With drivers at 0x1000 and 0x5000, address 0x4FFF
// belongs to the first and 0x5000 to the second, while 0x0FFF lies below both and is unknown.
std::string Owner(const std::vector<KernelTrace::Driver>& drivers, std::uint64_t address) {
    // The first driver that starts above the address; the one before it owns it.
    const auto above =
        std::upper_bound(drivers.begin(), drivers.end(), address,
                         [](std::uint64_t a, const KernelTrace::Driver& d) { return a < d.LoadAddress; });
    if (above == drivers.begin()) return kUnknownDriver;
    return std::prev(above)->Name;
}

std::vector<DriverLatency> Rows(const std::vector<std::pair<std::uint64_t, Figures>>& routines,
                                const std::vector<KernelTrace::Driver>& drivers) {
    std::vector<KernelTrace::Driver> byAddress = drivers;
    std::stable_sort(
        byAddress.begin(), byAddress.end(),
        [](const KernelTrace::Driver& a, const KernelTrace::Driver& b) { return a.LoadAddress < b.LoadAddress; });
    std::vector<std::pair<std::uint64_t, Figures>> ordered = routines;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Keeps drivers in order of their lowest routine address and with the spelling seen first;
    // names that differ only in case share one group.
    std::vector<std::pair<std::string, Figures>> groups;
    std::unordered_map<std::string, std::size_t> byName;  // lower-case name -> index in groups
    for (const auto& [address, f] : ordered) {
        std::string name = Owner(byAddress, address);
        // The current size is the index a new group will get, so this must run before the group is
        // added. The lower-case key is also made before the name is moved away.
        const auto [it, added] = byName.try_emplace(Ascii::Lower(name), groups.size());
        if (added) groups.emplace_back(std::move(name), Figures{});
        // Taken after the possible emplace_back, which can move the groups and would leave an
        // earlier reference dangling.
        Figures& g = groups[it->second].second;
        g.DpcCount += f.DpcCount;
        g.IsrCount += f.IsrCount;
        g.DpcTotalUs += f.DpcTotalUs;
        g.IsrTotalUs += f.IsrTotalUs;
        Raise(g.DpcMaxUs, f.DpcMaxUs);
        Raise(g.IsrMaxUs, f.IsrMaxUs);
    }

    std::vector<DriverLatency> rows;
    rows.reserve(groups.size());
    for (const auto& [name, g] : groups) {
        DriverLatency row;
        row.Driver = name;
        row.DpcCount = g.DpcCount;
        row.DpcMaxUs = RoundHalfEven(g.DpcMaxUs, 1);
        // Rounded only after the routines are merged, so rounding errors do not add up. A total of
        // 12,345.6 us becomes 12.35 ms.
        row.DpcTotalMs = RoundHalfEven(g.DpcTotalUs / 1000, 2);
        row.IsrCount = g.IsrCount;
        row.IsrMaxUs = RoundHalfEven(g.IsrMaxUs, 1);
        row.IsrTotalMs = RoundHalfEven(g.IsrTotalUs / 1000, 2);
        rows.push_back(std::move(row));
    }
    // The stable sort leaves drivers with the same worst time in address order, so equal input
    // gives the same rows.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DriverLatency& a, const DriverLatency& b) { return a.WorstUs() > b.WorstUs(); });
    return rows;
}

// Returns the previous seam so that a test can put it back afterwards.
Seam SetSeamForTests(Seam seam) {
    std::lock_guard lock(g_seamLock);
    return std::exchange(g_seam, std::move(seam));
}

}  // namespace DpcTracer
}  // namespace kz
