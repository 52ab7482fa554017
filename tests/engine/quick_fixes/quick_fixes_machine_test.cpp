// The checks that read the machine, end to end through the machine's own
// sources: memory and the system drive as the platform reports them, and
// powercfg and sc as the simulated machine answers them (in this process on
// Linux, as the simulated console programs under Wine).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/engine/quick_fixes/quick_fixes.h"
#include "core/platform/culture.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

class QuickFixesMachine : public ::testing::Test {
protected:
    std::vector<QuickFinding> Check(const char* id) { return QuickFixes::Check(id, nullptr); }
    // The simulated tools answer only where the Shell starts them.
    void NeedSimulatedTools() {
        if (!machine_.ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
    }

    ScopedCulture culture_{"es-ES"};
    sim::testing::FreshMachine machine_;
};

// The status a figure shown as whole per cent can have: the figure is
// rounded, so one on a threshold may belong to either side.
bool StatusFits(const std::string& status, int shown, int warnAt, int badAt, bool highIsBad) {
    const auto side = [&](double value) {
        if (highIsBad) return value >= badAt ? "bad" : value >= warnAt ? "warn" : "ok";
        return value < badAt ? "bad" : value < warnAt ? "warn" : "ok";
    };
    return status == side(shown - 0.5) || status == side(shown + 0.49);
}

TEST_F(QuickFixesMachine, RamReadsTheMachinesMemory) {
    const auto findings = Check("ram");
    ASSERT_EQ(findings.size(), 1u);
    const QuickFinding& f = findings[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(f.Detail, m, std::regex(R"(^(\d+) % en uso\..*)"))) << f.Detail;
    EXPECT_TRUE(StatusFits(f.Status, std::stoi(m[1]), 70, 85, true)) << f;
    const std::string title = f.Status == "bad"    ? "RAM casi llena"
                              : f.Status == "warn" ? "RAM bastante ocupada"
                                                   : "RAM con margen";
    EXPECT_EQ(f.Title, title);
}

TEST_F(QuickFixesMachine, DiskReadsTheSystemDrive) {
    const auto findings = Check("disk");
    ASSERT_EQ(findings.size(), 1u);
    const QuickFinding& f = findings[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(f.Detail, m, std::regex(R"(^Quedan \d+ GB \((\d+) %\)\..*)"))) << f.Detail;
    EXPECT_TRUE(StatusFits(f.Status, std::stoi(m[1]), 20, 10, false)) << f;
    EXPECT_EQ(f.Action, f.Status == "ok" ? "" : "cleaner");
}

TEST_F(QuickFixesMachine, PowerNamesTheActiveSchemeAndSpotsTheSaver) {
    NeedSimulatedTools();
    EXPECT_EQ(Check("power"), (std::vector<QuickFinding>{{"Plan de energía correcto", "Equilibrado", "ok", "", ""}}));
    machine_.Set("/power/active", "a1841308-3541-4fab-bc81-f71556f20b4a");
    EXPECT_EQ(Check("power"),
              (std::vector<QuickFinding>{{"Plan de ahorro de energía activo", "Limita la CPU para ahorrar batería.",
                                          "warn", "modes", "Elegir un modo"}}));
}

TEST_F(QuickFixesMachine, UpdatesAsksScAboutTheThreeServices) {
    NeedSimulatedTools();
    const std::string tail =
        ". Si están descargando en mitad de una partida pueden subir el ping; Turbo los pausa mientras juegas.";
    EXPECT_EQ(Check("updates"),
              (std::vector<QuickFinding>{
                  {"Servicios de descarga de Windows activos",
                   "En marcha: Windows Update, Transferencia inteligente (BITS), Optimización de distribución" + tail,
                   "warn", "turbo", "Pausar al jugar (Turbo)"}}));
    machine_.Set("/services_runtime/wuauserv", "stopped");
    machine_.Set("/services_runtime/DoSvc", "stopped");
    EXPECT_EQ(Check("updates"), (std::vector<QuickFinding>{{"Servicios de descarga de Windows activos",
                                                            "En marcha: Transferencia inteligente (BITS)" + tail,
                                                            "warn", "turbo", "Pausar al jugar (Turbo)"}}));
    machine_.Set("/services_runtime/BITS", "stopped");
    EXPECT_EQ(Check("updates"),
              (std::vector<QuickFinding>{{"Servicios de descarga de Windows parados",
                                          "Windows Update, BITS y Optimización de distribución no están en marcha.",
                                          "ok", "", ""}}));
}

}  // namespace
}  // namespace kz
