/*
 * Checks the path from raw inputs to a finished report: Build gathers the system, applied changes,
 * findings, benchmarks and FPS runs into one JSON object, and ToCsv and ToHtml turn that object
 * into text. The shared fixture fixes the clock and the culture, because the creation time and the
 * figures in the HTML system table depend on them. Narrow tests look at single sections, rows and
 * escapes. The last two compare both renderings of one report character by character, so a change
 * in wording, order or spacing has to be made there as well.
 */
#include "core/engine/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "core/platform/culture.h"

namespace kz {
namespace {

// Keys come in the order of iteration, so comparing the result checks the order of the members as
// well as their names.
std::vector<std::string> Keys(const JsonValue& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Lines of a text split at line feeds (a carriage return stays in its line).
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The search resumes at start, which already lies behind the last line feed, so two line feeds
    // in a row give an empty line between them.
    for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    // The rest is added even when it is empty: "a\nb\n" gives "a", "b" and "". This is why the
    // expected lists below end with an empty string, which proves the final line feed.
    lines.push_back(text.substr(start));
    return lines;
}

// Counts matches that don't overlap, since the search moves on by the length of the part: "aa"
// occurs once in "aaa". The part must not be empty, or the search would stay in place and not end.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The day makes a benchmark recognisable in two places: Bench(3) is created at 2024-01-03T10:00:00
// and has a single-thread figure of 803. The other values are the same for all days.
JsonValue Bench(int day) {
    // The zero keeps the day at two digits, so the date has the same shape for day 3 and day 12.
    const std::string created = "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T10:00:00";
    return JsonValue{
        {"created", created},     {"cpu_single_mb_s", 800 + day}, {"cpu_multi_mb_s", 5000}, {"memory_gb_s", 18.25},
        {"disk_write_mb_s", 950}, {"disk_read_mb_s", 1800},       {"timer_latency_us", 12}, {"label", "prueba"},
        {"notes", {"una nota"}}};
}

class ReportsTest : public ::testing::Test {
protected:
    // 2024-01-01 00:00 UTC, one hour east.
    ScopedManualClock clock_;
    // Gives a decimal comma in the memory and disk rows of the HTML. A test may put another
    // culture on top for its own scope.
    ScopedCulture culture_{"es-ES"};
    // An empty list that stands in for the changes or the benchmarks where a test isn't about
    // them.
    const std::vector<JsonValue> none_;
};

TEST_F(ReportsTest, AnEmptyReportHasItsKeysInOrderAndEmptySections) {
    // The last argument is a pointer, and null means that there are no runs. The section is still
    // written, as an empty array.
    const JsonValue report = Reports::Build(std::optional<Snapshot>(), none_, {}, none_, nullptr);
    EXPECT_EQ(Keys(report), (std::vector<std::string>{"app", "created", "system", "applied_changes", "findings",
                                                      "benchmarks", "fps_runs"}));
    EXPECT_EQ(report["app"], "KORVANE Zorariviv 18.4.1");
    // The clock stands at midnight UTC and the zone is one hour ahead, so local time is written,
    // without an offset.
    EXPECT_EQ(report["created"], "2024-01-01T01:00:00");
    // A missing snapshot gives an empty object rather than null, so the section keeps its type.
    EXPECT_EQ(report["system"], JsonValue::object());
    for (const char* key : {"applied_changes", "findings", "benchmarks", "fps_runs"})
        EXPECT_EQ(report[key], JsonValue::array()) << key;
}

TEST_F(ReportsTest, PrivateKeysLeaveTheSystemAndTheRestStaysAsGiven) {
    // Here the system comes as ready JSON, through a pointer. The keys user, username and
    // components are dropped, while cpu and cores pass unchanged.
    const JsonValue withPrivate = {
        {"cpu", "X"}, {"user", "ana"}, {"username", "ana"}, {"components", {1, 2}}, {"cores", 4}};
    JsonValue report = Reports::Build(&withPrivate, none_, {}, none_, nullptr);
    EXPECT_EQ(report["system"], (JsonValue{{"cpu", "X"}, {"cores", 4}}));

    Snapshot snapshot;
    snapshot.Cpu = "Ryzen";
    snapshot.Gpus = {Gpu{"RTX", "31.0", "2024-01-02", 144, "2560×1440"}};
    report = Reports::Build(std::optional<Snapshot>(snapshot), none_, {}, none_, nullptr);
    // Through the snapshot the section equals ToJson in full, so the filter takes nothing away
    // from a regular snapshot.
    EXPECT_EQ(report["system"], snapshot.ToJson());

    // A system that is no JSON object is replaced by an empty one instead of being copied or
    // raising an error.
    const JsonValue notAnObject = JsonValue::array({1});
    EXPECT_EQ(Reports::Build(&notAnObject, none_, {}, none_, nullptr)["system"], JsonValue::object());
}

TEST_F(ReportsTest, TheInputsAreCopiedInTheirOrder) {
    // The ids run b, a and the benchmarks day 2, day 1, so sorting in Build would show up in the
    // checks.
    std::vector<JsonValue> changes{{{"id", "b"}, {"title", "B"}}, {{"id", "a"}, {"title", "A"}}};
    std::vector<Finding> findings{{"f1", "aviso", "T1", "D1", "cleaner"}, {"f2", "info", "T2", "D2", ""}};
    std::vector<JsonValue> benches{Bench(2), Bench(1)};
    std::vector<JsonValue> runs{{{"app", "a.exe"}, {"avg_fps", 60}}, {{"app", "b.exe"}}};
    const JsonValue report = Reports::Build(std::optional<Snapshot>(), changes, findings, benches, &runs);

    // The inputs are changed after Build has returned. The report must still show the old values,
    // which proves that it holds copies, also of the runs passed by pointer.
    runs[0]["app"] = "changed.exe";
    changes[0]["title"] = "changed";
    EXPECT_EQ(report["fps_runs"][0]["app"], "a.exe");
    EXPECT_EQ(report["fps_runs"][1], (JsonValue{{"app", "b.exe"}}));
    EXPECT_EQ(report["applied_changes"][0], (JsonValue{{"id", "b"}, {"title", "B"}}));
    EXPECT_EQ(report["benchmarks"][0], Bench(2));
    // Stops the test if a finding is lost, before the indexing below would reach past the end of
    // the list.
    ASSERT_EQ(report["findings"].size(), 2u);
    // Of the five fields of a finding three reach the report: "f1" and "cleaner" are left out.
    EXPECT_EQ(report["findings"][0], (JsonValue{{"severity", "aviso"}, {"title", "T1"}, {"detail", "D1"}}));
    EXPECT_EQ(Keys(report["findings"][1]), (std::vector<std::string>{"severity", "title", "detail"}));
}

// What a report may say about the machine: exactly these keys. A member
// added to the snapshot later fails here before it reaches a report.
TEST_F(ReportsTest, TheSystemSectionHoldsOnlyTheInventoryKeys) {
    // One graphics card and one disk are filled in so that their nested objects exist and their
    // keys can be checked. The other members stay at their defaults and still have to appear as
    // keys.
    Snapshot snapshot;
    snapshot.Gpus = {Gpu{"RTX", "31.0", "2024-01-02", 144, "2560×1440"}};
    snapshot.Disks = {Disk{"Samsung 980", "SSD", "NVMe", 1000.2, "Healthy"}};
    const JsonValue report = Reports::Build(std::optional<Snapshot>(snapshot), none_, {}, none_, nullptr);
    const JsonValue& system = report["system"];
    // The comparison covers the order too, so moving a member fails as well as adding or removing
    // one.
    EXPECT_EQ(Keys(system), (std::vector<std::string>{"cpu",
                                                      "cores",
                                                      "threads",
                                                      "max_clock_mhz",
                                                      "gpus",
                                                      "ram_gb",
                                                      "ram_modules",
                                                      "ram_speed_mhz",
                                                      "os_name",
                                                      "os_build",
                                                      "board",
                                                      "bios",
                                                      "disks",
                                                      "power_plan",
                                                      "is_laptop",
                                                      "system_drive_free_gb",
                                                      "system_drive_total_gb",
                                                      "system_drive_media",
                                                      "boot_time",
                                                      "collected_at"}));
    // The nested objects need their own check, because the list above sees gpus and disks just as
    // names.
    ASSERT_EQ(system["gpus"].size(), 1u);
    EXPECT_EQ(Keys(system["gpus"][0]),
              (std::vector<std::string>{"name", "driver_version", "driver_date", "refresh_rate", "resolution"}));
    ASSERT_EQ(system["disks"].size(), 1u);
    EXPECT_EQ(Keys(system["disks"][0]), (std::vector<std::string>{"name", "media", "bus", "size_gb", "health"}));
}

// Quotes inside a quoted field are doubled: say "hi" becomes "say ""hi""". A carriage return alone
// doesn't cause quoting, so a field can hold one unquoted.
TEST_F(ReportsTest, CsvFieldsAreQuotedOnlyForCommaQuoteOrLineFeed) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\ralone", "cr\ralone"},
        {"=1+1", "=1+1"},  // written as it is: no formula guard
    };
    for (const auto& c : cases) EXPECT_EQ(Reports::Csv(c.in), c.out) << c.in;
}

