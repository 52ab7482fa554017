// One sampler end to end on the Linux build: the host's own processor,
// memory, disk and network figures, the simulated machine's GPU counters,
// base clock and files.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/live_sampler.h"
#include "core/platform/clock.h"
#include "core/platform/processors.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

// Every "cpuN" line's total of /proc/stat.
std::vector<double> ProcessorTicks() {
    std::ifstream in("/proc/stat");
    std::vector<double> out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] == ' ') continue;
        std::istringstream words(line.substr(line.find(' ')));
        double sum = 0;
        for (double v; words >> v;) sum += v;
        out.push_back(sum);
    }
    return out;
}

void WaitForATickOnEveryProcessor() {
    const std::vector<double> start = ProcessorTicks();
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const std::vector<double> now = ProcessorTicks();
        bool all = now.size() == start.size();
        for (std::size_t i = 0; all && i < now.size(); ++i) all = now[i] != start[i];
        if (all || std::chrono::steady_clock::now() > patience) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polling, not a fixed wait
    }
}

TEST(LiveSamplerSim, OneSampleEndToEnd) {
    sim::testing::FreshMachine machine;
    // The host's /proc figures: the processor count is the host's too.
    machine.Set("/system/logical_processors", nullptr);
    LiveSampler sampler;
    const double before = Clock::UnixSeconds();
    // The host counts processor time in ticks of 10 ms: a share needs a tick
    // on every processor between two collections.
    sampler.Sample();
    WaitForATickOnEveryProcessor();
    const LiveSample s = sampler.Sample();

    for (std::string_view path : LiveSampler::kCounterPaths) {
        if (path.find("Processor Performance") != std::string_view::npos) continue;  // cpufreq: not on every host
        EXPECT_TRUE(sampler.HasCounter(path)) << path;
    }
    ASSERT_EQ(static_cast<int>(s.PerThread.size()), Processors::LogicalCount());
    for (double v : s.PerThread) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 100);
    }
    EXPECT_GE(s.Cpu, 0);
    EXPECT_LE(s.Cpu, 100);
    EXPECT_GT(s.Ram, 0);
    EXPECT_LE(s.Ram, 100);
    EXPECT_GT(s.RamUsedGb, 0);
    EXPECT_GE(s.DiskReadMbs, 0);
    EXPECT_GE(s.DiskWriteMbs, 0);
    EXPECT_GE(s.RecvKbs, 0);
    EXPECT_GE(s.SentKbs, 0);
    EXPECT_GE(s.Time, before);
    // The seed's GPU engines: 41.5 + 2.5 + 0.75 on the 3D engine.
    EXPECT_EQ(s.Gpu, 44.8);
    // The registry's ~MHz, times the host's performance when it has one.
    EXPECT_EQ(sampler.BaseMhz(), 3701u);
    ASSERT_TRUE(s.CpuMhz);
    if (!s.CpuPerf) {
        EXPECT_EQ(*s.CpuMhz, 3701);
    }
    // The machine's hottest zone (323.2 K), whatever the host's sensors say.
    ASSERT_TRUE(s.ThermalC);
    EXPECT_NEAR(*s.ThermalC, 50.05, 0.051);
    EXPECT_EQ(s.ThermalZone, "TZ01");
    // The seed has no nvidia-smi.
    EXPECT_FALSE(sampler.NvidiaSmiPath());
    EXPECT_FALSE(s.GpuTemp);

    sampler.Dispose();
    const LiveSample closed = sampler.Sample();
    EXPECT_TRUE(closed.PerThread.empty());
    EXPECT_EQ(closed.Cpu, 0);
    EXPECT_FALSE(closed.Gpu);
    EXPECT_GT(closed.Ram, 0);  // the memory status needs no query
}

TEST(LiveSamplerSim, MissingCountersAndSourcesReadAsNone) {
    sim::testing::FreshMachine machine;
    machine.Set("/counters/GPU Engine", nullptr);
    machine.Set("/registry/HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", JsonValue::object());
    machine.Set("/files/c:\\windows\\system32\\NVIDIA-SMI.exe", JsonValue::object());
    LiveSampler sampler;
    EXPECT_FALSE(sampler.HasCounter(LiveSampler::kCounterPaths[2]));
    EXPECT_EQ(sampler.NvidiaSmiPath(), "C:\\Windows\\System32\\nvidia-smi.exe");
    // The host counts processor time in ticks of 10 ms: a share needs a tick
    // on every processor between two collections.
    sampler.Sample();
    WaitForATickOnEveryProcessor();
    const LiveSample s = sampler.Sample();
    EXPECT_FALSE(s.Gpu);  // the tool cannot run here, so the counter's none stays
    if (!s.CpuPerf) {
        EXPECT_FALSE(s.CpuMhz);
    }
}

}  // namespace
}  // namespace kz
