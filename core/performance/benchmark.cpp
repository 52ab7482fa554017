/*
 * Runs the machine's measurements one after another, turns byte counts and elapsed times into
 * rounded rates, and keeps the results in a JSON history. RunAll calls the phases it was given,
 * collects their figures in a BenchResult and hands it to Save, which rereads the history under a
 * cross-process lock before rewriting it. The two hashing phases share one random buffer that must
 * exist before their clocks start. A failed disk phase or a failed save ends the run without a
 * result. Compare works on two finished results and touches no file.
 */
#include "core/performance/benchmark.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/base/rounding.h"
#include "core/performance/scratch_file.h"
#include "core/performance/sleep_test.h"
#include "core/platform/clock.h"
#include "core/platform/cross_process_lock.h"
#include "core/platform/gcrypt_setup.h"
#include "core/platform/pdh.h"
#include "core/platform/processors.h"
#include "core/platform/sha256.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"

namespace kz {

// The keys must match the ones From reads, and the numeric ones also match those Compare returns.
// Renaming one makes older history entries read back as 0 or empty.
JsonValue BenchResult::ToJson() const {
    JsonValue o = JsonValue::object();
    o["created"] = Created;
    o["cpu_single_mb_s"] = CpuSingleMbs;
    o["cpu_multi_mb_s"] = CpuMultiMbs;
    o["memory_gb_s"] = MemoryGbs;
    o["disk_write_mb_s"] = DiskWriteMbs;
    o["disk_read_mb_s"] = DiskReadMbs;
    o["timer_latency_us"] = TimerLatencyUs;
    o["label"] = Label;
    // Set up front so that a result without notes is still written with an empty array.
    o["notes"] = JsonValue::array();
    for (const std::string& n : Notes) o["notes"].push_back(n);
    return o;
}

BenchResult BenchResult::From(const JsonValue& node) {
    BenchResult r;
    r.Created = Json::Str(node, "created");
    r.CpuSingleMbs = Json::Num(node, "cpu_single_mb_s", 0);
    r.CpuMultiMbs = Json::Num(node, "cpu_multi_mb_s", 0);
    r.MemoryGbs = Json::Num(node, "memory_gb_s", 0);
    r.DiskWriteMbs = Json::Num(node, "disk_write_mb_s", 0);
    r.DiskReadMbs = Json::Num(node, "disk_read_mb_s", 0);
    r.TimerLatencyUs = Json::Num(node, "timer_latency_us", 0);
    r.Label = Json::Str(node, "label");
    if (node.is_object()) {
        const auto notes = node.find("notes");
        // An entry that is not text becomes an empty string instead of being dropped, so the
        // number and order of notes survive loading.
        if (notes != node.end() && notes->is_array())
            for (const JsonValue& n : *notes) r.Notes.push_back(n.is_string() ? n.get<std::string>() : "");
    }
    return r;
}

namespace Benchmark {
namespace {

using Steady = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::size_t kRandomBytes = 1024 * 1024;

double SecondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// libgcrypt has to be initialised before its first use, hence the call ahead of gcry_randomize.
// Random bytes do not compress, so a compressing drive or file system gains nothing from them.
std::vector<std::uint8_t> RandomBytes(std::size_t n) {
    detail::EnsureGcrypt();
    std::vector<std::uint8_t> bytes(n);
    gcry_randomize(bytes.data(), bytes.size(), GCRY_STRONG_RANDOM);
    return bytes;
}

// Made once, read by every hashing thread.
const std::vector<std::uint8_t>& RandomBuffer() {
    // C++ initialises this static once even when threads arrive together; the others wait. That
    // cost would distort a measurement, so CpuSingle and CpuMulti call this function before they
    // start their clocks.
    static const std::vector<std::uint8_t> buffer = RandomBytes(kRandomBytes);
    return buffer;
}

// MiB per second, or 0 when no time passed, which avoids a division by zero. For example,
// 104,857,600 bytes in 2 s are 100 MiB / 2 = 50.
double Rate(double bytes, double seconds) {
    return seconds > 0 ? bytes / kMiB / seconds : 0;
}

}  // namespace

// The clock is read only between batches of eight 1 MiB updates, so the call runs slightly past
// its deadline and returns a multiple of 8 MiB. Callers therefore divide by the time they measured
// themselves, not by `seconds`. A duration of zero or less returns 0.
std::uint64_t HashFor(double seconds) {
    const std::vector<std::uint8_t>& buffer = RandomBuffer();
    const auto deadline =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    Sha256 hasher;
    std::uint64_t hashed = 0;
    while (Steady::now() < deadline) {
        for (int i = 0; i < 8; ++i) hasher.Update(buffer.data(), buffer.size());
        hashed += 8 * kRandomBytes;
    }
    return hashed;
}

double CpuSingle(double seconds) {
    RandomBuffer();
    const auto start = Steady::now();
    const std::uint64_t hashed = HashFor(seconds);
    // Uses the real elapsed time: 6144 MiB hashed in 3.01 s give 2041.2, even though 3 s were
    // asked for.
    return RoundHalfEven(Rate(static_cast<double>(hashed), SecondsSince(start)), 1);
}

double CpuMulti(double seconds) {
    RandomBuffer();
    const int n = Processors::LogicalCount();
    // One slot per thread: each thread writes only its own, and the sum is taken after the joins,
    // so no lock is needed.
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(n), 0);
    // The clock covers starting the threads and waiting for the last one, while each thread counts
    // its own deadline from the moment it begins. The rate is thus total bytes over the whole
    // span.
    const auto start = Steady::now();
    std::vector<std::thread> threads;
    threads.reserve(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i)
        threads.emplace_back([&counts, i, seconds] { counts[i] = HashFor(seconds); });
    for (std::thread& t : threads) t.join();
    const double elapsed = SecondsSince(start);
    double sum = 0;
    for (std::uint64_t c : counts) sum += static_cast<double>(c);
    return RoundHalfEven(Rate(sum, elapsed), 1);
}

double MemoryBandwidth(int mib, int repetitions) {
    if (mib <= 0) return 0;
    const std::size_t size = static_cast<std::size_t>(mib) * 1024 * 1024;
    // Filling both vectors touches their pages before the first timed copy, which keeps first-use
    // page faults out of the result.
    std::vector<std::uint8_t> source(size, 1);
    std::vector<std::uint8_t> destination(size);
    double best = 0;
    // Reading a copied byte into a volatile keeps the compiler from dropping a memcpy whose output
    // would otherwise go unused.
    volatile std::uint8_t sink = 0;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Steady::now();
        std::memcpy(destination.data(), source.data(), size);
        const double elapsed = SecondsSince(start);
        // The index walks back from the last byte, and the modulo keeps it in range even with more
        // repetitions than bytes.
        sink = sink + destination[size - 1 - static_cast<std::size_t>(i) % size];
        // The fastest pass wins, so one slowed by other work does not lower the figure. 256 MiB
        // copied in 0.02 s count as 0.25 / 0.02 = 12.5.
        if (elapsed > 0) best = std::max(best, (mib / 1024.0) / elapsed);
    }
    return RoundHalfEven(best, 2);
}