TEST_F(ReportsTest, AnEmptyCsvHasTheHeaderAndTheTwoReportRows) {
    // The sections without data add no rows, not even a row with an empty value.
    const JsonValue report = Reports::Build(std::optional<Snapshot>(), none_, {}, none_, nullptr);
    EXPECT_EQ(Reports::ToCsv(report),
              "seccion,clave,valor\nreporte,aplicacion,KORVANE Zorariviv 18.4.1\nreporte,fecha,2024-01-01T01:00:00\n");
}

TEST_F(ReportsTest, CsvSystemArraysGiveOneRowPerMemberOfEachObject) {
    // Each member covers one shape of value: objects in an array, plain items in an array, both
    // mixed, a nested object and null.
    const JsonValue system = {
        {"gpus", JsonValue::array({JsonValue{{"name", "A"}, {"driver_version", "1"}},
                                   JsonValue{{"name", "B"}, {"driver_version", "2"}}})},
        {"tags", JsonValue::array({"x", "y"})},
        {"mixed", JsonValue::array({"x", JsonValue{{"k", true}}})},
        {"nested", {{"inner", {{"n", 1}}}, {"ñ", "é"}}},
        {"missing", nullptr},
    };
    const JsonValue report = Reports::Build(&system, none_, {}, none_, nullptr);
    const auto lines = Lines(Reports::ToCsv(report));
    // Plain items in an array get no row, so tags is absent. They still count for the index, which
    // is why the object in mixed is number 1. Null gives a row with an empty value. The nested
    // object takes six entries here because its field contains line feeds and Lines splits at
    // them.
    const std::vector<std::string> expected{
        "seccion,clave,valor",
        "reporte,aplicacion,KORVANE Zorariviv 18.4.1",
        "reporte,fecha,2024-01-01T01:00:00",
        "sistema,gpus[0].name,A",
        "sistema,gpus[0].driver_version,1",
        "sistema,gpus[1].name,B",
        "sistema,gpus[1].driver_version,2",
        "sistema,mixed[1].k,true",
        // The nested object: indented JSON (CR LF, \u escapes) in one quoted field.
        "sistema,nested,\"{\r",
        "  \"\"inner\"\": {\r",
        "    \"\"n\"\": 1\r",
        "  },\r",
        "  \"\"\\u00f1\"\": \"\"\\u00e9\"\"\r",
        "}\"",
        "sistema,missing,",
        "",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ReportsTest, CsvWritesChangesFindingsBenchmarksWithoutNotesAndRunsByApp) {
    // One benchmark has notes and the other doesn't. Both must give the same eight kinds of row,
    // so the notes leave no trace in the CSV.
    JsonValue bench = Bench(3);
    bench.erase("notes");
    const std::vector<JsonValue> benches{Bench(2), bench};
    // The second run is a JSON null, not an object. It must be passed over without a row and
    // without an error.
    const std::vector<JsonValue> runs{{{"app", "juego.exe"}, {"avg_fps", 144.5}, {"when", "2024-01-01 10:00"}},
                                      nullptr};
    // The title contains a comma and so comes out quoted. The detail of the finding must not
    // appear, since a finding's row holds its severity and title alone.
    const JsonValue report = Reports::Build(std::optional<Snapshot>(), {{{"id", "t1"}, {"title", "Uno, dos"}}},
                                            {{"f", "aviso", "Título", "no se escribe", ""}}, benches, &runs);
    const std::string csv = Reports::ToCsv(report);
    const auto lines = Lines(csv);
    // The first column tells rows of the same kind apart: it joins "prueba" with the creation time
    // of the benchmark and "fps" with the app of the run.
    const std::vector<std::string> expected{
        "seccion,clave,valor",
        "reporte,aplicacion,KORVANE Zorariviv 18.4.1",
        "reporte,fecha,2024-01-01T01:00:00",
        "cambios,t1,\"Uno, dos\"",
        "hallazgos,aviso,Título",
        "prueba 2024-01-02T10:00:00,created,2024-01-02T10:00:00",
        "prueba 2024-01-02T10:00:00,cpu_single_mb_s,802",
        "prueba 2024-01-02T10:00:00,cpu_multi_mb_s,5000",
        "prueba 2024-01-02T10:00:00,memory_gb_s,18.25",
        "prueba 2024-01-02T10:00:00,disk_write_mb_s,950",
        "prueba 2024-01-02T10:00:00,disk_read_mb_s,1800",
        "prueba 2024-01-02T10:00:00,timer_latency_us,12",
        "prueba 2024-01-02T10:00:00,label,prueba",
        "prueba 2024-01-03T10:00:00,created,2024-01-03T10:00:00",
        "prueba 2024-01-03T10:00:00,cpu_single_mb_s,803",
        "prueba 2024-01-03T10:00:00,cpu_multi_mb_s,5000",
        "prueba 2024-01-03T10:00:00,memory_gb_s,18.25",
        "prueba 2024-01-03T10:00:00,disk_write_mb_s,950",
        "prueba 2024-01-03T10:00:00,disk_read_mb_s,1800",
        "prueba 2024-01-03T10:00:00,timer_latency_us,12",
        "prueba 2024-01-03T10:00:00,label,prueba",
        "fps juego.exe,app,juego.exe",
        "fps juego.exe,avg_fps,144.5",
        "fps juego.exe,when,2024-01-01 10:00",
        "",
    };
    EXPECT_EQ(lines, expected);
    // Rows end with a bare line feed. The CR LF pairs of a nested object belong to the indented
    // JSON inside its field, and there is no such object here.
    EXPECT_EQ(csv.find('\r'), std::string::npos);
}

// Besides the five markup characters, the code points from 160 to 255 become decimal references: é
// is 233, and ÿ is the last one at 255. Ā at 256 and the dash stay as they are. A character beyond
// the 16-bit range becomes one reference, 128512 for the emoji, not two halves. An invalid byte is
// replaced by U+FFFD, which then stays unencoded.
TEST_F(ReportsTest, HtmlEncodingOfInsertedValues) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"<b>", "&lt;b&gt;"},
        {"a & b", "a &amp; b"},
        {"\"x\"", "&quot;x&quot;"},
        {"'", "&#39;"},
        {"é", "&#233;"},
        {"\u00a0", "&#160;"},
        {"ÿ", "&#255;"},
        {"·", "&#183;"},
        {"😀", "&#128512;"},
        {"—", "—"},
        {"Ā", "Ā"},
        {"plain", "plain"},
        {"bad \xff byte", "bad \uFFFD byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(Reports::HtmlEncode(c.in), c.out) << c.in;
}

