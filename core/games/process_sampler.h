#pragma once
// Lists the running processes with their processor share since the previous
// sample, working set, priority label and image path, busiest first. Each
// owner keeps its own sampler; one caller at a time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/platform/process_control.h"

namespace kz {

struct ProcInfo {
    std::int32_t Pid = 0;
    std::string Name;  // "chrome.exe"; "System" for id 4
    double Cpu = 0;    // per cent of the whole machine since the previous sample, one decimal
    double MemoryMb = 0;
    std::string Priority;  // the Spanish label of its priority class
    bool Critical = false;
    std::string Path;  // empty when it cannot be read
    bool operator==(const ProcInfo&) const = default;

    // "ProcInfo { Pid = …, Name = …, Cpu = …, MemoryMb = …, Priority = …,
    // Critical = True|False, Path = … }", numbers in the user's culture.
    std::string ToString() const;
};

class ProcessSampler {
public:
    // Where the processes and their figures come from (tests hand in their own).
    using Source = std::function<std::vector<ProcessControl::ProcessFacts>()>;

    // The machine's processes and logical processor count.
    ProcessSampler();
    ProcessSampler(Source source, int processorCount);

    // At most `top` processes, by processor share and then by working set,
    // both descending; ties keep the system's order. The first sample of a
    // sampler shows every share as 0. Timestamps come from Clock::Monotonic.
    std::vector<ProcInfo> Sample(int top);

private:
    struct Previous {
        std::chrono::steady_clock::time_point At;
        double CpuMs = 0;
    };

    Source source_;
    int processorCount_;
    std::map<std::uint32_t, Previous> previous_;
};

}  // namespace kz