DiskSpeedResult DiskSpeed(int mib, const BlockWriter& writer, const std::filesystem::path& scratch) {
    DiskSpeedResult result;
    std::filesystem::path path = scratch;
    if (path.empty()) path = ScratchFile::DefaultPath(&result.Error);
    if (path.empty()) return result;

    // Declared before both ScratchFile objects, so on an early return or an exception they are
    // destroyed first and the removal comes last. It refers to the local path, which outlives it.
    struct RemoveAtEnd {
        const std::filesystem::path& path;
        ~RemoveAtEnd() { ScratchFile::Remove(path); }
    } removeAtEnd{path};

    const std::vector<std::uint8_t> block = RandomBytes(kBlockBytes);
    // Only whole blocks are written: 10 MiB become 2 blocks, and less than 4 MiB becomes none,
    // which still ends as Ok with a write rate of 0.
    const int blocks = mib > 0 ? mib / 4 : 0;
    double written = 0;
    auto start = Steady::now();
    {
        ScratchFile file;
        if (!file.CreateForWrite(path, &result.Error)) return result;
        for (int i = 0; i < blocks; ++i) {
            const bool ok =
                writer ? writer(block, &result.Error) : file.Write(block.data(), block.size(), &result.Error);
            if (!ok) {
                // A writer may fail without giving a reason; this text makes sure the caller has
                // one to log and show.
                if (result.Error.empty()) result.Error = "No se pudo escribir el archivo de prueba de disco.";
                return result;
            }
            written += static_cast<double>(block.size());
        }
        // Flushed inside the timed section, so the time needed to push out buffered data counts
        // towards the write rate.
        if (!file.Flush(&result.Error)) return result;
        file.Close();
    }
    const double writeSeconds = SecondsSince(start);

    std::vector<std::uint8_t> buffer(kBlockBytes);
    double read = 0;
    start = Steady::now();
    {
        ScratchFile file;
        if (!file.OpenForRead(path, &result.Error)) return result;
        for (;;) {
            // A negative count is an error and 0 is the end of the file. Short reads are fine
            // because the bytes returned are what gets added up.
            const long long n = file.Read(buffer.data(), buffer.size(), &result.Error);
            if (n < 0) return result;
            if (n == 0) break;
            read += static_cast<double>(n);
        }
        file.Close();
    }
    const double readSeconds = SecondsSince(start);

    result.Ok = true;
    // The helpers share this string, so text left behind by a step that still succeeded is dropped
    // here.
    result.Error.clear();
    result.WriteMbs = RoundHalfEven(Rate(written, writeSeconds), 1);
    result.ReadMbs = RoundHalfEven(Rate(read, readSeconds), 1);
    return result;
}

