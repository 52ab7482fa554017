#pragma once
// The live sampler: the machine's current load from one open counter query,
// the memory status, the processor's base clock and, on NVIDIA machines, the
// vendor's command-line tool. One caller at a time; never throws.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/analysis/live_sample.h"
#include "core/base/command_result.h"
#include "core/platform/clock.h"
#include "core/platform/memory.h"

namespace kz {

class Pdh;

// What nvidia-smi said: utilisation %, temperature °C, memory used MiB.
struct NvidiaReading {
    std::optional<double> Utilization;
    std::optional<double> Temperature;
    std::optional<double> MemoryUsedMb;
    bool operator==(const NvidiaReading&) const = default;
};

// The hottest plausible thermal zone.
struct ThermalReading {
    std::optional<double> Celsius;
    std::string Zone;
    bool operator==(const ThermalReading&) const = default;
};

// One collection of the eight counters, as the query gave them.
struct CounterReadings {
    std::map<std::string, double> ProcessorTime;              // counter 1, every instance, uncapped
    std::optional<double> Performance;                        // counter 2, uncapped; none when not read
    std::optional<std::map<std::string, double>> GpuEngines;  // counter 3; none when not in the query
    double DiskReadBytes = 0;                                 // counters 4 and 5; 0 when not read
    double DiskWriteBytes = 0;
    std::map<std::string, double> Received;  // counters 6 and 7, per interface
    std::map<std::string, double> Sent;
    std::map<std::string, double> Thermal;  // counter 8, tenths of kelvin
};

class LiveSampler {
public:
    // The counter paths (English names), in this order.
    static constexpr std::array<std::string_view, 8> kCounterPaths = {
        "\\Processor(*)\\% Processor Time",
        "\\Processor Information(_Total)\\% Processor Performance",
        "\\GPU Engine(*engtype_3D)\\Utilization Percentage",
        "\\PhysicalDisk(_Total)\\Disk Read Bytes/sec",
        "\\PhysicalDisk(_Total)\\Disk Write Bytes/sec",
        "\\Network Interface(*)\\Bytes Received/sec",
        "\\Network Interface(*)\\Bytes Sent/sec",
        "\\Thermal Zone Information(*)\\High Precision Temperature",
    };
    // Where nvidia-smi.exe is looked for, first found wins.
    static constexpr std::array<std::string_view, 2> kNvidiaSmiFolders = {
        "C:\\Windows\\System32",
        "C:\\Program Files\\NVIDIA Corporation\\NVSMI",
    };
    static constexpr std::string_view kNvidiaSmiArguments =
        "--query-gpu=utilization.gpu,temperature.gpu,memory.used --format=csv,noheader,nounits";
    static constexpr int kNvidiaSmiTimeoutSeconds = 3;
    // nvidia-smi starts a process: at most one run in this many seconds.
    static constexpr double kNvidiaSmiIntervalSeconds = 3;

    // The machine's own sources; tests replace the nvidia-smi ones.
    struct Sources {
        std::function<bool(std::string_view windowsPath)> fileExists;
        std::function<CommandResult(std::string_view program, std::string_view arguments, int timeoutSeconds)>
            runProgram;
        std::function<Memory::Info()> memory;
    };
    static Sources MachineSources();

    // Opens the query (paths the machine lacks are dropped), reads the base
    // clock and looks for nvidia-smi.
    LiveSampler();
    explicit LiveSampler(Sources sources);
    ~LiveSampler();
    LiveSampler(const LiveSampler&) = delete;
    LiveSampler& operator=(const LiveSampler&) = delete;

    // One reading; rates cover the time since the previous call (or since
    // construction). Not re-entrant.
    LiveSample Sample();

    // Closes the counter query; later samples read every counter as missing.
    void Dispose();

    // Whether the query holds this path (the machine has the counter).
    bool HasCounter(std::string_view path) const;
    std::uint32_t BaseMhz() const { return baseMhz_; }
    const std::optional<std::string>& NvidiaSmiPath() const { return nvidiaSmi_; }

    // The sample of one collection: the pure part of Sample.
    static LiveSample Compose(const CounterReadings& counters, const Memory::Info& memory, std::uint32_t baseMhz,
                              const std::optional<NvidiaReading>& nvidia, double unixNow);
    // Counter 8's instances (tenths of kelvin) to the hottest zone strictly
    // between -20 and 130 °C; the first of equal readings is kept.
    static ThermalReading ParseThermal(const std::map<std::string, double>& instances);
    // One line of nvidia-smi's CSV output; a part that does not parse is none.
    static NvidiaReading ParseNvidiaSmi(std::string_view line);
    // Runs nvidia-smi and reads the first non-empty line; nothing printed, a
    // failure or a time-out gives three nones.
    NvidiaReading NvidiaSample() const;

    // The base clock from the registry ("~MHz" of the first processor); 0
    // when missing or not a DWORD.
    static std::uint32_t ReadBaseMhz();

private:
    CounterReadings Collect() const;

    Sources sources_;
    std::unique_ptr<Pdh> pdh_;
    std::uint32_t baseMhz_ = 0;
    std::optional<std::string> nvidiaSmi_;
    NvidiaReading lastNvidia_;
    std::optional<Clock::MonoTime> lastNvidiaRun_;  // none before the first run
};

}  // namespace kz
