// Opens the tweak page on a fresh simulated machine, offscreen, and prints the
// time to its first paint and to the end of the pre-check over the whole
// catalog (best and median of a few rounds, each with a new page). Runs in a
// private temporary home, so it never touches the user's files.
//
//   kz_tweaks_page_bench [rounds]      5 rounds unless given
#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "core/engine/catalog.h"
#include "core/engine/catalog_run.h"
#include "core/storage/paths.h"
#include "tests/bench/bench_home.h"
#include "tests/support/sim_machine.h"
#include "ui/pages/optimization/tweak_rules.h"
#include "ui/pages/optimization/tweaks_page.h"
#include "ui/theme.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path home = kz::bench::PrivateHome();
    int status = 0;
    {
        QApplication app(argc, argv);
        kz::ui::Th::LoadFonts();
        kz::sim::testing::FreshMachine machine;
        const auto& tweaks = kz::Catalog::All();  // loaded once, as the program has it by then
        int checkable = 0;
        for (const kz::Tweak& t : tweaks) checkable += kz::ui::TweakRules::PreCheckable(t) ? 1 : 0;

        kz::ui::WindowServices services;
        services.ToastWithAction = [](const QString&, const QString&, std::optional<kz::ui::ToastAction>) {};
        std::vector<double> firstPaint, checksDone;
        std::size_t applied = 0;
        for (int round = 0; round < rounds; ++round) {
            auto page = std::make_unique<kz::ui::TweaksPage>(services);
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            window.resize(1280, 900);
            const auto start = Clock::now();
            layout->addWidget(page->View());
            window.show();
            page->OnShow();
            window.grab();  // the first paint, done (the pre-check's answer not taken yet)
            firstPaint.push_back(Ms(Clock::now() - start));
            QElapsedTimer limit;
            limit.start();
            while (!page->PreCheckDone() && limit.elapsed() < 120000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (!page->PreCheckDone()) {
                std::printf("la comprobación previa no terminó en 120 s\n");
                status = 1;
                break;
            }
            checksDone.push_back(Ms(Clock::now() - start));
            applied = page->Applied().size();
        }
        if (status == 0) {
            std::printf("ajustes del catálogo: %zu, comprobados al abrir: %d, en vigor: %zu\n", tweaks.size(),
                        checkable, applied);
            std::printf("primera pintura:        mejor %.1f ms, mediana %.1f ms (%d rondas)\n",
                        *std::min_element(firstPaint.begin(), firstPaint.end()), Median(firstPaint), rounds);
            std::printf("comprobaciones hechas:  mejor %.1f ms, mediana %.1f ms\n",
                        *std::min_element(checksDone.begin(), checksDone.end()), Median(checksDone));
        }
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return status;
}
