/*
 * Checks how load samples and frame statistics become one verdict on what holds a game back, and
 * how the sampling thread starts and ends. GameAnalyzer::Analyze needs three samples, settles the
 * kind by the first rule that holds, and adds tips, some of which raise the level. In the sampling
 * tests the analyzer gets a factory for its sample source. The Probe behind that source is shared
 * by the test and the sampling thread under one mutex, and Stop hands back what was collected
 * since Start.
 */
#include "core/performance/game_analyzer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kz {
namespace {

using namespace std::chrono_literals;

// One sample with the figures the rules read.
LiveSample Sample(double cpu, double core, double ram, std::optional<double> gpu = std::nullopt,
                  std::optional<double> perf = std::nullopt, double diskMbs = 0,
                  std::optional<double> gpuTemp = std::nullopt) {
    LiveSample s;
    s.Cpu = cpu;
    // The busiest thread is the larger of cpu and core. Disk load is halved below because the
    // rules judge read and write together: 300 becomes 150 + 150, and the tip says 300 MB/s.
    s.PerThread = {cpu, core, cpu / 2};
    s.Ram = ram;
    s.Gpu = gpu;
    s.CpuPerf = perf;
    s.DiskReadMbs = diskMbs / 2;
    s.DiskWriteMbs = diskMbs / 2;
    s.GpuTemp = gpuTemp;
    return s;
}

std::vector<LiveSample> Same(const LiveSample& s, int n = 3) {
    // Three samples are the fewest that Analyze accepts. Identical ones make averages, peaks and
    // percentiles equal to the given figure.
    return std::vector<LiveSample>(static_cast<std::size_t>(n), s);
}

FrameStats Fps(double avg, int frames = 1000, int stutters = 0, int micro = 0, double low1Share = 0.9) {
    FrameStats f;
    f.Frames = frames;
    f.AvgFps = avg;
    // The default share of 0.9 stays above the limit of 0.6 times the average, so a test has to
    // ask for irregular pacing.
    f.Low1 = avg * low1Share;
    f.Stutters = stutters;
    f.MicroStutters = micro;
    return f;
}

bool HasTipStarting(const Bottleneck& b, const std::string& start) {
    // rfind from position 0 can match only at the start, which makes this a prefix test. A test
    // can thus name a tip without its figures.
    for (const std::string& tip : b.Tips)
        if (tip.rfind(start, 0) == 0) return true;
    return false;
}

TEST(GameAnalyzerAnalyze, TwoSamplesAreTooFewThreeAreAnalysed) {
    const LiveSample s = Sample(40, 60, 50, 60.0);
    const Bottleneck two = GameAnalyzer::Analyze(Fps(100), Same(s, 2), std::nullopt);
    EXPECT_EQ(two, (Bottleneck{"unknown",
                               "Sin datos suficientes",
                               "La sesión fue demasiado corta para analizarla.",
                               "info",
                               {"Mide al menos 30 segundos jugando."}}));
    EXPECT_EQ(GameAnalyzer::Analyze(Fps(100), Same(s, 3), std::nullopt).Kind, "limit");
}

struct KindCase {
    const char* name;
    std::vector<LiveSample> samples;
    std::optional<FrameStats> frames;
    const char* kind;
    const char* level;
};

TEST(GameAnalyzerAnalyze, FirstRuleThatHoldsGivesTheKind) {
    // Rows sit on and beside the limits to show which side each value belongs to: 92 is "ram" and
    // 91.9 is not, and a core at 90 needs a GPU below 85 or without a figure. "limit" needs both
    // frame statistics and a GPU figure, and 240 fps is too fast for it.
    const std::vector<KindCase> cases = {
        {"ram at 92 beats a GPU at 99", Same(Sample(50, 95, 92, 99.0)), std::nullopt, "ram", "bad"},
        {"ram just below", Same(Sample(50, 60, 91.9, 99.0)), std::nullopt, "gpu", "info"},
        {"gpu at exactly 95", Same(Sample(50, 95, 50, 95.0)), std::nullopt, "gpu", "info"},
        {"core 90, gpu below 85", Same(Sample(50, 90, 50, 84.9)), std::nullopt, "cpu", "warn"},
        {"core 90, gpu exactly 85", Same(Sample(50, 90, 50, 85.0)), std::nullopt, "balanced", "info"},
        {"core 90, gpu unknown", Same(Sample(50, 90, 50)), std::nullopt, "cpu", "warn"},
        {"limit at 144 fps", Same(Sample(30, 50, 50, 60.0)), Fps(144), "limit", "info"},
        {"no limit at 240 fps", Same(Sample(30, 50, 50, 60.0)), Fps(240), "balanced", "info"},
        {"no limit without statistics", Same(Sample(30, 50, 50, 60.0)), std::nullopt, "balanced", "info"},
        {"no limit without GPU figures", Same(Sample(30, 50, 50)), Fps(144), "balanced", "info"},
    };
    for (const KindCase& c : cases) {
        const Bottleneck b = GameAnalyzer::Analyze(c.frames, c.samples, std::nullopt);
        EXPECT_EQ(b.Kind, c.kind) << c.name;
        EXPECT_EQ(b.Level, c.level) << c.name;
    }
}

TEST(GameAnalyzerAnalyze, FiguresAreAveragedOverTheSamples) {
    // Core: the busiest logical processor of each sample, or Cpu when the
    // list is empty; GPU: only the samples that have a figure.
    std::vector<LiveSample> samples = {Sample(20, 80, 40, 50.0), Sample(40, 100, 40), Sample(60, 0, 40, 70.0)};
    // With the list emptied the third sample falls back to its Cpu of 60, so the core mean is (80
    // + 100 + 60) / 3 = 80; counting it as 0 would give 60. The GPU mean is (50 + 70) / 2 = 60,
    // with the sample that has no figure left out of the divisor.
    samples[2].PerThread.clear();
    const Bottleneck b = GameAnalyzer::Analyze(std::nullopt, samples, std::nullopt);
    EXPECT_EQ(b.Kind, "balanced");
    EXPECT_EQ(b.Detail,
              "CPU media 40 % (núcleo más cargado 80 %), GPU 60 %. Ningún componente frena claramente "
              "al otro.");
    EXPECT_TRUE(b.Tips.empty());
}

TEST(GameAnalyzerAnalyze, UnknownGpuLoadIsWrittenAsSuch) {
    // 92.5 is written as 93 and the 40.5 below as 41: halves go up in these texts, where rounding
    // half to even would give 92 and 40.
    const Bottleneck cpu = GameAnalyzer::Analyze(std::nullopt, Same(Sample(50, 92.5, 50)), std::nullopt);
    EXPECT_EQ(cpu.Detail, "Un núcleo estuvo al 93 % mientras la GPU solo llegaba al ? %. El juego espera a la CPU.");
    const Bottleneck balanced = GameAnalyzer::Analyze(std::nullopt, Same(Sample(30, 40.5, 50)), std::nullopt);
    EXPECT_EQ(balanced.Detail,
              "CPU media 30 % (núcleo más cargado 41 %), GPU sin datos %. Ningún componente frena claramente al otro.");
    // Without GPU figures neither "gpu" nor "limit" can come out.
    EXPECT_NE(GameAnalyzer::Analyze(Fps(60), Same(Sample(99, 99, 50)), std::nullopt).Kind, "gpu");
}

TEST(GameAnalyzerAnalyze, ClockTipOnlyForCpuAndBalanced) {
    const Bottleneck balanced = GameAnalyzer::Analyze(std::nullopt, Same(Sample(30, 50, 50, 80.0, 75.0)), std::nullopt);
    EXPECT_EQ(balanced.Kind, "balanced");
    EXPECT_EQ(balanced.Level, "warn");
    ASSERT_EQ(balanced.Tips.size(), 1u);
    EXPECT_EQ(balanced.Tips[0],
              "La CPU bajó al 75 % de su frecuencia en algunos momentos: puede ser temperatura o "
              "el plan de energía. Activa el modo Gaming y revisa la refrigeración.");
    // The same clock reading beside a GPU at 99 % brings no tip and leaves the level at "info".
    const Bottleneck gpu = GameAnalyzer::Analyze(std::nullopt, Same(Sample(30, 50, 50, 99.0, 75.0)), std::nullopt);
    EXPECT_EQ(gpu.Kind, "gpu");
    EXPECT_EQ(gpu.Level, "info");
    EXPECT_FALSE(HasTipStarting(gpu, "La CPU bajó"));
    // perfP10 is the 10th percentile of the readings that exist.
    std::vector<LiveSample> mixed = {Sample(30, 50, 50, 80.0, 70.0), Sample(30, 50, 50, 80.0, 90.0),
                                     Sample(30, 50, 50, 80.0, 90.0), Sample(30, 50, 50, 80.0)};
    // The sorted readings are 70, 90 and 90. The 10th percentile lies at position 0.1 * 2 = 0.2,
    // so it is 70 + 0.2 * 20 = 74.
    EXPECT_TRUE(HasTipStarting(GameAnalyzer::Analyze(std::nullopt, mixed, std::nullopt), "La CPU bajó al 74 %"));
}

TEST(GameAnalyzerAnalyze, FramePacingAndDiskTips) {
    // A GPU at 80 % and a core at 50 % stay below the "gpu" and "cpu" limits, so the level and
    // tips below come from pacing and disk.
    const auto samples = Same(Sample(30, 50, 50, 80.0, std::nullopt, 300));
    // 10 stutters in 1000 frames is 1 %.
    const Bottleneck uneven = GameAnalyzer::Analyze(Fps(240, 1000, 10), samples, std::nullopt);
    EXPECT_EQ(uneven.Level, "warn");
    ASSERT_EQ(uneven.Tips.size(), 2u);
    EXPECT_EQ(uneven.Tips[0],
              "Frametime irregular: 10 tirones y 0 microtirones. Ejecuta Análisis > Microtirones y DPC por "
              "controlador.");
    EXPECT_EQ(uneven.Tips[1],
              "Hubo picos de disco de 300 MB/s durante la sesión: el juego carga datos o compila "
              "sombreadores. Instálalo en un SSD y espera a que termine la compilación inicial.");
    // 9 stutters and Low1 at 0.7 x average: neither tip, even at 300 MB/s.
    const Bottleneck even = GameAnalyzer::Analyze(Fps(240, 1000, 9, 0, 0.7), samples, std::nullopt);
    EXPECT_TRUE(even.Tips.empty());
    EXPECT_EQ(even.Level, "info");
    // A low 1 % below 0.6 x average is irregular on its own; a small disk peak adds no tip.
    const Bottleneck low = GameAnalyzer::Analyze(Fps(240, 1000, 0, 0, 0.5),
                                                 Same(Sample(30, 50, 50, 80.0, std::nullopt, 150)), std::nullopt);
    EXPECT_EQ(low.Tips.size(), 1u);
    EXPECT_TRUE(HasTipStarting(low, "Frametime irregular"));
}

TEST(GameAnalyzerAnalyze, RamStaysBadAndGetsTheMemoryTips) {
    Snapshot snapshot;
    snapshot.RamGb = 7.9;
    snapshot.RamModules = 1;
    snapshot.RamSpeedMhz = 2400;
    // 50 stutters in 1000 frames bring the pacing tip, which lifts "info" to "warn" elsewhere but
    // must not lower "bad". A GPU at 60 % with 60 fps would fit "limit", but the memory rule comes
    // first.
    const Bottleneck b = GameAnalyzer::Analyze(Fps(60, 1000, 50), Same(Sample(50, 70, 95.4, 60.0, 60.0)), snapshot);
    EXPECT_EQ(b.Kind, "ram");
    EXPECT_EQ(b.Level, "bad");
    EXPECT_EQ(b.Detail, "La memoria llegó al 95 %. Windows mueve datos al disco y eso causa tirones grandes.");
    ASSERT_EQ(b.Tips.size(), 4u);
    EXPECT_EQ(b.Tips[1], "Tienes 8 GB: para juegos actuales se recomiendan 16 GB en doble canal.");
    EXPECT_EQ(b.Tips[2], "Usas un solo módulo de RAM: con dos (doble canal) la CPU recibe datos el doble de rápido.");
    EXPECT_TRUE(HasTipStarting(b, "Frametime irregular"));

    // For "cpu" the same snapshot gives other advice: the module tip has its own wording and the
    // speed is mentioned, but the amount of memory is not.
    const Bottleneck cpu = GameAnalyzer::Analyze(std::nullopt, Same(Sample(50, 95, 50, 60.0)), snapshot);
    EXPECT_EQ(cpu.Tips, (std::vector<std::string>{
                            "Baja ajustes que cargan la CPU: distancia de visión, densidad de multitudes, físicas y "
                            "simulación.",
                            "Activa el modo Competitivo o Ultimate y el perfil del juego (prioridad alta y navegadores "
                            "en modo eficiencia).",
                            "Un solo módulo de RAM limita mucho a la CPU en juegos: usa doble canal.",
                            "La RAM funciona a 2400 MHz: activa XMP/EXPO en la BIOS si tus módulos lo admiten."}));
    // Without a snapshot the memory tips are left out.
    EXPECT_EQ(GameAnalyzer::Analyze(std::nullopt, Same(Sample(50, 95, 50, 60.0)), std::nullopt).Tips.size(), 2u);
}

TEST(GameAnalyzerAnalyze, HotGpuGetsTheTemperatureTip) {
    // The empty clock reading and the zero disk load fill the places before the last parameter,
    // the GPU temperature.
    const Bottleneck b =
        GameAnalyzer::Analyze(std::nullopt, Same(Sample(50, 60, 50, 98.0, std::nullopt, 0, 83.0)), std::nullopt);
    ASSERT_EQ(b.Tips.size(), 3u);
    EXPECT_EQ(b.Tips[2],
              "La GPU llegó a 83 °C: limpia el polvo y revisa la curva de ventiladores (puede bajar frecuencias).");
}

// A sample source the test steers: it counts its samples and can hold one
// until released; it records when it is destroyed.
struct Probe {
    // Guards the fields below, which the test and the sampling thread both use.
    std::mutex lock;
    // Serves both directions, from source to test and back, so waits on it need a predicate.
    std::condition_variable changed;
    // Samples begun, including failed ones and one still held.
    int taken = 0;
    bool block = false;
    // The test can see this true only while a sample is held: without block, the source sets and
    // clears it in one hold of the lock.
    bool inside = false;
    bool destroyed = false;
    bool failEven = false;
};

GameAnalyzer::SourceFactory FactoryFor(std::shared_ptr<Probe> probe) {
    return [probe] {
        struct Guard {
            // Keeps the Probe and its mutex alive until the destructor's lock has been released,
            // even if the test has dropped its own pointer.
            std::shared_ptr<Probe> probe;
            ~Guard() {
                std::lock_guard l(probe->lock);
                probe->destroyed = true;
                probe->changed.notify_all();
            }
        };
        // Copies of the source share this one Guard, so destroyed turns true when the last copy is
        // gone and not when a temporary one is.
        auto guard = std::make_shared<Guard>();
        guard->probe = probe;
        return GameAnalyzer::SampleSource([probe, guard]() -> std::optional<LiveSample> {
            std::unique_lock l(probe->lock);
            const int n = ++probe->taken;
            probe->inside = true;
            probe->changed.notify_all();
            // Waiting gives up the mutex, so the test can clear block meanwhile. With block false
            // the call returns at once.
            probe->changed.wait(l, [&] { return !probe->block; });
            probe->inside = false;
            if (probe->failEven && n % 2 == 0) return std::nullopt;
            LiveSample s;
            // The running number shows later which samples were kept and in what order.
            s.Cpu = n;
            return s;
        });
    };
}

TEST(GameAnalyzerSampling, CollectsUntilStoppedAndSkipsFailedSamples) {
    auto probe = std::make_shared<Probe>();
    probe->failEven = true;
    GameAnalyzer analyzer(FactoryFor(probe), 1ms);
    analyzer.Start();
    {
        std::unique_lock l(probe->lock);
        // Once the sixth sample has begun, 1, 3 and 5 have been returned. The lock is released
        // before Stop because the source needs it to finish a sample.
        probe->changed.wait(l, [&] { return probe->taken >= 6; });
    }
    const std::vector<LiveSample> samples = analyzer.Stop();
    ASSERT_GE(samples.size(), 3u);
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].Cpu, 2.0 * i + 1);
    std::lock_guard l(probe->lock);
    EXPECT_TRUE(probe->destroyed);  // the thread ended and freed its source
}

