// The live monitor's texts over sample sequences, without the interface.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/platform/culture.h"
#include "ui/pages/analysis/monitor_rules.h"

namespace kz::ui {
namespace {

namespace MR = MonitorRules;

// Feeds hand-made samples to the monitor's rules and compares the card levels, Spanish texts,
// labels and thread bars that come back. The fixture keeps one set of counters for the length of a
// test and hands it to StatusCards with each sample, so the order of calls inside a test is the
// sequence being tested. Level runs one sample and leaves the matching card's text in lastText_,
// which has to be read before the next call replaces it. The culture is set to es-ES first because
// the expected figures use decimal commas.
class MonitorRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Culture::SetCurrentForTests(Culture::FromName("es-ES")); }
    void TearDown() override { Culture::SetCurrentForTests(std::nullopt); }

    // The level of the card titled `title` after the sample, or "" when it is absent.
    QString Level(const LiveSample& s, const char* title, const std::optional<Snapshot>& snapshot = std::nullopt) {
        // Each call passes counters_ on, so asking twice about the same sample counts as two
        // samples, whichever title is asked for.
        for (const MR::StatusCard& card : MR::StatusCards(s, counters_, snapshot))
            if (card.Title == QString::fromUtf8(title)) {
                lastText_ = card.Text;
                return card.Level;
            }
        // Emptied so that the text of a card found earlier cannot satisfy a check made after a
        // card went missing.
        lastText_.clear();
        return {};
    }
    MR::Counters counters_;
    QString lastText_;
};

LiveSample Load(double cpu, double ram = 40) {
    LiveSample s;
    s.Cpu = cpu;
    s.Ram = ram;
    return s;
}

TEST_F(MonitorRulesTest, AProcessorBusyThreeSamplesInARowWarnsAndOneNormalSampleClearsIt) {
    // The third 95 in a row warns. The 89 starts the count again, so the 95 after it is a first
    // busy sample and reads "ok".
    const std::pair<double, const char*> sequence[] = {{95, "ok"}, {95, "ok"}, {95, "warn"}, {89, "ok"}, {95, "ok"}};
    for (const auto& [cpu, level] : sequence) EXPECT_EQ(Level(Load(cpu), "Procesador"), level) << cpu;
    // The sequence ended on one busy sample, so this is the second and the 96 below the third. The
    // text quotes the latest sample, 96, not the 95 before it.
    Level(Load(95), "Procesador");
    EXPECT_EQ(Level(Load(96), "Procesador"), "warn");
    EXPECT_EQ(lastText_, "Lleva un rato al 96 %. Revisa en Procesos qué lo está usando.");
}

TEST_F(MonitorRulesTest, MemoryWarnsAtOnceAndTurnsBadWhenFullForThreeSamples) {
    EXPECT_EQ(Level(Load(10, 85), "Memoria"), "warn");
    EXPECT_EQ(lastText_, "85 % en uso. Cierra programas que no uses antes de jugar.");
    // The 85 above does not count towards the three full samples. If it did, the second 92 would
    // already be "bad".
    EXPECT_EQ(Level(Load(10, 92), "Memoria"), "warn");
    EXPECT_EQ(Level(Load(10, 92), "Memoria"), "warn");
    EXPECT_EQ(Level(Load(10, 92), "Memoria"), "bad");
    EXPECT_EQ(Level(Load(10, 40), "Memoria"), "ok");
}

TEST_F(MonitorRulesTest, TheClockHeldBackUnderLoadForThreeSamples) {
    LiveSample s = Load(70);
    s.CpuPerf = 55;
    EXPECT_EQ(Level(s, "Frecuencia"), "");
    EXPECT_EQ(Level(s, "Frecuencia"), "");
    EXPECT_EQ(Level(s, "Frecuencia"), "warn");
    s.Cpu = 40;  // no load: not held back
    EXPECT_EQ(Level(s, "Frecuencia"), "");
}

TEST_F(MonitorRulesTest, GraphicsTemperatures) {
    // The level is judged on the exact figure and the text on the rounded one: 86.6 is written as
    // 87 °C but still warns, while a true 87 is "bad".
    const std::pair<std::optional<double>, std::pair<const char*, const char*>> cases[] = {
        {std::nullopt, {"info", "Tu tarjeta no expone la temperatura a Windows (solo NVIDIA con nvidia-smi)."}},
        {79, {"ok", "79 °C."}},
        {80, {"warn", "80 °C: alta pero dentro de lo que aguantan la mayoría."}},
        {86.6, {"warn", "87 °C: alta pero dentro de lo que aguantan la mayoría."}},
        {87, {"bad", "87 °C: muy alta. Limpia el polvo y revisa los ventiladores."}},
    };
    for (const auto& [temp, expected] : cases) {
        LiveSample s = Load(10);
        s.GpuTemp = temp;
        EXPECT_EQ(Level(s, "Temperatura GPU"), expected.first);
        EXPECT_EQ(lastText_, QString::fromUtf8(expected.second));
    }
}

