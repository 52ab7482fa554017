// The health scan and the antivirus script against the simulated machine's
// PowerShell: in process on Linux, the simulated powershell.exe in the Wine
// prefix on the Windows leg.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/analysis/health_scan.h"
#include "core/analysis/protection.h"
#include "core/platform/clock.h"
#include "core/platform/shell.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

using namespace std::chrono;
using sim::testing::FreshMachine;

class SecurityScripts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FreshMachine::ToolsAreSimulated()) GTEST_SKIP() << "PowerShell here is the real one";
    }
    FreshMachine machine_;
};

TEST_F(SecurityScripts, WholeScanOfTheSeededEventLog) {
    const std::string before = Clock::FormatLocal(Clock::Now() - hours(30), "yyyy-MM-dd HH:mm");
    std::vector<double> steps;
    const auto events = HealthScan::Run(14, [&](double f) { steps.push_back(f); });
    const std::string after = Clock::FormatLocal(Clock::Now() - hours(30), "yyyy-MM-dd HH:mm");

    EXPECT_EQ(steps.size(), 14u);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].Title, "El controlador de gráficos se reinició (TDR)");
    EXPECT_EQ(events[0].Count, 2);
    EXPECT_EQ(events[0].Detail, "El controlador de pantalla nvlddmkm dejó de responder y se recuperó correctamente.");
    // The newest reset, 30 hours ago in local time (the minute may turn while the scan runs).
    EXPECT_TRUE(events[0].Last == before || events[0].Last == after) << events[0].Last;
    // Kernel-Power's event 109 is not one of the rule's ids.
    EXPECT_EQ(events[1].Title, "Apagados o reinicios inesperados");
    EXPECT_EQ(events[1].Count, 1);
    // Only the first line of the newest crash's message.
    EXPECT_EQ(events[2].Title, "Programas o juegos que se cerraron solos");
    EXPECT_EQ(events[2].Count, 3);
    EXPECT_EQ(events[2].Detail,
              "Nombre de la aplicación con errores: FortniteClient-Win64-Shipping.exe, versión: 4.5.12.0, marca de "
              "tiempo: 0x65a1b2c3");
    // The slow boot of three weeks ago lies outside the two weeks.
    EXPECT_EQ(events[3].Title, "Inicio lento del sistema");
    EXPECT_EQ(events[3].Count, 1);
    EXPECT_EQ(HealthScan::Score(events), 100 - 14 - 12 - 6 - 1);

    // Looking back no days finds nothing.
    EXPECT_TRUE(HealthScan::Run(0).empty());
}

TEST_F(SecurityScripts, AtMostTwoHundredEventsNewestFirst) {
    JsonValue records = JsonValue::array();
    for (int i = 250; i >= 1; --i) {
        records.push_back({{"log", "System"},
                           {"provider", "Ntfs"},
                           {"id", i % 2 ? 55 : 98},
                           {"time", Clock::FormatLocal(Clock::Now() - hours(i), "yyyy-MM-ddTHH:mm:ss")},
                           {"message", "Evento " + std::to_string(i) + "\r\nsegunda línea"}});
    }
    machine_.Set("/event_log/records", records);
    const auto events = HealthScan::Run(14);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Title, "Errores del sistema de archivos");
    EXPECT_EQ(events[0].Count, 200);
    EXPECT_EQ(events[0].Detail, "Evento 1");
    // The newest record's local time to the minute.
    std::string newest = records.back()["time"].get<std::string>().substr(0, 16);
    newest[10] = ' ';
    EXPECT_EQ(events[0].Last, newest);
}

TEST_F(SecurityScripts, AScriptOfAnotherShapeIsRefusedAndTheRuleSkipped) {
    std::string script = HealthScan::Script(HealthScan::Rules()[6], HealthScan::Since(14));
    script.replace(script.find("-MaxEvents 200"), 14, "-MaxEvents 5");
    const CommandResult r = Shell::PowerShell(script, HealthScan::kTimeoutSeconds);
    EXPECT_NE(r.Code, 0);
    EXPECT_FALSE(HealthScan::ReadOutput(HealthScan::Rules()[6], r));
}

TEST_F(SecurityScripts, AntivirusFromDefenderOrFromTheOtherProducts) {
    auto data = Protection::ReadAntivirus(
        Shell::PowerShell(Protection::kAntivirusScript, Protection::kAntivirusTimeoutSeconds));
    ASSERT_TRUE(data);
    EXPECT_EQ(Protection::Antivirus(data, true).Detail,
              "Microsoft Defender activo y al día, con protección contra alteraciones.");

    machine_.Set("/security/defender", nullptr);
    machine_.Set("/security/antivirus_products", JsonValue::array({"Windows Defender", "Norton 360", "Avast"}));
    data = Protection::ReadAntivirus(
        Shell::PowerShell(Protection::kAntivirusScript, Protection::kAntivirusTimeoutSeconds));
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->RealTime);
    EXPECT_EQ(Protection::Antivirus(data, true).Detail, "Protege Norton 360, Avast.");

    machine_.Set("/security/antivirus_products", JsonValue::array());
    data = Protection::ReadAntivirus(
        Shell::PowerShell(Protection::kAntivirusScript, Protection::kAntivirusTimeoutSeconds));
    EXPECT_EQ(Protection::Antivirus(data, true).Detail, "No se pudo leer el estado del antivirus.");
}

}  // namespace
}  // namespace kz
