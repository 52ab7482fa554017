// The 95th percentile of a latency list as the measurements take it (one
// selection) against a bare std::nth_element over the same values, at 10^4
// and 10^6 samples. Prints its figures; not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "core/base/stats.h"
#include "core/network/ping.h"

namespace {

template <class F>
double BestMicroseconds(int runs, F&& run) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    std::mt19937 random(11);
    std::lognormal_distribution<double> latency(3.0, 0.4);
    volatile double sink = 0;
    for (const std::size_t count : {std::size_t{10'000}, std::size_t{1'000'000}}) {
        std::vector<double> samples(count);
        for (double& v : samples) v = latency(random);
        const int runs = count > 100'000 ? 15 : 200;
        const kz::LatencyResult result("bench", static_cast<int>(count), samples);
        const double ours = BestMicroseconds(runs, [&] { sink = result.P95().value_or(0); });
        const double bare = BestMicroseconds(runs, [&] {
            std::vector<double> copy = samples;
            auto at = copy.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(count - 1) * 0.95);
            std::nth_element(copy.begin(), at, copy.end());
            sink = *at;
        });
        std::printf(
            "P95 de %zu muestras: %.1f µs; std::nth_element con su copia: %.1f µs; razón %.2fx (objetivo <= 1,5x)\n",
            count, ours, bare, ours / bare);
    }
    return sink < 0 ? 1 : 0;
}
