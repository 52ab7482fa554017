// The event-log health scan: the scripts it builds, how it reads what they
// print, the order and the score, over a fake PowerShell.
#include "core/analysis/health_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/platform/clock.h"

namespace kz {
namespace {

using namespace std::chrono;
namespace H = HealthScan;

HealthEvent Event(std::string severity, int count, std::string title = "t") {
    return HealthEvent{"c", std::move(severity), std::move(title), "", count, "", ""};
}

CommandResult Printed(std::string output) {
    return CommandResult{0, std::move(output), ""};
}

// The rule a script was built from, by its provider.
int RuleOf(std::string_view script) {
    // The closing quote is part of the search, so a provider whose name merely begins like
    // another's does not match. The first match wins, which means the providers must be distinct
    // for the index to be right. The result is -1 when none fits.
    const auto& rules = H::Rules();
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (script.find("ProviderName='" + rules[i].Provider + "'") != std::string_view::npos)
            return static_cast<int>(i);
    return -1;
}

// Other tests here pick rules by index, for example 2 for the script text and 4 for the output,
// and the fake shell below answers by index. Reordering the table therefore means updating them as
// well.
TEST(HealthScanRules, TableInOrderWithItsLogsAndIds) {
    const auto& rules = H::Rules();
    ASSERT_EQ(rules.size(), 13u);
    EXPECT_EQ(rules[0].Provider, "Microsoft-Windows-WER-SystemErrorReporting");
    EXPECT_EQ(rules[2].Ids, (std::vector<std::int32_t>{1, 17, 18, 19, 47}));
    EXPECT_EQ(rules[6].Title, "El controlador de gráficos se reinició (TDR)");
    EXPECT_EQ(rules[12].Severity, "info");
    for (std::size_t i = 0; i < rules.size(); ++i)
        EXPECT_EQ(rules[i].Log, i == 8 || i == 9 ? "Application" : "System") << i;
}

// Get-WinEvent lists the newest event first, so $e[0] supplies the last time and the message. The
// count cannot pass 200 because of -MaxEvents, and with no events the script prints nothing, which
// is read as no finding.
TEST(HealthScanScript, ARuleIsBuiltWordForWord) {
    EXPECT_EQ(H::Script(H::Rules()[2], "2025-05-01T10:00:00"),
              "$e = Get-WinEvent -FilterHashtable @{LogName='System'; ProviderName='Microsoft-Windows-WHEA-Logger'; "
              "Id=1,17,18,19,47; StartTime=[datetime]'2025-05-01T10:00:00'} -MaxEvents 200 -ErrorAction "
              "SilentlyContinue; if ($e) { [pscustomobject]@{ count = @($e).Count; last = "
              "$e[0].TimeCreated.ToString('yyyy-MM-dd HH:mm'); msg = (($e[0].Message -split \"`n\")[0]).Trim() } | "
              "ConvertTo-Json -Compress }");
}

TEST(HealthScanScript, SinceIsLocalTimeFromTheClock) {
    // 2025-05-15 08:00 UTC at UTC+2 is 10:00 local.
    auto clock = std::make_shared<ManualClock>(Clock::WallTime(sys_days(year{2025} / 5 / 15)) + hours(8), hours(2));
    // The source is global and is reset by hand at the end. The checks in between are EXPECTs,
    // which do not leave the function; an ASSERT failing there would skip the reset.
    Clock::SetSourceForTests(clock);
    EXPECT_EQ(H::Since(14), "2025-05-01T10:00:00");
    EXPECT_EQ(H::Since(0), "2025-05-15T10:00:00");
    Clock::SetSourceForTests(nullptr);
}

// The expected values fit 10 + 2 per event for "bad" (3 events cost 16) and 3 + 1 per event for
// "warn", at most 12 (12 events would cost 15). "info" costs 1 whatever its count, and an unknown
// severity is treated the same way.
TEST(HealthScanScore, PenaltiesBySeverity) {
    struct Case {
        std::vector<HealthEvent> events;
        int score;
    } cases[] = {
        {{}, 100},
        {{Event("bad", 3)}, 84},
        {{Event("bad", 10)}, 70},
        {{Event("warn", 12)}, 88},  // min(15, 12)
        {{Event("warn", 1)}, 96},
        {{Event("info", 50)}, 99},
        {{Event("otra", 50)}, 99},
    };
    for (const Case& c : cases) EXPECT_EQ(H::Score(c.events), c.score) << c.events.size();

    std::vector<HealthEvent> all;
    for (const H::Rule& r : H::Rules()) all.push_back(Event(r.Severity, 200));
    // The rules that are not bad already cost 74, as worked out below, and one bad rule with ten
    // events costs 30. The sum passes 100, so the score has to stop at 0.
    EXPECT_EQ(H::Score(all), 0);
    std::vector<HealthEvent> notBad;
    for (const H::Rule& r : H::Rules())
        if (r.Severity != "bad") notBad.push_back(Event(r.Severity, 200));
    // Six warn rules at their limit of 12 and two info rules at 1 make 74, which leaves 26.
    EXPECT_EQ(H::Score(notBad), 100 - 6 * 12 - 2 * 1);
}

// Severity outranks count, so "bad" with 2 events comes before "warn" with 100. The unknown
// severity goes last even though its count of 7 beats info's 5. The two entries with 3 events need
// a stable order.
TEST(HealthScanSort, SeverityThenCountTiesKeepTableOrder) {
    std::vector<HealthEvent> events = {Event("warn", 100, "w"), Event("bad", 2, "b2"),   Event("info", 5, "i"),
                                       Event("bad", 9, "b9"),   Event("warn", 3, "w3a"), Event("raro", 7, "r"),
                                       Event("warn", 3, "w3b")};
    H::Sort(events);
    std::vector<std::string> titles;
    for (const auto& e : events) titles.push_back(e.Title);
    EXPECT_EQ(titles, (std::vector<std::string>{"b9", "b2", "w", "w3a", "w3b", "i", "r"}));
}

TEST(HealthScanRead, OutputToEvent) {
    const H::Rule& rule = H::Rules()[4];
    // The byte order mark, the space before the object and the line end after it must all be
    // tolerated by the reader.
    auto e = H::ReadOutput(
        rule, Printed("\xEF\xBB\xBF {\"count\":12,\"last\":\"2025-05-10 21:04\",\"msg\":\"Disco C:\"}\r\n"));
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (HealthEvent{"Disco", "warn", "Errores del sistema de archivos", "Disco C:", 12, "2025-05-10 21:04",
                               rule.Advice}));
    // A fraction is truncated; a missing message and time read as empty.
    e = H::ReadOutput(rule, Printed("{\"count\":2.9}"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Count, 2);
    EXPECT_EQ(e->Detail, "");
    EXPECT_EQ(e->Last, "");
    // The tolerant reader takes a count written as text, and ignores members of another type.
    e = H::ReadOutput(rule, Printed("{\"count\":\"3\",\"msg\":5,\"last\":null}"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Count, 3);
    EXPECT_EQ(e->Detail, "");

    // None of these is an event: blank output, a count that is zero, negative, absent or not a
    // number, JSON that is not an object, a cut-off object, and plain error text.
    const char* nothing[] = {"",
                             "   \r\n",
                             "{\"count\":0,\"msg\":\"x\"}",
                             "{\"msg\":\"x\"}",
                             "{\"count\":\"tres\"}",
                             "{\"count\":[3]}",
                             "{\"count\":-4}",
                             "[{\"count\":3}]",
                             "3",
                             "{\"count\":3",
                             "Get-WinEvent : error"};
    for (const char* out : nothing) EXPECT_FALSE(H::ReadOutput(rule, Printed(out))) << out;
    // The exit code is decisive: valid JSON with a positive count is still dropped when the
    // command returned 1.
    EXPECT_FALSE(H::ReadOutput(rule, CommandResult{1, "{\"count\":3}", ""}));
    EXPECT_FALSE(H::ReadOutput(rule, CommandResult::Failed("tiempo agotado")));
}

TEST(HealthScanRead, LongLineIsCutAtTwoHundredUnits) {
    const std::string line(250, 'x');
    auto e = H::ReadOutput(H::Rules()[0], Printed(JsonValue{{"count", 1}, {"msg", line}}.dump()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Detail, std::string(200, 'x') + "…");
    // The limit of 200 applies to the text before the ellipsis, which adds one more UTF-16 unit.
    EXPECT_EQ(Utf16Length(e->Detail), 201u);
    // Exactly 200 stays whole; a character is never cut in two.
    e = H::ReadOutput(H::Rules()[0], Printed(JsonValue{{"count", 1}, {"msg", std::string(200, 'y')}}.dump()));
    EXPECT_EQ(e->Detail, std::string(200, 'y'));
    std::string wide(199, 'a');
    wide += "😀z";  // the emoji is two units: 199 + 2 > 200
    e = H::ReadOutput(H::Rules()[0], Printed(JsonValue{{"count", 1}, {"msg", wide}}.dump()));
    // The emoji does not fit in the one unit left, so it is dropped whole and the text ends at 199
    // characters plus the ellipsis.
    EXPECT_EQ(e->Detail, std::string(199, 'a') + "…");
}

class HealthScanRun : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<ManualClock>(Clock::WallTime(sys_days(year{2025} / 5 / 15)) + hours(8), hours(2));
        Clock::SetSourceForTests(clock_);
    }
    // TearDown also runs after a failed ASSERT, so the global clock source is reset however the
    // test ends.
    void TearDown() override { Clock::SetSourceForTests(nullptr); }
    std::shared_ptr<ManualClock> clock_;
};

TEST_F(HealthScanRun, FailuresSkipTheirRuleAndTheRestIsSorted) {
    std::vector<std::string> scripts;
    std::vector<int> timeouts;
    // The lambda holds references to scripts and timeouts, so both must be declared before the
    // seam and outlive it.
    H::ScopedSeam seam{H::Seam{[&](std::string_view script, int timeout) {
        scripts.emplace_back(script);
        timeouts.push_back(timeout);
        // Only rules 1, 6 and 8 yield an event. Rule 0 fails to run, rule 4 prints cut-off JSON,
        // rule 12 counts zero and the rest print nothing; none of these may stop the scan.
        switch (RuleOf(script)) {
            case 0:
                return CommandResult::Failed("tiempo agotado");
            case 1:
                return Printed("{\"count\":2,\"last\":\"2025-05-14 09:00\",\"msg\":\"Kernel-Power\"}");
            case 4:
                return Printed("{\"count\":12,");
            case 6:
                return Printed("{\"count\":9,\"last\":\"2025-05-13 22:10\",\"msg\":\"TDR\"}");
            case 8:
                return Printed("{\"count\":100,\"last\":\"2025-05-12 18:00\",\"msg\":\"game.exe\"}");
            case 12:
                return Printed("{\"count\":0}");
            default:
                return Printed("");
        }
    }}};
    std::vector<double> steps;
    auto events = H::Run(14, [&](double f) { steps.push_back(f); });

    ASSERT_EQ(scripts.size(), 13u);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(RuleOf(scripts[i]), static_cast<int>(i));
        EXPECT_NE(scripts[i].find("StartTime=[datetime]'2025-05-01T10:00:00'"), std::string::npos);
        EXPECT_EQ(timeouts[i], 40);
    }
    // Thirteen rules give fourteen steps: 0/13 up to 12/13 and then 1.0. Rules that fail advance
    // the progress like the others.
    ASSERT_EQ(steps.size(), 14u);
    for (std::size_t i = 0; i < 13; ++i) EXPECT_DOUBLE_EQ(steps[i], static_cast<double>(i) / 13.0);
    EXPECT_DOUBLE_EQ(steps.back(), 1.0);

    // Rules 6 and 1 are both bad and are ordered by count, 9 before 2. Rule 8 has 100 events but
    // is only a warning, so it comes last.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Detail, "TDR");
    EXPECT_EQ(events[1].Detail, "Kernel-Power");
    EXPECT_EQ(events[2].Detail, "game.exe");
    // 9 bad events cost 10 + 18, 2 cost 10 + 4, and the warning is held at 12, which leaves 46.
    EXPECT_EQ(H::Score(events), 100 - 28 - 14 - 12);
}

TEST_F(HealthScanRun, NoDaysLooksBackFromNowAndNoOutputIsAPerfectScore) {
    std::vector<std::string> scripts;
    H::ScopedSeam seam{H::Seam{[&](std::string_view script, int) {
        scripts.emplace_back(script);
        return CommandResult{1, "", "powershell no está"};
    }}};
    // The progress callback is optional and left out here. Every command exits with 1, yet all 13
    // rules are still tried and the empty result scores 100.
    auto events = H::Run(0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(H::Score(events), 100);
    ASSERT_EQ(scripts.size(), 13u);
    EXPECT_NE(scripts[0].find("StartTime=[datetime]'2025-05-15T10:00:00'"), std::string::npos);
}

}  // namespace
}  // namespace kz
