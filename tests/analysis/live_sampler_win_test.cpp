// The sampler on the real counter library and registry (under Wine, the
// counters Wine lacks are dropped by the query).
#include <gtest/gtest.h>

#include <string>

#include "core/analysis/live_sampler.h"
#include "core/platform/pdh.h"
#include "core/platform/registry.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

TEST(LiveSamplerWindows, ConstructedAndSampledOnTheRealCounters) {
    LiveSampler sampler;
    std::string dropped;
    for (std::string_view path : LiveSampler::kCounterPaths)
        if (!sampler.HasCounter(path)) dropped += std::string(path) + " ";
    std::printf("Contadores ausentes: %s\n", dropped.empty() ? "ninguno" : dropped.c_str());
    // The library itself serves: what is missing was dropped path by path.
    Pdh probe({"\\Processor(_Total)\\% Processor Time"});
    EXPECT_TRUE(probe.Has("\\Processor(_Total)\\% Processor Time"));
    if (!test::UnderWine()) {
        // Every Windows 10/11 has these; Wine's counter set is much smaller.
        for (std::size_t i : {0u, 3u, 4u, 5u, 6u}) EXPECT_TRUE(sampler.HasCounter(LiveSampler::kCounterPaths[i])) << i;
    }

    sampler.Sample();
    const LiveSample s = sampler.Sample();
    if (sampler.HasCounter(LiveSampler::kCounterPaths[0])) {
        for (double v : s.PerThread) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 100);
        }
    } else {
        EXPECT_TRUE(s.PerThread.empty());
        EXPECT_EQ(s.Cpu, 0);
    }
    EXPECT_GE(s.Cpu, 0);
    EXPECT_LE(s.Cpu, 100);
    if (!sampler.HasCounter(LiveSampler::kCounterPaths[2]) && !sampler.NvidiaSmiPath()) {
        EXPECT_FALSE(s.Gpu);
    }
    if (!sampler.HasCounter(LiveSampler::kCounterPaths[1])) {
        EXPECT_FALSE(s.CpuPerf);
    }
    EXPECT_GT(s.Ram, 0);
    EXPECT_LE(s.Ram, 100);
    EXPECT_GT(s.RamUsedGb, 0);
    EXPECT_GE(s.DiskReadMbs, 0);
    EXPECT_GE(s.RecvKbs, 0);
    EXPECT_GT(s.Time, 1.6e9);

    // The base clock is the registry's DWORD, or 0.
    const auto mhz = Reg::Get(Hive::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "~MHz");
    const auto* number = mhz ? std::get_if<std::int64_t>(&*mhz) : nullptr;
    EXPECT_EQ(sampler.BaseMhz(), number ? static_cast<std::uint32_t>(*number) : 0u);
    if (sampler.BaseMhz() > 0) {
        EXPECT_TRUE(s.CpuMhz);
    }

    sampler.Dispose();
    EXPECT_FALSE(sampler.HasCounter(LiveSampler::kCounterPaths[0]));
    EXPECT_TRUE(sampler.Sample().PerThread.empty());
}

}  // namespace
}  // namespace kz