TEST_F(ReportsTest, HtmlWithoutDataShowsTheEmptyStates) {
    const std::string html = Reports::ToHtml(Reports::Build(std::optional<Snapshot>(), none_, {}, none_, nullptr));
    // Missing values show differently by row: numbers fall to 0, the processor, Windows and disk
    // texts stay blank next to their fixed words, and the graphics, power plan and board rows show
    // a dash.
    const std::string systemTable =
        "<h2>Sistema</h2><table>"
        "<tr><th>Procesador</th><td> &#183; 0 n&#250;cleos / 0 hilos</td></tr>"
        "<tr><th>Gr&#225;ficos</th><td>—</td></tr>"
        "<tr><th>Memoria</th><td>0 GB en 0 m&#243;dulo(s)</td></tr>"
        "<tr><th>Windows</th><td> (compilaci&#243;n )</td></tr>"
        "<tr><th>Disco del sistema</th><td> &#183; 0 GB libres de 0 GB</td></tr>"
        "<tr><th>Plan de energ&#237;a</th><td>—</td></tr>"
        "<tr><th>Placa base</th><td>—</td></tr>"
        "</table>\n";
    EXPECT_NE(html.find(systemTable), std::string::npos) << html;
    // Each text must occur exactly once, so an empty section can't borrow the message of another.
    // The colspan of 7 matches the seven columns of both tables.
    for (const char* empty : {"<ul><li>Sin hallazgos.</li></ul>\n", "<ul><li>Ninguno.</li></ul>\n",
                              "<tr><td colspan=7>Sin pruebas.</td></tr></table>\n",
                              "<tr><td colspan=7>Sin mediciones.</td></tr></table>\n"})
        EXPECT_EQ(Count(html, empty), 1u) << empty;
    EXPECT_TRUE(html.starts_with("<!doctype html><html lang=\"es\"><head>"));
    // The document ends right after the closing tag, without a line feed.
    EXPECT_TRUE(html.ends_with("</p></body></html>"));
}

