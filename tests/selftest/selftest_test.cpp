// The self-test report's shape over fake checks, and the checks whose rules
// can be shown without the whole machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/error_types.h"
#include "core/network/player_tests.h"
#include "core/platform/culture.h"
#include "core/platform/process_control.h"
#include "core/selftest/selftest.h"
#include "core/storage/paths.h"
#include "tests/support/test_env.h"

namespace kz::SelfTest {
namespace {

using Args = std::vector<std::string>;

std::vector<std::string> Names(const std::vector<Check>& checks) {
    std::vector<std::string> names;
    for (const Check& c : checks) names.push_back(c.Name);
    return names;
}

// The full report in order. Core() picks from it by position, so a new check moves the indices
// used there.
const std::vector<std::string> kAll = {"versión",
                                       "catálogo",
                                       "estado aplicado",
                                       "comprobaciones",
                                       "marcas de entrenamiento",
                                       "puntuación",
                                       "detector de problemas",
                                       "monitor",
                                       "ping Colombia",
                                       "servidores de Valve",
                                       "proveedores de eventos gráficos",
                                       "PresentMon 5 s",
                                       "manifiesto",
                                       "inventario",
                                       "muestra en vivo",
                                       "temporizador",
                                       "procesos",
                                       "inicio",
                                       "plan",
                                       "ping",
                                       "dns actual",
                                       "msi",
                                       "presentmon",
                                       "modos",
                                       "juegos detectados",
                                       "vigilante (plantilla Competitivo)",
                                       "administrador",
                                       "aplicar y revertir (sys_menu_delay)"};

// The table's checks without the groups' (checks 7-12, 26 and 28).
std::vector<std::string> Core() {
    std::vector<std::string> core;
    // Indices count from 0, so check 7 has index 6. Leaving out eight of the 28 gives 20.
    for (std::size_t i = 0; i < kAll.size(); ++i)
        if (!((i >= 6 && i <= 11) || i == 25 || i == 27)) core.push_back(kAll[i]);
    return core;
}

TEST(SelfTestShape, GroupsAddTheirChecksInTheTablesOrderWhateverTheirOrder) {
    EXPECT_EQ(Names(Checks({"--selftest", "r.txt"})), Core());
    EXPECT_EQ(Core().size(), 20u);
    EXPECT_EQ(Names(Checks({"--selftest", "r.txt", "--write", "--games", "--fps", "--doctor"})), kAll);
    // The flags count wherever they stand, and --selftest is not needed for them.
    EXPECT_EQ(Names(Checks({"--doctor", "r.txt", "--fps", "--games", "--write"})), kAll);
    // Other spellings are not the groups.
    EXPECT_EQ(Names(Checks({"--selftest", "r.txt", "--FPS", "-fps", "--Doctor", "--games=1", "write"})), Core());
}

TEST(SelfTestShape, OkLinesCarryWholeMillisecondsAndErrorLinesTheTypeAndMessage) {
    int after = 0;
    const std::vector<std::string> lines = RunChecks({
        {"uno", [] { return std::string("bien"); }},
        {"dos", []() -> std::string { throw TimeoutException("se agotó el tiempo"); }},
        {"tres", []() -> std::string { throw std::runtime_error("raro"); }},
        {"cuatro",
         [&after] {
             ++after;
             return std::string();
         }},
    });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].rfind("[ok] uno: bien (", 0) == 0) << lines[0];
    // "[ok] uno: bien (" is 16 bytes long: 5 for the mark, 3 for the name, 2 for the colon and
    // space, 4 for the result and 2 before the time.
    const std::string ms = lines[0].substr(16);
    ASSERT_GE(ms.size(), 4u);
    EXPECT_EQ(ms.substr(ms.size() - 4), " ms)");
    // The first character that is no digit must be the space before "ms", which rules out a
    // decimal part.
    EXPECT_EQ(ms.find_first_not_of("0123456789"), ms.size() - 4) << ms;
    // The program's own exception keeps its type name; a plain standard one is reported as
    // "Exception". Neither line has a time.
    EXPECT_EQ(lines[1], "[!!] dos: TimeoutException: se agotó el tiempo");
    EXPECT_EQ(lines[2], "[!!] tres: Exception: raro");
    EXPECT_TRUE(lines[3].rfind("[ok] cuatro:  (", 0) == 0) << lines[3];
    EXPECT_EQ(after, 1);  // a throwing check never stops the next
}

