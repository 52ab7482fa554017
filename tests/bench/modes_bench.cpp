// Switching the simulated machine from "normal" to the heaviest usage mode
// ("ultimate": the maximum preset plus every extra, the turbo and a memory
// trim) and back, a few rounds; prints the time of each switch (a benchmark,
// not a test).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/engine/modes.h"
#include "tests/bench/bench_home.h"
#include "tests/support/sim_machine.h"

int main() {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const std::filesystem::path home = kz::bench::PrivateHome();
    {
        kz::sim::testing::FreshMachine machine;
        double bestOn = 1e12, bestOff = 1e12;
        std::size_t changes = 0;
        for (int round = 0; round < 3; ++round) {
            const auto t0 = Clock::now();
            const kz::Modes::ModeReport on = kz::Modes::Activate("ultimate", nullptr);
            const auto t1 = Clock::now();
            const kz::Modes::ModeReport off = kz::Modes::Activate("normal", nullptr);
            const auto t2 = Clock::now();
            changes = on.Results.size() + off.Results.size();
            bestOn = std::min(bestOn, ms(t1 - t0));
            bestOff = std::min(bestOff, ms(t2 - t1));
            std::printf(
                "ronda %d: normal -> ultimate %.1f ms (%zu cambios), ultimate -> normal %.1f ms (%zu cambios)\n",
                round + 1, ms(t1 - t0), on.Results.size(), ms(t2 - t1), off.Results.size());
        }
        std::printf("mejor: a ultimate %.1f ms, a normal %.1f ms; %zu cambios por ida y vuelta\n", bestOn, bestOff,
                    changes);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