TEST_F(ReportsTest, HtmlShowsTheLastTenBenchmarksOldestFirstWhileJsonAndCsvKeepAll) {
    std::vector<JsonValue> benches;
    // Twelve benchmarks are two more than the HTML shows, so days 1 and 2 must drop out and days 3
    // to 12 remain.
    for (int day = 1; day <= 12; ++day) benches.push_back(Bench(day));
    const JsonValue report = Reports::Build(std::optional<Snapshot>(), none_, {}, benches, nullptr);
    EXPECT_EQ(report["benchmarks"].size(), 12u);
    // Each benchmark has one created row. The report's own date is written under the key fecha and
    // doesn't add to the count.
    EXPECT_EQ(Count(Reports::ToCsv(report), ",created,"), 12u);

    const std::string html = Reports::ToHtml(report);
    // The pattern needs a date in the first cell of a row, so the creation date in the page
    // heading isn't counted.
    EXPECT_EQ(Count(html, "<tr><td>2024-01-"), 10u);
    EXPECT_EQ(html.find("<td>2024-01-01T10:00:00</td>"), std::string::npos);
    EXPECT_EQ(html.find("<td>2024-01-02T10:00:00</td>"), std::string::npos);
    const std::size_t third = html.find("<tr><td>2024-01-03T10:00:00</td><td>803</td><td>5000</td><td>18.25</td>");
    const std::size_t twelfth = html.find("<tr><td>2024-01-12T10:00:00</td>");
    // Both positions must be real before they are compared: npos is the largest value, so a
    // missing twelfth row would otherwise pass the less-than check.
    ASSERT_NE(third, std::string::npos);
    ASSERT_NE(twelfth, std::string::npos);
    EXPECT_LT(third, twelfth);
    // The notes are part of the benchmark in the report but must not show up in the page.
    EXPECT_EQ(html.find("una nota"), std::string::npos);
}