Phases MachinePhases() {
    Phases p;
    p.cpuSingle = [] { return CpuSingle(3); };
    p.cpuMulti = [] { return CpuMulti(3); };
    p.memory = [] { return MemoryBandwidth(256, 6); };
    p.disk = [] { return DiskSpeed(512); };
    p.timerDeltaAvgMs = [] { return SleepTest::Measure(200, 1, true).DeltaAvgMs; };
    p.backgroundLoad = []() -> std::optional<double> {
        // PDH works this percentage out between two samples, which is why the query waits 500 ms
        // before collecting.
        const std::string path = "\\Processor(_Total)\\% Processor Time";
        Pdh query({path});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Pdh::PdhCollectQueryData(query.Query());
        const PdhReading reading = query.Value(path, true);
        query.Dispose();
        if (!reading.ok) return std::nullopt;
        return reading.value;
    };
    return p;
}

RunOutcome RunAll(const std::string& label, const Progress& progress, const Phases& phases) {
    auto report = [&](const char* step, double fraction) {
        if (progress) progress(step, fraction);
    };
    BenchResult r;
    r.Created = Clock::FormatLocal(Clock::Now(), "yyyy-MM-dd'T'HH:mm:ss");
    r.Label = label;
    // Each step is reported before its phase starts, so the text names what is running. The
    // fractions are fixed marks, not measured progress.
    report("CPU (1 hilo)", 0);
    r.CpuSingleMbs = phases.cpuSingle();
    report("CPU (todos los hilos)", 0.2);
    r.CpuMultiMbs = phases.cpuMulti();
    report("Memoria", 0.4);
    r.MemoryGbs = phases.memory();
    report("Disco", 0.6);
    const DiskSpeedResult disk = phases.disk();
    // The disk phase is the only one that can report failure; the figures measured before it are
    // discarded with the run.
    if (!disk.Ok) {
        Log::Write("Prueba rápida: la fase de disco falló: " + disk.Error);
        return {std::nullopt, disk.Error};
    }
    r.DiskWriteMbs = disk.WriteMbs;
    r.DiskReadMbs = disk.ReadMbs;
    r.Notes.push_back(kCacheNote);
    report("Latencia del temporizador", 0.85);
    // The phase gives milliseconds and the result holds whole microseconds: 0.532 ms is stored as
    // 532.
    r.TimerLatencyUs = RoundHalfEven(phases.timerDeltaAvgMs() * 1000, 0);
    // Sent before the load is sampled and the result is saved, so a fraction of 1 does not mean
    // that the run succeeded.
    report("Listo", 1);
    // Sampled after the timed phases, so their own work is not counted. An unreadable load or one
    // of exactly 30 adds no note.
    if (const std::optional<double> load = phases.backgroundLoad(); load && *load > 30)
        r.Notes.push_back("Había " + std::to_string(std::llround(*load)) +
                          " % de uso de CPU de otros programas: el resultado puede ser menor.");
    if (!Save(r)) return {std::nullopt, "No se pudo guardar el resultado de la prueba rápida."};
    return {r, ""};
}