TEST(SelfTestShape, TheReportIsCrLfWithoutBomAndReplacesAnOlderFile) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "informe autoprueba ñ.txt";
    // Longer than the new report, so bytes left over from the old file would show.
    test::WriteBytes(file, std::string(5000, 'x'));
    // The path goes in as UTF-8 text; its spaces and ñ have to survive the way back to a file
    // name.
    EXPECT_EQ(Finish(Paths::ToUtf8(file), {"[ok] versión: 18.4.1 (JIT) (0 ms)", "[ok] b: c (1 ms)"}), 0);
    EXPECT_EQ(test::ReadBytes(file), "[ok] versión: 18.4.1 (JIT) (0 ms)\r\n[ok] b: c (1 ms)\r\n");
}

TEST(SelfTestShape, AnUnwritableReportGivesOneAndALogLine) {
    test::TempDir dir;
    const std::filesystem::path missing = dir.path() / "no existe" / "informe.txt";
    // The log may already hold text from earlier tests, so only what is added after this length is
    // searched.
    const std::string before = test::ReadBytes(Paths::LogFile());
    EXPECT_EQ(Finish(Paths::ToUtf8(missing), {"[ok] a: b (0 ms)"}), 1);
    const std::string log = test::ReadBytes(Paths::LogFile()).substr(before.size());
    EXPECT_NE(log.find(std::string(kUnwritten)), std::string::npos) << log;
    // The missing folder is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A folder in the report's place cannot be replaced either.
    EXPECT_EQ(Finish(Paths::ToUtf8(dir.path()), {"[ok] a: b (0 ms)"}), 1);
}

TEST(SelfTestTexts, NumbersFlagsAndPriorityClassNames) {
    // Number follows the current culture: a decimal comma for es-ES, a point for en-US.
    Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    EXPECT_EQ(Number(42), "42");
    EXPECT_EQ(Number(-3), "-3");
    EXPECT_EQ(Number(12.5), "12,5");
    EXPECT_EQ(Number(0.1), "0,1");
    EXPECT_EQ(Number(std::nullopt), "");
    Culture::SetCurrentForTests(Culture::FromName("en-US"));
    EXPECT_EQ(Number(12.5), "12.5");
    // Ends the override, which would otherwise carry over into later tests.
    Culture::SetCurrentForTests(std::nullopt);
    EXPECT_EQ(Flag(true), "True");
    EXPECT_EQ(Flag(false), "False");
    const std::vector<std::pair<std::uint32_t, std::string>> classes{
        {ProcessControl::kIdlePriorityClass, "Idle"},
        {ProcessControl::kBelowNormalPriorityClass, "BelowNormal"},
        {ProcessControl::kNormalPriorityClass, "Normal"},
        {ProcessControl::kAboveNormalPriorityClass, "AboveNormal"},
        {ProcessControl::kHighPriorityClass, "High"},
        {ProcessControl::kRealtimePriorityClass, "RealTime"},
        {0x1234, "?"}};
    // The value 0x1234 is none of the six classes and gives "?" instead of an error.
    for (const auto& [value, name] : classes) EXPECT_EQ(PriorityClassName(value), name) << value;
}

// Sets the three fields the catalog text is checked on; the rest keep their defaults.
Tweak Make(const std::string& id, const std::string& section, bool manual = false) {
    Tweak t;
    t.Id = id;
    t.Sec = section;
    t.Manual = manual;
    return t;
}

TEST(SelfTestTexts, CatalogSectionsInOrderOfFirstAppearance) {
    // Sections follow first appearance, not the alphabet: red counts a and c, juegos b and e,
    // sistema d. The manual ones, b and d, are counted in their sections too.
    EXPECT_EQ(CatalogText({Make("a", "red"), Make("b", "juegos", true), Make("c", "red"), Make("d", "sistema", true),
                           Make("e", "juegos")}),
              "5 ajustes, 2 manuales, secciones: red=2,juegos=2,sistema=1");
    EXPECT_EQ(CatalogText({}), "0 ajustes, 0 manuales, secciones: ");
}

TEST(SelfTestTexts, ChecksCountTheFirstSixtyAndAlwaysSaySixty) {
    std::vector<Tweak> few;
    for (int i = 0; i < 7; ++i) few.push_back(Make("t" + std::to_string(i), "s"));
    int asked = 0;
    // The answers alternate from true, so calls 1, 3, 5 and 7 count: four. The 60 stays in the
    // text even with seven tweaks to ask about.
    EXPECT_EQ(ChecksText(few, [&asked](const OperationList&) { return ++asked % 2 == 1; }),
              "4/60 de los primeros ajustes detectados como activos");
    EXPECT_EQ(asked, 7);
    // Fifteen more than the limit; the counter shows that they are not even asked about.
    std::vector<Tweak> many(75, Make("x", "s"));
    asked = 0;
    EXPECT_EQ(ChecksText(many, [&asked](const OperationList&) { return ++asked > 0; }),
              "60/60 de los primeros ajustes detectados como activos");
    EXPECT_EQ(asked, 60);
}

