#pragma once
// The Linux build's performance counters: what the host really measures is
// read from /proc and /sys and served under the Windows counter names the
// program uses; the counters Linux has no equivalent for (GPU engines, DPC
// and interrupt figures) and those of the machine's own hardware (thermal
// zones) come from the simulated machine. Only the Linux
// build compiles the implementation (pdh_host_posix.cpp).
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"

namespace kz::detail {

using PdhHostClock = std::function<std::chrono::steady_clock::time_point()>;

struct PdhHostOptions {
    std::filesystem::path root = "/";  // the folder holding proc/ and sys/
    PdhHostClock clock;                // the steady clock when empty
    bool simulated = true;             // serve the simulated machine's counters
};

// Every query opened from now on reads these files with this clock (tests);
// none goes back to the real host.
void SetPdhHostOptions(std::optional<PdhHostOptions> options);
PdhHostOptions CurrentPdhHostOptions();

// How a counter's value comes from two raw samples.
enum class HostFormula {
    Instant,    // a of the last sample
    PerSecond,  // (a2 - a1) / seconds between the samples
    Fraction,   // 100 * (a2 - a1) / (b2 - b1)
};

enum class HostSource { Cpu, CpuFreq, Memory, Disk, Network, Simulated };

struct HostCounter {
    HostSource source;
    std::string key;  // "object\counter", lower case
    HostFormula formula;
    bool percentage;  // capped at 100 unless read uncapped
    bool instanced;   // the object has instances
};

struct HostRaw {
    double a = 0;
    double b = 0;
};
// A counter's instances in the machine's order ("" for an object without
// instances).
using HostInstances = std::vector<std::pair<std::string, HostRaw>>;
// One reading of some sources: counter key -> instances.
using HostValues = std::map<std::string, HostInstances>;

class PdhHostReader {
public:
    explicit PdhHostReader(PdhHostOptions options);

    // The counter when this machine has it (names compared without case).
    std::optional<HostCounter> Find(std::string_view object, std::string_view counter) const;

    // Reads every counter of one source.
    HostValues Read(HostSource source) const;

    std::chrono::steady_clock::time_point Now() const;

private:
    HostValues ReadCpu() const;
    HostValues ReadCpuFreq() const;
    HostValues ReadMemory() const;
    HostValues ReadDisk() const;
    HostValues ReadNetwork() const;
    HostValues ReadSimulated() const;
    std::filesystem::path Path(std::string_view relative) const;

    PdhHostOptions options_;
};

// The simulated machine's counters, read from its "counters" member:
// object -> counter -> instance -> value.
HostValues SimulatedCounterValues(const JsonValue& machine);

}  // namespace kz::detail
