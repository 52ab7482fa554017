/*
 * Checks the before-and-after measurement of a PC: parsing tool output, comparing stored results
 * and collecting a full set. The parsers take a CommandResult directly, so failures can be tried
 * without running a tool. Measurements are JSON objects labelled "antes" or "después"; Save adds
 * them to one results file, Load reads it back, LatestPair picks two and Compare turns two into
 * rows. The history tests share that file and remove it before and after each test.
 */
#include "core/performance/measure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;
using sim::testing::FreshMachine;

// The tests compare whole messages, so a change of wording in Measure has to be made here as well.
constexpr const char* kNoBoots = "Windows todavía no registró ningún arranque.";
constexpr const char* kNoLog =
    "Este Windows no tiene el registro de rendimiento de arranque, así que el tiempo de arranque no se puede medir "
    "aquí.";

TEST(MeasureServices, CountsEnglishAndSpanishNamesOfASuccessfulQuery) {
    // The label has to open the line, after optional blanks and in either letter case. The last
    // line has it behind DISPLAY_NAME and does not count, which leaves a, b and c.
    const std::string output =
        "\r\nSERVICE_NAME: a\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n\r\n  NOMBRE_SERVICIO: b\r\n"
        "\tservice_name: c\r\n DISPLAY_NAME: service_name: no\r\n";
    EXPECT_EQ(Measure::CountServices({0, output, ""}), 3);
    // A successful query that lists nothing is 0. A failed one gives no figure, even when its
    // output holds names, as with code 1060 below.
    EXPECT_EQ(Measure::CountServices({0, "", ""}), 0);
    EXPECT_EQ(Measure::CountServices({1060, output, ""}), std::nullopt);
    EXPECT_EQ(Measure::CountServices(CommandResult::Failed("tiempo agotado")), std::nullopt);
}

TEST(MeasureBootTimes, ReadsObjectsArraysAndEveryFailure) {
    const auto one = Measure::ParseBootTimes(
        {0, R"({"when":"2026-12-26T09:00:00.0000000+01:00","total":48250,"main":21350})", ""}, true);
    EXPECT_EQ(one.Message, "");
    // Milliseconds become seconds with one decimal: 48250 is 48.25 and gives 48.2, the tie going
    // to the even digit. A lone object is read as a list of one.
    EXPECT_EQ(one.Records, (std::vector<Measure::BootRecord>{{"2026-12-26T09:00:00.0000000+01:00", 48.2, 21.4}}));
    const auto many =
        Measure::ParseBootTimes({0, R"([{"when":"b","total":30000,"main":1000},{"total":null}])", ""}, false);
    // A missing "when" becomes "" and a null or missing number becomes 0, but the record stays.
    EXPECT_EQ(many.Records, (std::vector<Measure::BootRecord>{{"b", 30, 1}, {"", 0, 0}}));

    struct Case {
        CommandResult result;
        bool elevated;
        const char* message;
    };
    // The error text tells an empty log from a missing one, and a missing log gives the same
    // message with or without elevation. For other failures elevation picks the message. One
    // element that is not an object rejects the whole array, so the valid {"total": 1} is lost
    // with it.
    const Case cases[] = {
        {{1, "", "Get-WinEvent : No se encontraron eventos que coincidan..."}, true, kNoBoots},
        {{0, "  \r\n", "... FullyQualifiedErrorId : NoMatchingEventsFound,Microsoft..."}, true, kNoBoots},
        {{1, "", "... FullyQualifiedErrorId : NoMatchingLogsFound,Microsoft..."}, true, kNoLog},
        {{1, "", "... LogInfoUnavailable ..."}, false, kNoLog},
        {{1, "", "Acceso denegado"}, true, "No se pudo leer el registro de arranque de Windows."},
        {{1, "", "Acceso denegado"}, false, "El registro de arranque de Windows necesita permisos de administrador."},
        {CommandResult::Failed("tiempo agotado"), false,
         "El registro de arranque de Windows necesita permisos de administrador."},
        {{0, "{no json", ""}, true, "Respuesta inesperada del registro de arranque."},
        {{0, "42", ""}, true, "Respuesta inesperada del registro de arranque."},
        {{0, "[1, {\"total\": 1}]", ""}, true, "Respuesta inesperada del registro de arranque."},
    };
    for (const Case& c : cases) {
        const auto r = Measure::ParseBootTimes(c.result, c.elevated);
        EXPECT_EQ(r.Message, c.message) << c.result.Output << c.result.Error;
        EXPECT_TRUE(r.Records.empty()) << c.result.Output;
    }
}

