#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kz {

// One reading of the machine's load. An optional figure is none when its
// source gave nothing.
struct LiveSample {
    double Time = 0;                // Unix seconds, with fraction
    double Cpu = 0;                 // total processor load, %, one decimal
    std::vector<double> PerThread;  // each logical processor in number order, capped at 100, one decimal
    double Ram = 0;                 // memory load, %, one decimal
    double RamUsedGb = 0;           // GiB, two decimals
    double DiskReadMbs = 0;         // MiB/s, never below 0
    double DiskWriteMbs = 0;
    double RecvKbs = 0;  // KiB/s over every network interface, never below 0
    double SentKbs = 0;
    std::optional<double> CpuMhz;      // effective clock
    std::optional<double> CpuPerf;     // % of the base clock, one decimal (above 100 while boosting)
    std::optional<double> Gpu;         // graphics load, %
    std::optional<double> GpuTemp;     // °C (NVIDIA only)
    std::optional<double> VramUsedMb;  // MiB (NVIDIA only)
    std::optional<double> ThermalC;    // hottest plausible thermal zone, °C, one decimal
    std::string ThermalZone;           // that zone's name

    bool operator==(const LiveSample&) const = default;
};

}  // namespace kz