TEST_F(ReportsTest, HtmlMemoryRowInTheUsersCultureAndTheSpeedOnlyWhenKnown) {
    struct Case {
        // Held as JSON so that a case can pass a number, null or text. Zero, null and text that is
        // no number all count as unknown and drop the "a ... MHz" part.
        JsonValue speed;
        std::string row;
    } cases[] = {
        {3200, "<td>31,9 GB en 2 m&#243;dulo(s) a 3200 MHz</td>"},
        {0, "<td>31,9 GB en 2 m&#243;dulo(s)</td>"},
        {nullptr, "<td>31,9 GB en 2 m&#243;dulo(s)</td>"},
        {"3200", "<td>31,9 GB en 2 m&#243;dulo(s) a 3200 MHz</td>"},  // the tolerant reader takes numeric text
        {"rápida", "<td>31,9 GB en 2 m&#243;dulo(s)</td>"},
    };
    for (const auto& c : cases) {
        // The other system values are left out; the memory row has to come out right without them.
        const JsonValue system = {{"ram_gb", 31.9}, {"ram_modules", 2}, {"ram_speed_mhz", c.speed}};
        const std::string html = Reports::ToHtml(Reports::Build(&system, none_, {}, none_, nullptr));
        EXPECT_NE(html.find(c.row), std::string::npos) << c.speed.dump();
    }
    // Takes over from the Spanish culture of the fixture until the test ends, so the same 31.9 is
    // now written with a point. This system has no speed key at all, a further case of an unknown
    // speed.
    ScopedCulture english("en-US");
    const JsonValue system = {{"ram_gb", 31.9}, {"ram_modules", 2}};
    // The searched text stops before the ó of the unit, which is written as a reference in the
    // page.
    EXPECT_NE(Reports::ToHtml(Reports::Build(&system, none_, {}, none_, nullptr)).find("<td>31.9 GB en 2 m"),
              std::string::npos);
}