JsonValue Labelled(const char* label, int n) {
    // The number tells entries with the same label apart.
    return JsonValue{{"label", label}, {"processes", n}};
}

TEST(MeasurePair, NewestDespuesWithAnEarlierAntes) {
    using Stored = std::vector<JsonValue>;
    // The list runs from oldest to newest. The "antes" numbered 3 comes after the "después" and
    // cannot be its starting point.
    const auto pair = Measure::LatestPair(Stored{Labelled("antes", 1), Labelled("después", 2), Labelled("antes", 3)});
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, Labelled("antes", 1));
    EXPECT_EQ(pair->second, Labelled("después", 2));
    // The newest "después" that has an "antes" before it wins.
    const auto later = Measure::LatestPair(
        Stored{Labelled("antes", 1), Labelled("antes", 2), Labelled("después", 3), Labelled("después", 4)});
    ASSERT_TRUE(later);
    // Of the two earlier "antes" the nearest is taken, 2 and not 1.
    EXPECT_EQ(later->first, Labelled("antes", 2));
    EXPECT_EQ(later->second, Labelled("después", 4));
    // Labels have to match exactly: a capital letter or a missing accent makes no pair.
    EXPECT_FALSE(Measure::LatestPair(Stored{Labelled("Antes", 1), Labelled("después", 2)}));
    EXPECT_FALSE(Measure::LatestPair(Stored{Labelled("antes", 1), Labelled("despues", 2)}));
    EXPECT_FALSE(Measure::LatestPair(Stored{Labelled("después", 1), Labelled("antes", 2)}));
    EXPECT_FALSE(Measure::LatestPair(Stored{}));
}

TEST(MeasureCompare, RowsOnlyForPlainValuesInBoth) {
    // An absent key, null or an array on one side drops the row, as for boot_main_seconds,
    // services_running and jitter_ms. The text "x" still counts as a plain value and is read as 0.
    const JsonValue before = JsonValue::parse(
        R"({"boot_seconds": 40.5, "processes": 200, "ram_used_gb": 6.5, "services_running": null,
            "ping_ms": 12, "jitter_ms": [1], "timer_latency_us": "x"})");
    const JsonValue after = JsonValue::parse(
        R"({"boot_main_seconds": 20, "boot_seconds": 30.5, "processes": 200, "ram_used_gb": 7.25,
            "services_running": 90, "ping_ms": 12, "jitter_ms": 2, "timer_latency_us": 50})");
    const auto rows = Measure::Compare(before, after);
    // The fifth value says whether the figures differ, the sixth whether the later one is lower
    // and so better. Boot time from 40.5 to 30.5 gives true, true; RAM from 6.5 to 7.25 gives
    // true, false.
    EXPECT_EQ(rows, (std::vector<Measure::ComparisonRow>{
                        {"Arranque completo", "s", 40.5, 30.5, true, true},
                        {"Procesos en segundo plano", "", 200, 200, false, false},
                        {"RAM en uso", "GB", 6.5, 7.25, true, false},
                        {"Ping", "ms", 12, 12, false, false},
                        {"Latencia del temporizador", "µs", 0, 50, true, false},
                    }));
}

class MeasureHistory : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist because a test writes the file directly. fs::remove does not
        // treat an absent file as an error.
        fs::create_directories(Measure::ResultsPath().parent_path());
        fs::remove(Measure::ResultsPath());
    }
    void TearDown() override { fs::remove(Measure::ResultsPath()); }
};

