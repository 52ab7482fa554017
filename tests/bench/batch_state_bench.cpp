// A batch through the engine against the same operations alone, on a fresh
// simulated machine each round (in a private temporary home):
//  - apply and revert of every catalog entry through Engine::ChangeMany, over
//    Catalog::Run of the same apply and revert lists, target <= 1.5x;
//  - the second half of the entries inside the full apply batch, over the
//    same entries applied alone from an empty state document, target
//    <= 1.15x (a batch grows linearly with its tweaks).
// Medians of interleaved rounds, then the engine run's time split into state
// read, state write, machine and the rest (operations, log, engine).
//
//   kz_batch_state_bench [rounds]      5 rounds by default
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/engine/catalog.h"
#include "core/engine/catalog_run.h"
#include "core/engine/engine.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "sim/machine.h"
#include "tests/bench/bench_home.h"
#include "tests/support/sim_machine.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A fresh machine and an empty state document for one measured run.
void ForgetState() {
    std::error_code ec;
    fs::remove(kz::Paths::StateFile(), ec);
}

struct Split {
    double total = 0, stateRead = 0, stateWrite = 0, machine = 0;
    long reads = 0, parses = 0, writes = 0;
};

// Runs `work` and returns its time and how it was spent.
template <class F>
Split Measure(F&& work) {
    const kz::State::IoTimes before = kz::State::IoTimesSoFar();
    const double machineBefore = kz::sim::Machine::BusySeconds();
    const auto start = Clock::now();
    work();
    Split s;
    s.total = Ms(Clock::now() - start);
    const kz::State::IoTimes after = kz::State::IoTimesSoFar();
    s.stateRead = (after.ReadSeconds - before.ReadSeconds) * 1000;
    s.stateWrite = (after.WriteSeconds - before.WriteSeconds) * 1000;
    s.machine = (kz::sim::Machine::BusySeconds() - machineBefore) * 1000;
    s.reads = after.Reads - before.Reads;
    s.parses = after.Parses - before.Parses;
    s.writes = after.Writes - before.Writes;
    return s;
}

int Failed(const std::vector<kz::ChangeResult>& results) {
    int n = 0;
    for (const kz::ChangeResult& r : results)
        if (r.Status != kz::Outcome::Ok) ++n;
    return n;
}

void PrintSplit(const char* name, const Split& s) {
    const double rest = s.total - s.stateRead - s.stateWrite - s.machine;
    auto pct = [&](double part) { return s.total > 0 ? 100 * part / s.total : 0; };
    std::printf(
        "%s: %.1f ms; lectura del estado %.1f ms (%.0f %%), escritura del estado %.1f ms (%.0f %%), "
        "máquina %.1f ms (%.0f %%), operaciones y resto %.1f ms (%.0f %%); %ld lecturas, %ld análisis, "
        "%ld escrituras\n",
        name, s.total, s.stateRead, pct(s.stateRead), s.stateWrite, pct(s.stateWrite), s.machine, pct(s.machine), rest,
        pct(rest), s.reads, s.parses, s.writes);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path home = kz::bench::PrivateHome();
    int failures = 0;
    {
        const std::vector<kz::Tweak>& tweaks = kz::Catalog::All();
        std::vector<const kz::Tweak*> all;
        for (const kz::Tweak& t : tweaks) all.push_back(&t);
        const std::size_t half = all.size() / 2;
        const std::vector<const kz::Tweak*> secondHalf(all.begin() + static_cast<std::ptrdiff_t>(half), all.end());

        std::vector<double> alone, engine, halfInside, halfAlone;
        std::vector<Split> engineSplits, aloneSplits;
        for (int round = 0; round < rounds; ++round) {
            {
                kz::sim::testing::FreshMachine machine;
                ForgetState();
                const Split s = Measure([&] {
                    for (const kz::Tweak* t : all) kz::Catalog::Run(t->Apply);
                    for (const kz::Tweak* t : all) kz::Catalog::Run(t->Revert);
                });
                alone.push_back(s.total);
                aloneSplits.push_back(s);
            }
            {
                kz::sim::testing::FreshMachine machine;
                ForgetState();
                Clock::time_point halfStart;
                const auto progress = [&](int index, int, const std::string&) {
                    if (static_cast<std::size_t>(index) == half) halfStart = Clock::now();
                };
                Clock::time_point applyEnd;
                const Split s = Measure([&] {
                    failures += Failed(kz::Engine::ChangeMany(all, true, progress));
                    applyEnd = Clock::now();
                    failures += Failed(kz::Engine::ChangeMany(all, false));
                });
                engine.push_back(s.total);
                engineSplits.push_back(s);
                halfInside.push_back(Ms(applyEnd - halfStart));
            }
            {
                kz::sim::testing::FreshMachine machine;
                ForgetState();
                const auto start = Clock::now();
                failures += Failed(kz::Engine::ChangeMany(secondHalf, true));
                halfAlone.push_back(Ms(Clock::now() - start));
            }
        }
        // The split of the median engine run.
        auto medianSplit = [](std::vector<Split> splits) {
            std::sort(splits.begin(), splits.end(), [](const Split& a, const Split& b) { return a.total < b.total; });
            return splits[splits.size() / 2];
        };
        const double ratio = Median(engine) / Median(alone);
        const double linear = Median(halfInside) / Median(halfAlone);
        std::printf("entradas: %zu, rondas: %d\n", all.size(), rounds);
        std::printf("aplicar y revertir todo por el motor: %.1f ms; las mismas operaciones solas: %.1f ms\n",
                    Median(engine), Median(alone));
        std::printf("  proporción %.2fx (objetivo <= 1.5x) %s\n", ratio, ratio <= 1.5 ? "cumple" : "NO CUMPLE");
        std::printf("segunda mitad dentro del lote: %.1f ms; las mismas entradas solas: %.1f ms\n", Median(halfInside),
                    Median(halfAlone));
        std::printf("  proporción %.2fx (objetivo <= 1.15x) %s\n", linear, linear <= 1.15 ? "cumple" : "NO CUMPLE");
        PrintSplit("por el motor", medianSplit(engineSplits));
        PrintSplit("solas", medianSplit(aloneSplits));
        // Entries that cannot work on Windows (a protected service) fail here
        // too, by design; the count is printed so that a change stands out.
        std::printf("cambios con resultado distinto de ok: %d\n", failures);
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