TEST(SelfTestTexts, TimerFiguresInTheUsersCulture) {
    Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    SleepPrecision free;
    free.AvgMs = 1.93;
    SleepPrecision held;
    held.AvgMs = 1.07;
    held.P99Ms = 1.5;
    // The third figure is the resolution in force and the second the finest one; the 15.625 does
    // not appear. P99 is shown for the held measurement only.
    EXPECT_EQ(TimerText(TimerResolution::Resolution{15.625, 0.5, 1}, free, held),
              "res 1 ms (fina 0,5) · Sleep(1) sin pedir 1,93 ms · con 0,5 ms 1,07 ms p99 1,5");
    Culture::SetCurrentForTests(std::nullopt);
}

TEST(SelfTestTexts, TheLiveSampleQueryIsClosedAlsoWhenASampleFails) {
    int disposed = 0, samples = 0;
    auto failing = [&samples]() -> LiveSample {
        // The first sample succeeds and the second throws, so the query is already in use when the
        // error passes through.
        if (++samples == 2) throw InvalidOperationException("contador perdido");
        return {};
    };
    EXPECT_THROW(LiveSampleText(
                     failing, [&disposed] { ++disposed; }, [] {}),
                 InvalidOperationException);
    // Closing must happen once, and the exception still reaches the caller.
    EXPECT_EQ(disposed, 1);

    LiveSample s;
    s.Cpu = 12.5;
    s.PerThread = {10, 15, 20, 5};
    s.Ram = 41;
    s.CpuMhz = 3600;
    // The thread count is the size of PerThread, and the GPU load, left unset, leaves a blank
    // before its percent sign. Number is used in the expected text because the culture here is the
    // machine's.
    EXPECT_EQ(LiveSampleText([s] { return s; }, [&disposed] { ++disposed; }, [] {}),
              "CPU " + Number(12.5) + " % · 4 hilos · 3600 MHz · GPU  % · RAM 41 %");
    // One more for the successful run.
    EXPECT_EQ(disposed, 2);
}

TEST(SelfTestTexts, DoctorItemsAndTheFirstSixDrivers) {
    Doctor::Result r;
    r.Items = {DoctorItem{"Estabilidad", "bad", "Pantallazos", "", {}, {}},
               DoctorItem{"Hardware", "ok", "Disco", "", {}, {}}};
    // Eight drivers are counted but six listed, numbers 0 to 5. A field left empty shows as a
    // blank before "días".
    for (int i = 0; i < 8; ++i) r.Drivers.push_back(DriverInfo{"Tarjeta " + std::to_string(i), "NET", "1.0", {}, ""});
    const std::string text = DoctorText(r);
    EXPECT_EQ(text.substr(0, text.find(" || ")), "bad:Pantallazos | ok:Disco");
    EXPECT_NE(text.find(" || 8 controladores: NET Tarjeta 0 1.0 ( días); NET Tarjeta 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Tarjeta 5"), std::string::npos);
    EXPECT_EQ(text.find("Tarjeta 6"), std::string::npos);
}

class SelfTestTraining : public ::testing::Test {
protected:
    // Records outlive a test, so they are removed even when it fails.
    void TearDown() override { (void)PlayerTests::Forget(kTrainingTest); }
};

TEST_F(SelfTestTraining, ACleanStatePassesAndLeavesNoRecords) {
    (void)PlayerTests::Forget(kTrainingTest);
    EXPECT_EQ(TrainingMarks(), "guardar, mejor marca e historial correctos");
    EXPECT_EQ(PlayerTests::Best(kTrainingTest), std::nullopt);
}

TEST_F(SelfTestTraining, LeftoverRecordsFailWithTheirCountAndAreRemoved) {
    // The first mark beats nothing and returns false; 200 after 250 returns true, so a lower
    // figure is better here.
    ASSERT_FALSE(PlayerTests::Record(kTrainingTest, 250, true, "autoprueba"));
    ASSERT_TRUE(PlayerTests::Record(kTrainingTest, 200, true, "autoprueba"));
    const std::vector<std::string> lines = RunChecks({{"marcas de entrenamiento", TrainingMarks}});
    ASSERT_EQ(lines.size(), 1u);
    // The two marks left above and two made by the check itself give 4.
    EXPECT_EQ(lines[0], "[!!] marcas de entrenamiento: InvalidOperationException: historial 4, mejora False");
    // The failing check cleans up as well.
    EXPECT_EQ(PlayerTests::Best(kTrainingTest), std::nullopt);
}

}  // namespace
}  // namespace kz::SelfTest