TEST_F(MeasureHistory, BadFilesLoadEmptyAndSavesKeepTheNewest30) {
    EXPECT_TRUE(Measure::Load().empty());
    // An object in place of the array loads as no history. In the array further down, 3 and "x"
    // are passed over and the one object is kept.
    test::WriteBytes(Measure::ResultsPath(), "{\"label\": \"antes\"}");
    EXPECT_TRUE(Measure::Load().empty());
    test::WriteBytes(Measure::ResultsPath(), R"([3, {"label": "antes"}, "x"])");
    ASSERT_EQ(Measure::Load().size(), 1u);
    fs::remove(Measure::ResultsPath());
    // Numbers 0 to 30 are 31 saves, one more than the file keeps, so entry 0 falls out.
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(Measure::Save(Labelled("antes", i)));
    const auto stored = Measure::Load();
    ASSERT_EQ(stored.size(), 30u);
    EXPECT_EQ(stored.front(), Labelled("antes", 1));
    EXPECT_EQ(stored.back(), Labelled("antes", 30));
}

TEST_F(MeasureHistory, CollectOnTheSimulatedMachine) {
    FreshMachine machine;
    // Real tools would report the host's own figures, which the fixed values below cannot match.
    if (!FreshMachine::ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
    const JsonValue m = Measure::Collect("antes");
    std::vector<std::string> keys;
    for (const auto& item : m.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"taken_at", "label", "processes", "ram_used_gb", "ram_total_gb", "ram_percent",
                                        "startup_enabled", "services_running", "boot_seconds", "boot_main_seconds",
                                        "ping_ms", "jitter_ms", "timer_latency_us", "notes"}));
    EXPECT_EQ(m["label"], "antes");
    EXPECT_GT(m["processes"].get<int>(), 0);
    EXPECT_GT(m["ram_total_gb"].get<double>(), 0);
    EXPECT_TRUE(m["startup_enabled"].is_number_integer());
    ASSERT_TRUE(m["services_running"].is_number_integer()) << m.dump();
    EXPECT_GT(m["services_running"].get<int>(), 10);
    // The newest of the machine's two boot records.
    EXPECT_EQ(m["boot_seconds"], 48.2);
    EXPECT_EQ(m["boot_main_seconds"], 21.4);
    EXPECT_TRUE(m["timer_latency_us"].is_number());
    EXPECT_EQ(m["notes"], JsonValue::array());
    ASSERT_TRUE(Measure::Save(m));
    EXPECT_EQ(Measure::Load().back(), m);

    // Without the boot log: no boot figures, a note instead, and no boot rows.
    machine.Set("/event_log/missing_logs", JsonValue::array({"Microsoft-Windows-Diagnostics-Performance/Operational"}));
    const JsonValue without = Measure::Collect("después");
    EXPECT_FALSE(without.contains("boot_seconds"));
    EXPECT_FALSE(without.contains("boot_main_seconds"));
    EXPECT_EQ(without["notes"], JsonValue::array({kNoLog}));
    // Compare needs a key on both sides, so the boot figures in m alone make no row.
    for (const auto& row : Measure::Compare(m, without)) EXPECT_EQ(row.Label.rfind("Arranque", 0), std::string::npos);
}

TEST(MeasureBootTimes, SimulatedLogAnswersTheScript) {
    FreshMachine machine;
    if (!FreshMachine::ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
    // Five records are asked for and the machine has two, newest first, so index 1 is the older
    // boot.
    const auto both = Measure::BootTimes(5);
    EXPECT_EQ(both.Message, "");
    ASSERT_EQ(both.Records.size(), 2u);
    EXPECT_EQ(both.Records[1].TotalSeconds, 62.1);
    EXPECT_EQ(both.Records[1].MainSeconds, 30.1);
    EXPECT_EQ(both.Records[0].When.size(), 33u) << both.Records[0].When;  // yyyy-MM-ddTHH:mm:ss.fffffff+hh:mm

    machine.Set("/event_log/records", JsonValue::array());
    EXPECT_EQ(Measure::BootTimes(1).Message, kNoBoots);
    // The records are still empty here, so a denied log has to win over the message for no boots.
    // The expected wording follows the rights that the simulated machine reports.
    machine.Set("/event_log/denied_logs", JsonValue::array({"Microsoft-Windows-Diagnostics-Performance/Operational"}));
    const bool admin = machine.Get("/system/is_admin") == true;
    EXPECT_EQ(Measure::BootTimes(1).Message, admin ? "No se pudo leer el registro de arranque de Windows."
                                                   : "El registro de arranque de Windows necesita permisos de "
                                                     "administrador.");
}

}  // namespace
}  // namespace kz
