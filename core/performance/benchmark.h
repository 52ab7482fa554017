#pragma once
// The quick benchmark: processor hashing on one and on all threads, memory
// copy bandwidth, sequential disk speed and timer latency, so that the same
// PC can be compared before and after optimising it. Results go to
// "benchmarks.json" (newest 50).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace kz {

struct BenchResult {
    std::string Created;  // local time, "yyyy-MM-ddTHH:mm:ss"
    double CpuSingleMbs = 0;
    double CpuMultiMbs = 0;
    double MemoryGbs = 0;
    double DiskWriteMbs = 0;
    double DiskReadMbs = 0;
    double TimerLatencyUs = 0;
    std::string Label;
    std::vector<std::string> Notes;
    bool operator==(const BenchResult&) const = default;

    JsonValue ToJson() const;
    // Tolerant: missing texts are empty, missing numbers 0, notes only from an array.
    static BenchResult From(const JsonValue& node);
};

namespace Benchmark {

inline constexpr std::size_t kKept = 50;
inline constexpr std::size_t kBlockBytes = 4 * 1024 * 1024;
inline constexpr const char* kCacheNote = "La lectura de disco puede incluir la caché de Windows.";

struct DiskSpeedResult {
    bool Ok = false;
    double WriteMbs = 0;
    double ReadMbs = 0;
    std::string Error;  // Spanish, when not Ok
};

// Writes one block to the open scratch file; tests count blocks through it.
using BlockWriter = std::function<bool(std::span<const std::uint8_t> block, std::string* error)>;

double CpuSingle(double seconds);
double CpuMulti(double seconds);
// Best copy rate in GiB/s over the repetitions, two decimals.
double MemoryBandwidth(int mib, int repetitions);
// Sequential write-through then read of `mib` MiB in 4 MiB blocks. The rates
// come from the bytes that really moved (0 when none did). The scratch file
// is removed in every case. `writer` replaces the block write when given.
DiskSpeedResult DiskSpeed(int mib, const BlockWriter& writer = {}, const std::filesystem::path& scratch = {});
// Bytes of SHA-256 input hashed in that time.
std::uint64_t HashFor(double seconds);

// The phases a run goes through; tests hand in their own.
struct Phases {
    std::function<double()> cpuSingle;
    std::function<double()> cpuMulti;
    std::function<double()> memory;
    std::function<DiskSpeedResult()> disk;
    std::function<double()> timerDeltaAvgMs;
    std::function<std::optional<double>()> backgroundLoad;  // % of processor time, none when unreadable
};
Phases MachinePhases();

struct RunOutcome {
    std::optional<BenchResult> Result;  // none when a phase failed
    std::string Error;
};

using Progress = std::function<void(const std::string& step, double fraction)>;

// Every phase in order, the notes, then the result saved. A failing phase
// ends the run with its error and nothing is saved.
RunOutcome RunAll(const std::string& label, const Progress& progress, const Phases& phases = MachinePhases());

std::filesystem::path HistoryPath();
std::vector<BenchResult> Load();
// Appends under the file's cross-process lock, keeping the newest 50.
bool Save(const BenchResult& result);
// Percentage change per JSON key, positive when b is better; a key whose
// first value is not above 0 is left out.
std::map<std::string, double> Compare(const BenchResult& a, const BenchResult& b);

}  // namespace Benchmark
}  // namespace kz
