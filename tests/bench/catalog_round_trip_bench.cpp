// Applies and reverts every tweak of the shipped catalog on a fresh simulated
// machine, one tweak after the other, and prints the time each step took and
// the totals. Runs in a private temporary home, so it never touches the
// user's files or simulated machine.
//
//   kz_catalog_bench [--quiet]     --quiet prints the totals only
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "core/engine/catalog.h"
#include "core/engine/catalog_run.h"
#include "core/storage/assets.h"
#include "core/storage/paths.h"
#include "tests/bench/bench_home.h"
#include "tests/support/sim_machine.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Row {
    std::string id;
    double apply;
    double revert;
    kz::Outcome applied;
    kz::Outcome reverted;
};

}  // namespace

int main(int argc, char** argv) {
    const bool quiet = argc > 1 && std::strcmp(argv[1], "--quiet") == 0;
    const fs::path home = kz::bench::PrivateHome();
    int failures = 0;
    {
        kz::sim::testing::FreshMachine machine;

        // The loader against a bare parse of the same documents: the best of
        // a few rounds of each, after the catalog's own first load.
        const auto loadStart = Clock::now();
        const std::vector<kz::Tweak>& tweaks = kz::Catalog::All();
        const double load = Ms(Clock::now() - loadStart);
        std::vector<kz::CatalogDocument> documents;
        for (const char* name : {"catalog.json", "catalog_v18.json"})
            documents.push_back({name, kz::Assets::ReadText(name)});
        double parse = 1e9;
        double loader = 1e9;
        for (int round = 0; round < 20; ++round) {
            auto t0 = Clock::now();
            std::size_t elements = 0;
            for (const kz::CatalogDocument& d : documents)
                elements += kz::JsonValue::parse(d.Text.value_or("[]")).size();
            auto t1 = Clock::now();
            const std::size_t loaded = kz::Catalog::LoadFrom(documents).size();
            auto t2 = Clock::now();
            if (elements == 0 || loaded == 0) break;
            parse = std::min(parse, Ms(t1 - t0));
            loader = std::min(loader, Ms(t2 - t1));
        }

        std::vector<Row> rows;
        rows.reserve(tweaks.size());
        const auto start = Clock::now();
        for (const kz::Tweak& t : tweaks) {
            Row row{t.Id, 0, 0, kz::Outcome::Ok, kz::Outcome::Ok};
            auto t0 = Clock::now();
            row.applied = kz::Catalog::Run(t.Apply);
            auto t1 = Clock::now();
            row.reverted = kz::Catalog::Run(t.Revert);
            auto t2 = Clock::now();
            row.apply = Ms(t1 - t0);
            row.revert = Ms(t2 - t1);
            rows.push_back(row);
        }
        const double total = Ms(Clock::now() - start);

        double applyTotal = 0;
        double revertTotal = 0;
        const Row* slowest = nullptr;
        if (!quiet) std::printf("%-34s %10s %10s  %s\n", "ajuste", "aplicar ms", "revertir ms", "resultado");
        for (const Row& r : rows) {
            applyTotal += r.apply;
            revertTotal += r.revert;
            if (!slowest || r.apply + r.revert > slowest->apply + slowest->revert) slowest = &r;
            const bool ok = r.applied == kz::Outcome::Ok && r.reverted == kz::Outcome::Ok;
            if (!ok) ++failures;
            if (!quiet) {
                std::printf("%-34s %10.3f %10.3f  %s/%s\n", r.id.c_str(), r.apply, r.revert,
                            std::string(kz::OutcomeName(r.applied)).c_str(),
                            std::string(kz::OutcomeName(r.reverted)).c_str());
            }
        }
        const double n = rows.empty() ? 1.0 : static_cast<double>(rows.size());
        std::printf("ajustes: %zu (primera carga del catálogo %.3f ms)\n", rows.size(), load);
        std::printf("cargador: %.3f ms; solo el análisis del JSON: %.3f ms; diferencia %.3f ms\n", loader, parse,
                    loader - parse);
        std::printf("aplicar: %.3f ms en total, %.3f ms por ajuste\n", applyTotal, applyTotal / n);
        std::printf("revertir: %.3f ms en total, %.3f ms por ajuste\n", revertTotal, revertTotal / n);
        std::printf("aplicar y revertir: %.3f ms en total, %.3f ms por ajuste\n", total, total / n);
        if (slowest) {
            std::printf("el más lento: %s (%.3f ms)\n", slowest->id.c_str(), slowest->apply + slowest->revert);
        }
        // Entries that cannot work on Windows (a protected service) fail here
        // too, by design; they are named so that a new failure stands out.
        std::string failed;
        for (const Row& r : rows) {
            if (r.applied != kz::Outcome::Ok || r.reverted != kz::Outcome::Ok) failed += " " + r.id;
        }
        std::printf("con resultado distinto de ok: %d%s\n", failures, failed.c_str());
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return failures == 0 ? 0 : 1;
}