TEST(GameAnalyzerSampling, StopReturnsWhileASampleHangs) {
    auto probe = std::make_shared<Probe>();
    std::vector<LiveSample> samples;
    {
        GameAnalyzer analyzer(FactoryFor(probe), 1ms);
        analyzer.Start();
        {
            std::unique_lock l(probe->lock);
            probe->changed.wait(l, [&] { return probe->taken >= 2; });
            // Setting block under the lock catches the source in its next sample. Waiting for
            // inside then makes sure that Stop is called while the thread is held.
            probe->block = true;
            probe->changed.wait(l, [&] { return probe->inside; });
        }
        samples = analyzer.Stop();
    }  // the analyzer is gone while its thread is still inside the sample
    {
        std::lock_guard l(probe->lock);
        // Checked in the same hold of the lock that clears block: the source needs that lock to go
        // on, so it cannot end in between.
        EXPECT_FALSE(probe->destroyed);
        probe->block = false;
        probe->changed.notify_all();
    }
    std::unique_lock l(probe->lock);
    probe->changed.wait(l, [&] { return probe->destroyed; });
    // The late sample was dropped: Stop's copy is all there is.
    EXPECT_EQ(static_cast<int>(samples.size()), probe->taken - 1);
}

TEST(GameAnalyzerSampling, StopWithoutStartAndTwice) {
    auto probe = std::make_shared<Probe>();
    GameAnalyzer idle(FactoryFor(probe), 1ms);
    EXPECT_TRUE(idle.Stop().empty());
    GameAnalyzer analyzer(FactoryFor(probe), 1ms);
    analyzer.Start();
    const auto first = analyzer.Stop();
    // A second Stop gives the same list, so fetching the result does not use it up.
    EXPECT_EQ(analyzer.Stop(), first);
}

}  // namespace
}  // namespace kz