// One small report whole, in both renderings.
class ReportsFixture : public ReportsTest {
protected:
    // The inputs are locals that end with this call. The returned report can outlive them because
    // Build copies what it is given.
    JsonValue Report() const {
        // There is no board key, so the HTML shows a dash in that row and the CSV has no row for
        // it.
        const JsonValue system = {
            {"cpu", "Ryzen 5 5600X"},
            {"cores", 6},
            {"threads", 12},
            {"gpus", JsonValue::array({JsonValue{{"name", "RTX 3060"}, {"driver_version", "31.0"}}})},
            {"ram_gb", 15.9},
            {"ram_modules", 2},
            {"ram_speed_mhz", 3200},
            {"os_name", "Windows 11 Pro"},
            {"os_build", "22631"},
            {"power_plan", "Equilibrado"},
            {"system_drive_media", "SSD"},
            {"system_drive_free_gb", 120.5},
            {"system_drive_total_gb", 465.7},
        };
        // The second change has no title. The CSV writes an empty value for it, while the HTML
        // falls back to the id, sin_titulo.
        const std::vector<JsonValue> changes{{{"id", "t1"}, {"title", "Título & más"}}, {{"id", "sin_titulo"}}};
        // The title has a comma and angle brackets: the CSV quotes it and keeps the brackets, the
        // HTML keeps the comma and encodes the brackets. The 9,6 is part of the given text and
        // isn't formatted by the report.
        const std::vector<Finding> findings{{"disk", "aviso", "Poco espacio, <limpia>", "Quedan 9,6 GB", "cleaner"}};
        // The notes are present here so that both whole renderings show them left out.
        const std::vector<JsonValue> benches{{{"created", "2024-01-01T00:30:00"},
                                              {"cpu_single_mb_s", 812.5},
                                              {"cpu_multi_mb_s", 5120},
                                              {"memory_gb_s", 18.25},
                                              {"disk_write_mb_s", 950},
                                              {"disk_read_mb_s", 1800},
                                              {"timer_latency_us", 12.5},
                                              {"label", "antes"},
                                              {"notes", {"n"}}}};
        // The figures mix whole numbers and fractions, so 98 must not turn into 98.0 in either
        // rendering.
        const std::vector<JsonValue> runs{{{"app", "juego.exe"},
                                           {"avg_fps", 144.2},
                                           {"low_1", 98},
                                           {"low_01", 80.5},
                                           {"stutters", 1},
                                           {"micro_stutters", 3},
                                           {"seconds", 30}}};
        return Reports::Build(&system, changes, findings, benches, &runs);
    }
};

// Numbers keep a decimal point in the CSV although the culture is Spanish: ram_gb is 15.9 here and
// 15,9 GB in the HTML. The rows of a section follow the order of the members in the JSON, so
// reordering the inputs in Report changes this text.
TEST_F(ReportsFixture, WholeCsv) {
    EXPECT_EQ(Reports::ToCsv(Report()),
              "seccion,clave,valor\n"
              "reporte,aplicacion,KORVANE Zorariviv 18.4.1\n"
              "reporte,fecha,2024-01-01T01:00:00\n"
              "sistema,cpu,Ryzen 5 5600X\n"
              "sistema,cores,6\n"
              "sistema,threads,12\n"
              "sistema,gpus[0].name,RTX 3060\n"
              "sistema,gpus[0].driver_version,31.0\n"
              "sistema,ram_gb,15.9\n"
              "sistema,ram_modules,2\n"
              "sistema,ram_speed_mhz,3200\n"
              "sistema,os_name,Windows 11 Pro\n"
              "sistema,os_build,22631\n"
              "sistema,power_plan,Equilibrado\n"
              "sistema,system_drive_media,SSD\n"
              "sistema,system_drive_free_gb,120.5\n"
              "sistema,system_drive_total_gb,465.7\n"
              "cambios,t1,Título & más\n"
              "cambios,sin_titulo,\n"
              "hallazgos,aviso,\"Poco espacio, <limpia>\"\n"
              "prueba 2024-01-01T00:30:00,created,2024-01-01T00:30:00\n"
              "prueba 2024-01-01T00:30:00,cpu_single_mb_s,812.5\n"
              "prueba 2024-01-01T00:30:00,cpu_multi_mb_s,5120\n"
              "prueba 2024-01-01T00:30:00,memory_gb_s,18.25\n"
              "prueba 2024-01-01T00:30:00,disk_write_mb_s,950\n"
              "prueba 2024-01-01T00:30:00,disk_read_mb_s,1800\n"
              "prueba 2024-01-01T00:30:00,timer_latency_us,12.5\n"
              "prueba 2024-01-01T00:30:00,label,antes\n"
              "fps juego.exe,app,juego.exe\n"
              "fps juego.exe,avg_fps,144.2\n"
              "fps juego.exe,low_1,98\n"
              "fps juego.exe,low_01,80.5\n"
              "fps juego.exe,stutters,1\n"
              "fps juego.exe,micro_stutters,3\n"
              "fps juego.exe,seconds,30\n");
}

