// The sampler's rules on fixed counter readings, its two parsers and the
// nvidia-smi cadence with a fake tool.
#include "core/analysis/live_sampler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

using namespace std::chrono_literals;

// Checks the sampler in two layers. Compose, ParseThermal and ParseNvidiaSmi are called statically
// on fixed readings, so rounding, caps and fallbacks can be checked without a machine. The later
// tests build a sampler on MachineSources with the file lookup and program runner replaced, and
// move a manual clock to see when the tool runs again. This helper supplies 16 GiB with 8 GiB
// available, which has to come out as 50 percent and 8 GB used.
Memory::Info SixteenGibHalfUsed() {
    return Memory::FromCounts(16ull << 30, 8ull << 30);
}

TEST(LiveSamplerCompose, EightProcessorsInNumberOrderWithTotalAndCap) {
    CounterReadings c;
    // Map order puts "10" before "2": the sampler orders by number.
    for (int i = 0; i < 8; ++i) c.ProcessorTime[std::to_string(i)] = 10.0 * i + 0.04;
    c.ProcessorTime["7"] = 100.4;
    c.ProcessorTime["_Total"] = 37.25;
    c.ProcessorTime["0,3"] = 99;  // group-qualified: left out
    const LiveSample s = LiveSampler::Compose(c, SixteenGibHalfUsed(), 0, std::nullopt, 1700000000.5);
    // The extra 0.04 disappears in rounding to one decimal, and processor 7's 100.4 is capped at
    // 100. The group-qualified entry adds no ninth value.
    EXPECT_EQ(s.PerThread, (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 100}));
    EXPECT_DOUBLE_EQ(s.Cpu, 37.2);  // half to even
    EXPECT_DOUBLE_EQ(s.Time, 1700000000.5);
    EXPECT_DOUBLE_EQ(s.Ram, 50);
    EXPECT_DOUBLE_EQ(s.RamUsedGb, 8);

    CounterReadings many;
    // Ten needs more than ten entries' worth of care: as text the keys sort 0, 1, 10, 2, so the
    // order must come from their numeric value.
    for (int i : {0, 1, 2, 10}) many.ProcessorTime[std::to_string(i)] = i;
    EXPECT_EQ(LiveSampler::Compose(many, {}, 0, std::nullopt, 0).PerThread, (std::vector<double>{0, 1, 2, 10}));
}

TEST(LiveSamplerCompose, TotalFallsBackToTheAverageAndToZero) {
    CounterReadings c;
    c.ProcessorTime = {{"0", 10}, {"1", 20}, {"2", 100.4}};
    // The values are capped before averaging: (10 + 20 + 100) / 3 = 43.3. With the raw 100.4 it
    // would be 43.5.
    EXPECT_DOUBLE_EQ(LiveSampler::Compose(c, {}, 0, std::nullopt, 0).Cpu, 43.3);
    c.ProcessorTime = {{"_Total", 140}};
    EXPECT_DOUBLE_EQ(LiveSampler::Compose(c, {}, 0, std::nullopt, 0).Cpu, 100);
    const LiveSample none = LiveSampler::Compose({}, {}, 0, std::nullopt, 0);
    EXPECT_TRUE(none.PerThread.empty());
    EXPECT_DOUBLE_EQ(none.Cpu, 0);
}

TEST(LiveSamplerCompose, ClockFromBaseAndPerformance) {
    // A base clock with a performance percentage, and the clock and percentage expected. A base of
    // 0 means that it is unknown.
    struct Case {
        std::uint32_t base;
        std::optional<double> performance;
        std::optional<double> mhz;
        std::optional<double> perf;
    };
    // 3600 x 125 / 100 = 4500. Without a percentage the base stands by itself; without a base
    // there is no clock, but the percentage is still reported, 97.46 as 97.5.
    const Case cases[] = {
        {3600, 125.0, 4500, 125},       {3600, std::nullopt, 3600, std::nullopt},
        {0, 97.46, std::nullopt, 97.5}, {0, std::nullopt, std::nullopt, std::nullopt},
        {1000, 100.05, 1000, 100},  // 1000.5 MHz: half to even
    };
    for (const Case& k : cases) {
        CounterReadings c;
        c.Performance = k.performance;
        const LiveSample s = LiveSampler::Compose(c, {}, k.base, std::nullopt, 0);
        EXPECT_EQ(s.CpuMhz, k.mhz) << k.base;
        EXPECT_EQ(s.CpuPerf, k.perf) << k.base;
    }
}

