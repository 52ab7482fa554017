// One keystroke in the command palette of the program's window, offscreen on
// a fresh simulated machine: the ranking over the whole entry list (pages,
// modes, window actions and every catalog tweak) and the rows built for the
// best 30, against one frame (16 ms). Prints the ranking alone too, and the
// keystroke through to the next frame (the window laid out and painted). Runs in a private
// temporary home, so it never touches the user's files.
//
//   kz_palette_bench [rounds]      20 rounds of the typed queries unless given
#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "core/engine/catalog.h"
#include "core/engine/modes.h"
#include "tests/bench/bench_home.h"
#include "tests/support/sim_machine.h"
#include "ui/command_palette.h"
#include "ui/main_window.h"
#include "ui/main_window_rules.h"
#include "ui/theme.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Median, 95th percentile and worst, in milliseconds.
std::string Figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[96];
    std::snprintf(text, sizeof text, "mediana %.2f ms, p95 %.2f ms, peor %.2f ms", v[v.size() / 2],
                  v[v.size() * 95 / 100], v.back());
    return text;
}

// What a user types, one keystroke at a time, and the broadest queries.
std::vector<QString> Keystrokes() {
    std::vector<QString> out;
    for (const QString& word : {QStringLiteral("servicio de red"), QStringLiteral("desactivar"), QStringLiteral("a"),
                                QStringLiteral(" "), QStringLiteral("e")})
        for (qsizetype n = 1; n <= word.size(); ++n) out.push_back(word.left(n));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path home = kz::bench::PrivateHome();
    int status = 0;
    {
        QApplication app(argc, argv);
        kz::ui::Th::LoadFonts();
        kz::ui::Th::ApplyResources(app);  // the style sheet the program's controls carry
        kz::sim::testing::FreshMachine machine;
        (void)kz::Catalog::All();  // loaded once, as the program has it by then
        kz::ui::MainWindow window(
            kz::ui::MainWindow::Options{{},
                                        {[] { return true; }, [](std::string_view) { return false; }},
                                        kz::ui::BackgroundServices{},
                                        24 * 3600 * 1000});
        window.show();
        window.OpenPalette();
        kz::ui::CommandPalette* palette = window.ShownPalette();
        if (!palette) {
            std::printf("la paleta no se abrió\n");
            return 1;
        }
        const std::vector<kz::ui::PaletteEntry>& entries = palette->Entries();
        QLineEdit* box = palette->TextBox();
        const std::vector<QString> keys = Keystrokes();
        std::vector<double> fill, rank, frame;
        std::size_t fullLists = 0;
        for (int round = 0; round < rounds; ++round)
            for (const QString& text : keys) {
                auto start = Clock::now();
                box->setText(text);  // ranks and builds the rows at once
                fill.push_back(Ms(Clock::now() - start));
                // Then laid out and drawn, as the next frame does.
                QApplication::processEvents();
                frame.push_back(Ms(Clock::now() - start));
                if (palette->Rows().size() == static_cast<std::size_t>(kz::ui::MainWindowRules::kPaletteMaxResults))
                    ++fullLists;
                start = Clock::now();
                const auto results = kz::ui::MainWindowRules::PaletteResults(text, entries);
                rank.push_back(Ms(Clock::now() - start));
                if (results.size() != palette->Results().size()) status = 1;
            }
        std::printf("entradas: %zu (29 páginas, %zu modos, 4 acciones, %zu ajustes)\n", entries.size(),
                    kz::Modes::All().size(), kz::Catalog::All().size());
        std::printf("pulsaciones medidas: %zu (%zu con 30 filas)\n", fill.size(), fullLists);
        std::printf("pulsación (orden y filas):     %s (objetivo < 16 ms)\n", Figures(fill).c_str());
        std::printf("solo el orden:                 %s\n", Figures(rank).c_str());
        std::printf("hasta el cuadro siguiente:     %s (colocada y pintada)\n", Figures(frame).c_str());
        if (status != 0) std::printf("el orden medido aparte no coincide con el de la paleta\n");
        window.CloseLayer();
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return status;
}