TEST_F(MonitorRulesTest, TheSystemDriveAndTheDiskHealth) {
    Snapshot pc;
    // With a total of 100 GB the free gigabytes are also the percentage, so one number drives both
    // figures in the texts.
    pc.SystemDriveTotalGb = 100;
    const std::pair<double, std::pair<const char*, const char*>> cases[] = {
        {9, {"bad", "Quedan 9 GB (9 %): libera espacio en Limpieza."}},
        {15, {"warn", "Quedan 15 GB (15 %)."}},
        {20, {"ok", "20 GB libres."}},
    };
    for (const auto& [free, expected] : cases) {
        pc.SystemDriveFreeGb = free;
        EXPECT_EQ(Level(Load(10), "Disco", pc), expected.first) << free;
        EXPECT_EQ(lastText_, QString::fromUtf8(expected.second));
    }
    // None of these health values gives a card, the empty one included; "Warning" below does.
    for (const char* health : {"Healthy", "Desconocido", "correcto", ""}) {
        pc.Disks = {Disk{"Samsung SSD 980 PRO", "SSD", "NVMe", 1000, health}};
        EXPECT_EQ(Level(Load(10), "Salud del disco", pc), "") << health;
    }
    pc.Disks = {Disk{"ST1000DM010", "HDD", "SATA", 1000, "Warning"}};
    EXPECT_EQ(Level(Load(10), "Salud del disco", pc), "bad");
    EXPECT_EQ(lastText_, "ST1000DM010: Windows informa «Warning». Haz una copia de tus archivos.");

    Snapshot noDrive;
    EXPECT_EQ(Level(Load(10), "Disco", noDrive), "") << "a system drive of size 0 gives no card";
}

TEST_F(MonitorRulesTest, LabelsBarsAndTemperatures) {
    LiveSample s = Load(37);
    s.CpuMhz = 4500;
    s.RamUsedGb = 12.34;
    s.DiskReadMbs = 12.3;
    s.DiskWriteMbs = 4.5;
    s.RecvKbs = 1200.4;
    s.SentKbs = 80.6;
    MR::Labels labels = MR::LabelsOf(s);
    EXPECT_EQ(labels.Cpu, "37 % · 4,50 GHz");
    EXPECT_EQ(labels.Ram, "40 % · 12,3 GB");
    EXPECT_EQ(labels.Gpu, "—");
    EXPECT_EQ(labels.Disk, "12,3 ↓  4,5 ↑ MB/s");
    EXPECT_EQ(labels.Net, "1200 ↓  81 ↑ KB/s");
    s.Gpu = 45.4;
    // 3584 MB divided by 1024 gives the 3,5 GB expected below. Before Gpu has a value its label is
    // a dash.
    s.VramUsedMb = 3584;
    EXPECT_EQ(MR::LabelsOf(s).Gpu, "45 % · 3,5 GB VRAM");

    EXPECT_EQ(MR::Temperatures(Load(10)), "Sin sensores accesibles");
    s.GpuTemp = 64.4;
    s.ThermalC = 41.8;
    s.ThermalZone = "TZ00";
    s.CpuPerf = 98.6;
    EXPECT_EQ(MR::Temperatures(s), "GPU       64 °C\nACPI TZ00 42 °C\nCPU al 99 % de su frecuencia base");

    for (int i = 0; i < 16; ++i) s.PerThread.push_back(i * 5.0);
    const std::vector<MR::ThreadBar> bars = MR::ThreadBars(s);
    ASSERT_EQ(bars.size(), 16u);
    EXPECT_EQ(bars.front(), (MR::ThreadBar{"Hilo 0", 0, "0 %"}));
    EXPECT_EQ(bars.back(), (MR::ThreadBar{"Hilo 15", 75, "75 %"}));
}

TEST_F(MonitorRulesTest, TheProtectionHeaderCountsWarnings) {
    const ProtectionItem ok{"Antivirus", "ok", "Activo", std::nullopt, std::nullopt};
    const ProtectionItem warn{"Firewall", "warn", "Desactivado", std::nullopt, std::nullopt};
    const ProtectionItem bad{"Control de cuentas", "bad", "Desactivado", std::nullopt, "uac"};
    EXPECT_EQ(MR::ProtectionHeader({ok}), "Todo en orden. KORVANE nunca desactiva estas protecciones.");
    EXPECT_EQ(MR::ProtectionHeader({ok, warn}),
              "1 aviso. KORVANE nunca desactiva estas protecciones; aquí ves cómo volver a activarlas.");
    // A "bad" item counts as a warning too and an "ok" one does not, so three items give "2
    // avisos".
    EXPECT_EQ(MR::ProtectionHeader({warn, bad, ok}),
              "2 avisos. KORVANE nunca desactiva estas protecciones; aquí ves cómo volver a activarlas.");
}

}  // namespace
}  // namespace kz::ui
