// One whole quick benchmark (about 20 s) in a private home: prints every
// figure and note of the run. Not a test.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/performance/benchmark.h"
#include "tests/bench/bench_home.h"

// Progress arrives through the callback while RunAll is still working; its outcome then decides
// between one error line with exit code 1 and the figures with exit code 0. The home is deleted on
// both paths.
int main() {
    const std::filesystem::path home = kz::bench::PrivateHome();
    const auto outcome = kz::Benchmark::RunAll("bench", [](const std::string& step, double fraction) {
        std::printf("[%3.0f %%] %s\n", fraction * 100, step.c_str());
        // Redirected output is usually buffered in blocks, so without the flush the steps would
        // show up late and in bursts.
        std::fflush(stdout);
    });
    int status = 0;
    if (!outcome.Result) {
        std::printf("Error: %s\n", outcome.Error.c_str());
        status = 1;
    } else {
        const kz::BenchResult& r = *outcome.Result;
        std::printf("CPU (1 hilo):        %.1f MiB/s\n", r.CpuSingleMbs);
        std::printf("CPU (todos):         %.1f MiB/s\n", r.CpuMultiMbs);
        std::printf("Memoria:             %.2f GiB/s\n", r.MemoryGbs);
        std::printf("Disco (escritura):   %.1f MiB/s\n", r.DiskWriteMbs);
        std::printf("Disco (lectura):     %.1f MiB/s\n", r.DiskReadMbs);
        std::printf("Latencia temporizador: %.0f us\n", r.TimerLatencyUs);
        for (const std::string& note : r.Notes) std::printf("Nota: %s\n", note.c_str());
    }
    std::error_code ec;
    // With the error_code overload a failed removal does not throw, and the exit status stays that
    // of the benchmark.
    std::filesystem::remove_all(home, ec);
    return status;
}
