// The cost of one LiveSampler::Sample on this machine: the main window calls
// it every 2 s, so the goal is well under 1 % of one core (20 ms of processor
// time per call). Prints its figures; not a test.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/analysis/live_sampler.h"
#include "tests/support/sim_machine.h"

namespace {

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main() {
    kz::sim::testing::FreshMachine machine;
    const auto built = std::chrono::steady_clock::now();
    kz::LiveSampler sampler;
    const double constructMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - built).count();
    sampler.Sample();

    constexpr int kCalls = 500;
    const double cpuBefore = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) sampler.Sample();
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs = ProcessCpuMs() - cpuBefore;

    const double perCallCpu = cpuMs / kCalls;
    std::printf("Construcción del muestreador: %.3f ms\n", constructMs);
    std::printf("Sample: %d llamadas, %.3f ms de reloj y %.3f ms de CPU por llamada\n", kCalls, wallMs / kCalls,
                perCallCpu);
    std::printf("Cada 2 s: %.4f %% de un núcleo (objetivo: muy por debajo de 1 %%)\n", perCallCpu / 2000.0 * 100.0);
    return 0;
}