TEST(LiveSamplerCompose, RatesGraphicsAndNvidia) {
    CounterReadings c;
    c.DiskReadBytes = 3 * 1048576.0;
    c.DiskWriteBytes = -5;
    c.Received = {{"eth0", 1024}, {"wlan0", 2048}};
    c.Sent = {{"eth0", -4096}};
    c.GpuEngines = std::map<std::string, double>{{"a", 80}, {"b", 30.5}};
    // Adapters are summed before scaling: (1024 + 2048) / 1024 = 3. Negative rates become 0, and
    // the engines' 80 + 30.5 is capped at 100.
    LiveSample s = LiveSampler::Compose(c, {}, 0, std::nullopt, 0);
    EXPECT_DOUBLE_EQ(s.DiskReadMbs, 3);
    EXPECT_DOUBLE_EQ(s.DiskWriteMbs, 0);
    EXPECT_DOUBLE_EQ(s.RecvKbs, 3);
    EXPECT_DOUBLE_EQ(s.SentKbs, 0);
    EXPECT_EQ(s.Gpu, 100.0);
    EXPECT_FALSE(s.GpuTemp);

    // An absent engine map means no counter and gives no value; an empty map means a counter with
    // no engines and gives 0. The two must stay apart.
    c.GpuEngines.reset();
    EXPECT_FALSE(LiveSampler::Compose(c, {}, 0, std::nullopt, 0).Gpu);
    c.GpuEngines = std::map<std::string, double>{};
    EXPECT_EQ(LiveSampler::Compose(c, {}, 0, std::nullopt, 0).Gpu, 0.0);

    // nvidia-smi's utilisation replaces the counter only when it has one.
    s = LiveSampler::Compose(c, {}, 0, NvidiaReading{57, 64, 2048}, 0);
    EXPECT_EQ(s.Gpu, 57.0);
    EXPECT_EQ(s.GpuTemp, 64.0);
    EXPECT_EQ(s.VramUsedMb, 2048.0);
    s = LiveSampler::Compose(c, {}, 0, NvidiaReading{std::nullopt, std::nullopt, 512}, 0);
    EXPECT_EQ(s.Gpu, 0.0);
    EXPECT_FALSE(s.GpuTemp);
    EXPECT_EQ(s.VramUsedMb, 512.0);
}

TEST(LiveSamplerThermal, HottestPlausibleZone) {
    struct Case {
        std::map<std::string, double> instances;
        std::optional<double> celsius;
        std::string zone;
    };
    // Readings are in tenths of a kelvin: 3000 / 10 - 273.15 = 26.85, rounded to 26.9. Zones at or
    // beyond -20 and 130 degrees are passed over before the hottest is chosen, so a wild value
    // cannot hide a plausible one. The zone's name loses its "\_TZ." parts and leftover
    // backslashes.
    const Case cases[] = {
        {{{"\\_TZ.TZ00", 3000}}, 26.9, "TZ00"},
        {{{"\\_TZ.A", 2500}, {"\\_TZ.B", 4100}}, std::nullopt, ""},  // -23.1 and 136.9
        {{{"\\_TZ.A", 2500}, {"\\_TZ.B", 3100}, {"\\_TZ.C", 3050}}, 36.9, "B"},
        {{{"\\_TZ.A", 3000}, {"\\_TZ.B", 3000}}, 26.9, "A"},  // equal: the first stays
        {{{"x", 2531}, {"y", 4031}}, std::nullopt, ""},       // -20.0 and 130.0 after rounding: outside
        {{{"x", 2532}, {"y", 4030}}, 129.9, "y"},
        {{{"\\\\_TZ.CPUZ\\_TZ.X\\", 3232}}, 50.1, "CPUZX"},
        {{}, std::nullopt, ""},
    };
    for (const Case& k : cases) {
        const ThermalReading r = LiveSampler::ParseThermal(k.instances);
        EXPECT_EQ(r.Celsius, k.celsius) << k.zone;
        EXPECT_EQ(r.Zone, k.zone);
    }
}

