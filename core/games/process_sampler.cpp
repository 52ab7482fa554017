/*
 * Turns running totals of processor time into shares by comparing each process's total with the
 * one kept from the previous call. Sample reads the source, builds one row per process, replaces
 * the kept totals, and only then sorts and cuts the list. The share therefore covers whatever time
 * passed between two calls.
 */
#include "core/games/process_sampler.h"

#include <algorithm>

#include "core/games/processes.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/platform/processors.h"

namespace kz {

std::string ProcInfo::ToString() const {
    const Culture culture = Culture::Current();
    return "ProcInfo { Pid = " + std::to_string(Pid) + ", Name = " + Name + ", Cpu = " + culture.Shortest(Cpu) +
           ", MemoryMb = " + culture.Shortest(MemoryMb) + ", Priority = " + Priority +
           ", Critical = " + (Critical ? "True" : "False") + ", Path = " + Path + " }";
}

ProcessSampler::ProcessSampler() : ProcessSampler(&ProcessControl::Snapshot, Processors::LogicalCount()) {}

// At least one processor is assumed, because Sample divides by this count.
ProcessSampler::ProcessSampler(Source source, int processorCount)
    : source_(std::move(source)), processorCount_(std::max(1, processorCount)) {}

std::vector<ProcInfo> ProcessSampler::Sample(int top) {
    const auto now = Clock::Monotonic();
    std::vector<ProcInfo> rows;
    std::map<std::uint32_t, Previous> current;
    for (const auto& facts : source_()) {
        if (facts.Pid == 0) continue;
        ProcInfo row;
        row.Pid = static_cast<std::int32_t>(facts.Pid);
        row.Name = facts.Pid == 4 ? std::string("System") : Processes::ExeName(facts.Pid, facts.Name);

        // A process whose time cannot be read stays at 0 and is not
        // remembered, so it never gets a share from a stale reading.
        if (facts.CpuTime100ns) {
            const double cpuMs = static_cast<double>(*facts.CpuTime100ns) / 10000.0;
            if (auto before = previous_.find(facts.Pid); before != previous_.end()) {
                const double elapsedMs = std::chrono::duration<double, std::milli>(now - before->second.At).count();
                // With 8 processors, 2000 ms of processor time used over 1000 ms gives 2000 / 1000
                // / 8 * 100 = 25. When no time has passed the share stays 0 instead of dividing by
                // zero.
                if (elapsedMs > 0) row.Cpu = (cpuMs - before->second.CpuMs) / elapsedMs / processorCount_ * 100.0;
            }
            current[facts.Pid] = Previous{now, cpuMs};
        }
        row.Priority = std::string(facts.PriorityClass ? Processes::PriorityName(*facts.PriorityClass) : "Normal");
        const double memoryMb = facts.WorkingSetBytes ? static_cast<double>(*facts.WorkingSetBytes) / 1048576.0 : 0.0;

        // A reused id whose processor time went down shows 0, not a negative share.
        row.Cpu = Round(std::max(0.0, row.Cpu), 1, Rounding::HalfToEven);
        row.MemoryMb = Round(memoryMb, 1, Rounding::HalfToEven);
        row.Critical = Processes::IsCritical(row.Name, facts.Pid);
        row.Path = facts.Path;
        rows.push_back(std::move(row));
    }
    // Replacing the map drops processes that have exited, and rows cut off below still have a
    // baseline for the next call.
    previous_ = std::move(current);

    // The rounded figures are compared, so shares of 3.04 and 2.96 tie at 3.0 and memory decides.
    std::stable_sort(rows.begin(), rows.end(), [](const ProcInfo& a, const ProcInfo& b) {
        if (a.Cpu != b.Cpu) return a.Cpu > b.Cpu;
        return a.MemoryMb > b.MemoryMb;
    });
    // A negative value cast to size_t would become huge and let every row through.
    if (top < 0) top = 0;
    if (rows.size() > static_cast<std::size_t>(top)) rows.resize(static_cast<std::size_t>(top));
    return rows;
}

}  // namespace kz