std::filesystem::path HistoryPath() {
    static const std::filesystem::path path = Paths::DataDir() / "benchmarks.json";
    return path;
}

namespace {

// A document that is not an array counts as an empty history. Entries that are not objects are
// skipped, so the next Save drops them from the file.
std::vector<BenchResult> LoadFrom(const std::filesystem::path& path) {
    std::vector<BenchResult> out;
    const JsonValue doc = JsonFile::Load(path);
    if (!doc.is_array()) return out;
    for (const JsonValue& item : doc)
        if (item.is_object()) out.push_back(BenchResult::From(item));
    return out;
}

}  // namespace

std::vector<BenchResult> Load() {
    return LoadFrom(HistoryPath());
}

bool Save(const BenchResult& result) {
    const std::filesystem::path path = HistoryPath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Held from the reload to the write. Without it, two processes could start from the same old
    // list and the later write would lose the other's entry.
    CrossProcessLock lock(JsonFile::LockPath(path));
    if (!lock.Acquire(std::chrono::seconds(15))) {
        Log::Write("No se pudo guardar la prueba rápida: " + JsonFile::LockFailureText(lock.LastFailure()));
        return false;
    }
    std::vector<BenchResult> history = LoadFrom(path);
    JsonValue doc = JsonValue::array();
    // Leaves room for the new entry: 50 stored results give from = 1, keeping 49, and 53 give 4,
    // again keeping 49. With fewer than 50 nothing is dropped, and the unsigned subtraction cannot
    // wrap.
    const std::size_t from = history.size() >= kKept ? history.size() - (kKept - 1) : 0;
    for (std::size_t i = from; i < history.size(); ++i) doc.push_back(history[i].ToJson());
    doc.push_back(result.ToJson());
    return JsonFile::SaveHoldingLock(path, doc, JsonFile::Indented);
}

std::map<std::string, double> Compare(const BenchResult& a, const BenchResult& b) {
    std::map<std::string, double> out;
    const struct {
        const char* key;
        double first, second;
        bool higherIsBetter;
    } metrics[] = {
        {"cpu_single_mb_s", a.CpuSingleMbs, b.CpuSingleMbs, true},
        {"cpu_multi_mb_s", a.CpuMultiMbs, b.CpuMultiMbs, true},
        {"memory_gb_s", a.MemoryGbs, b.MemoryGbs, true},
        {"disk_write_mb_s", a.DiskWriteMbs, b.DiskWriteMbs, true},
        {"disk_read_mb_s", a.DiskReadMbs, b.DiskReadMbs, true},
        {"timer_latency_us", a.TimerLatencyUs, b.TimerLatencyUs, false},
    };
    for (const auto& m : metrics) {
        if (!(m.first > 0)) continue;
        // Swapping the operands for timer latency keeps positive meaning better: 500 to 400 us
        // gives +20, while a rate falling from 1000 to 900 gives -10.
        const double change = (m.higherIsBetter ? m.second - m.first : m.first - m.second) / m.first * 100;
        out[m.key] = RoundHalfEven(change, 1);
    }
    return out;
}

}  // namespace Benchmark
}  // namespace kz