TEST(LiveSamplerNvidia, ParsesTheCsvLine) {
    struct Case {
        std::string_view line;
        NvidiaReading reading;
    };
    // The fields go by position: utilisation, temperature, memory used. An unreadable one leaves a
    // none in its own place without shifting the others, and a fourth is ignored. A number must
    // fill its field, so "12abc" fails while "50." and ".5" pass; infinities and NaN are refused.
    const Case cases[] = {
        {"57, 64, 2048", {57, 64, 2048}},
        {" 3 ,[N/A], 812.5 ", {3, std::nullopt, 812.5}},
        {"100,45", {100, 45, std::nullopt}},
        {"", {}},
        {"1e2, -5, +7, 9", {100, -5, 7}},
        {"12abc, 50., .5", {std::nullopt, 50, 0.5}},
        {"NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver", {}},
        {"inf, nan, 1", {std::nullopt, std::nullopt, 1}},
    };
    for (const Case& k : cases) EXPECT_EQ(LiveSampler::ParseNvidiaSmi(k.line), k.reading) << k.line;
}

// A fake nvidia-smi in the first folder; counts its runs.
struct FakeSmi {
    int runs = 0;
    // A blank line and a second card's line surround the first reading: the figures expected
    // later, 41, 66 and 3000, are those of the first line with content.
    CommandResult answer{0, "\r\n41, 66, 3000\r\n42, 67, 3100\r\n", ""};
    std::string program;
    std::string arguments;
    int timeout = 0;

    LiveSampler::Sources Sources() {
        LiveSampler::Sources s = LiveSampler::MachineSources();
        s.fileExists = [](std::string_view path) {
            return path == "C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe";
        };
        // The function holds a pointer to this object, so the fake must outlive the sampler and
        // stay where it is. It reads answer at the time of the call, which lets a test change the
        // result between samples.
        s.runProgram = [this](std::string_view p, std::string_view a, int t) {
            ++runs;
            program = p;
            arguments = a;
            timeout = t;
            return answer;
        };
        return s;
    }
};

TEST(LiveSamplerNvidia, RunsAtMostEveryThreeSecondsAndKeepsItsReading) {
    sim::testing::FreshMachine machine;
    ScopedManualClock clock;
    FakeSmi smi;
    LiveSampler sampler(smi.Sources());
    ASSERT_EQ(sampler.NvidiaSmiPath(), "C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe");

    // The first sample runs the tool at once, without waiting for an interval to pass.
    LiveSample first = sampler.Sample();
    EXPECT_EQ(smi.runs, 1);
    EXPECT_EQ(smi.program, *sampler.NvidiaSmiPath());
    EXPECT_EQ(smi.arguments, "--query-gpu=utilization.gpu,temperature.gpu,memory.used --format=csv,noheader,nounits");
    EXPECT_EQ(smi.timeout, 3);
    EXPECT_EQ(first.Gpu, 41.0);
    EXPECT_EQ(first.GpuTemp, 66.0);
    EXPECT_EQ(first.VramUsedMb, 3000.0);

    // The failure is prepared now but must not show yet: one second after the first run the stored
    // reading is still used.
    smi.answer = CommandResult{-1, "", "tiempo agotado"};
    clock->Advance(1s);
    LiveSample second = sampler.Sample();
    EXPECT_EQ(smi.runs, 1);
    EXPECT_EQ(second.GpuTemp, 66.0);
    EXPECT_EQ(second.VramUsedMb, 3000.0);

    // A failed run leaves three nones until the next one.
    clock->Advance(2s);
    // Exactly three seconds have passed since the first run (1 + 2), and that is already enough
    // for a new one.
    LiveSample third = sampler.Sample();
    EXPECT_EQ(smi.runs, 2);
    EXPECT_FALSE(third.GpuTemp);
    EXPECT_FALSE(third.VramUsedMb);

    // Exit code 0 with blank lines alone also gives no reading.
    smi.answer = CommandResult{0, "\n  \n", ""};
    clock->Advance(3s);
    EXPECT_FALSE(sampler.Sample().GpuTemp);
    EXPECT_EQ(smi.runs, 3);
}

TEST(LiveSamplerNvidia, WithoutTheToolNothingRuns) {
    sim::testing::FreshMachine machine;
    LiveSampler::Sources s = LiveSampler::MachineSources();
    int runs = 0;
    s.fileExists = [](std::string_view) { return false; };
    // Would answer with good figures, so an unwanted run would show both in the count and in the
    // sample.
    s.runProgram = [&](std::string_view, std::string_view, int) {
        ++runs;
        return CommandResult{0, "1, 2, 3", ""};
    };
    LiveSampler sampler(s);
    EXPECT_FALSE(sampler.NvidiaSmiPath());
    const LiveSample sample = sampler.Sample();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(sample.GpuTemp);
    EXPECT_FALSE(sample.VramUsedMb);
}

}  // namespace
}  // namespace kz