// The culture reaches the memory and disk rows, with 15,9 and 120,5, but not the benchmark and FPS
// cells, with 812.5 and 144.2. Inserted values are encoded, as in T&#237;tulo, while some of the
// fixed text holds its accents directly, as in Aplicación, and some as references.
TEST_F(ReportsFixture, WholeHtml) {
    // Neighbouring literals join without a break, so the page has a line feed just where \n is
    // written. Splitting a literal differently changes nothing, but moving a \n does.
    EXPECT_EQ(Reports::ToHtml(Report()),
              "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Reporte KORVANE</title>\n"
              "<style>body{font-family:Inter,'Segoe UI',Arial,sans-serif;color:#111;margin:32px;font-size:12px}"
              "h1{font-size:20px;margin:0}\n"
              "h2{font-size:14px;margin:24px 0 8px;border-bottom:1px solid #e5e7eb;padding-bottom:4px}"
              "table{border-collapse:collapse;width:100%}\n"
              "th,td{text-align:left;padding:4px 8px;border-bottom:1px solid #f1f5f9;vertical-align:top}"
              "th{color:#4b5563;font-weight:600;width:28%}.muted{color:#6b7280}</style></head><body>\n"
              "<h1>Reporte del equipo</h1><p class=\"muted\">KORVANE Zorariviv 18.4.1 · 2024-01-01T01:00:00</p>\n"
              "<h2>Sistema</h2><table>"
              "<tr><th>Procesador</th><td>Ryzen 5 5600X &#183; 6 n&#250;cleos / 12 hilos</td></tr>"
              "<tr><th>Gr&#225;ficos</th><td>RTX 3060</td></tr>"
              "<tr><th>Memoria</th><td>15,9 GB en 2 m&#243;dulo(s) a 3200 MHz</td></tr>"
              "<tr><th>Windows</th><td>Windows 11 Pro (compilaci&#243;n 22631)</td></tr>"
              "<tr><th>Disco del sistema</th><td>SSD &#183; 120,5 GB libres de 465,7 GB</td></tr>"
              "<tr><th>Plan de energ&#237;a</th><td>Equilibrado</td></tr>"
              "<tr><th>Placa base</th><td>—</td></tr></table>\n"
              "<h2>Hallazgos</h2><ul><li><b>Poco espacio, &lt;limpia&gt;</b> — Quedan 9,6 GB</li></ul>\n"
              "<h2>Cambios aplicados por KORVANE</h2><ul><li>T&#237;tulo &amp; m&#225;s</li><li>sin_titulo</li></ul>\n"
              "<h2>Pruebas de rendimiento</h2><table><tr><th>Fecha</th><th>CPU 1 hilo (MB/s)</th>"
              "<th>CPU multihilo (MB/s)</th><th>Memoria (GB/s)</th><th>Escritura (MB/s)</th><th>Lectura (MB/s)</th>"
              "<th>Latencia temporizador (µs)</th></tr>"
              "<tr><td>2024-01-01T00:30:00</td><td>812.5</td><td>5120</td><td>18.25</td><td>950</td><td>1800</td>"
              "<td>12.5</td></tr></table>\n"
              "<h2>Mediciones de FPS (PresentMon)</h2><table><tr><th>Aplicación</th><th>FPS medio</th><th>1 % bajo</th>"
              "<th>0,1 % bajo</th><th>Tirones</th><th>Microtirones</th><th>Segundos</th></tr>"
              "<tr><td>juego.exe</td><td>144.2</td><td>98</td><td>80.5</td><td>1</td><td>3</td><td>30</td></tr>"
              "</table>\n"
              "<p class=\"muted\">Este reporte no contiene identificadores del hardware (números de serie) ni datos "
              "personales.</p></body></html>");
}

}  // namespace
}  // namespace kz
