// Restore points against the simulated machine: the scripts go encoded
// through the real Shell, the machine answers them as Windows does (one
// object or a list, nothing for no points, the refusal within the frequency
// window, the errors of a disabled System Protection and of a non-elevated
// process) under a hand-driven clock.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/powershell_prelude.h"
#include "core/engine/restore_points.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/platform/shell.h"
#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
namespace RP = kz::RestorePoints;
using namespace std::chrono_literals;

// The value SystemRestorePointCreationFrequency under this key sets, in minutes, how soon a new
// point may follow the last one. Tests that leave it alone meet a window of 1440 minutes; two
// tests below write their own.
constexpr const char* kSystemRestoreKey = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";

// Each test runs on its own fixture object, so points, commands and clock moves do not leak from
// one test to the next. Nothing here replaces the PowerShell runner: what RP sends passes through
// kz::Shell to the machine.
class RestorePointsSim : public ::testing::Test {
protected:
    kz::ScopedCulture culture_{"es-ES"};
    // 2024-03-05 14:30:00 local time (UTC+1); the seed's points are from December 2023.
    kz::ScopedManualClock clock_{kz::DateTime::FromUtc({2024, 3, 5, 13, 30, 0, 0}), 1h};
    // Declared after the clock, so it is built when the manual time already holds and is destroyed
    // before the clock goes.
    kz::sim::testing::FreshMachine machine_;

    // Counts attempts, not points: a Checkpoint-Computer that was refused or failed is recorded
    // too. Comparing this count with Points() tells "not tried" from "tried and refused". The
    // listing script begins with Get-ComputerRestorePoint, so it does not count.
    int Checkpoints() const {
        int n = 0;
        for (const kz::sim::RecordedCommand& c : machine_.Commands())
            if (c.script.starts_with("Checkpoint-Computer")) ++n;
        return n;
    }
    // Reads the machine's stored array directly, which adds no command to the record. The array is
    // in order of creation, so a new point is the last element here but the first one in
    // RP::List().
    JsonValue Points() const { return machine_.Get("/restore_points/points"); }
};

TEST_F(RestorePointsSim, ListsTheSeedsPointsNewestFirstThroughAnEncodedScript) {
    const kz::RestorePointList listed = RP::List();
    // The streamed *listed.Error is evaluated only when the assertion fails, that is, when there
    // is an error to read; on success the empty optional is not touched.
    ASSERT_FALSE(listed.Error.has_value()) << *listed.Error;
    ASSERT_EQ(listed.Points.size(), 2u);
    EXPECT_EQ(listed.Points[0], (kz::RestorePoint{2, "Punto de control programado", "20231213031502.774391+060"}));
    // The display comes from the leading digits of the stamp, 2023 12 13 03 15, put in day-first
    // order. Seconds, fraction and the +060 offset do not show and shift nothing.
    EXPECT_EQ(listed.Points[0].CreatedDisplay(), "13/12/2023 03:15");
    EXPECT_EQ(listed.Points[1].Sequence, 1);

    const std::vector<kz::sim::RecordedCommand> record = machine_.Commands();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].program, "powershell");
    // The record holds the decoded script without the UTF-8 prelude, while the raw arguments below
    // hold prelude and script encoded together. A change to the prelude therefore touches only the
    // second check.
    EXPECT_EQ(record[0].script, RP::kListScript);
    EXPECT_EQ(record[0].arguments, "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " +
                                       kz::Shell::EncodeScript(std::string(kz::PowerShellPrelude::kUtf8Output) +
                                                               std::string(RP::kListScript)));
}

TEST_F(RestorePointsSim, OnePointIsPrintedAsAnObjectNoneAsNothing) {
    machine_.Set("/restore_points/points", JsonValue::array({{{"SequenceNumber", 5},
                                                              {"Description", "<Programa> & 'cosas'"},
                                                              {"CreationTime", "20240301120000.000000+060"}}}));
    const kz::CommandResult raw = kz::Shell::PowerShell(RP::kListScript, 40);
    ASSERT_EQ(raw.Code, 0);
    EXPECT_EQ(raw.Output,
              "{\"SequenceNumber\":5,\"Description\":\"\\u003cPrograma\\u003e \\u0026 \\u0027cosas\\u0027\","
              "\"CreationTime\":\"20240301120000.000000+060\"}\r\n");
    kz::RestorePointList listed = RP::List();
    ASSERT_EQ(listed.Points.size(), 1u);
    EXPECT_EQ(listed.Points[0], (kz::RestorePoint{5, "<Programa> & 'cosas'", "20240301120000.000000+060"}));

    machine_.Set("/restore_points/points", JsonValue::array());
    // With no points the output is empty, neither "[]" nor "null", and the exit code is still 0.
    // List() must read that as an empty list and not as a failure.
    EXPECT_EQ(kz::Shell::PowerShell(RP::kListScript, 40), (kz::CommandResult{0, "", ""}));
    listed = RP::List();
    EXPECT_TRUE(listed.Points.empty());
    EXPECT_FALSE(listed.Error.has_value());
}

TEST_F(RestorePointsSim, CreateAddsAPointWithTheCleanedDescriptionAndTheClocksDate) {
    // The quote and the semicolon are dropped while the space and the hyphen stay, hence "ab
    // Remove-Item" in both the stored point and the script.
    EXPECT_EQ(RP::Create("a'b; Remove-Item"), std::nullopt);
    const JsonValue points = Points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2]["SequenceNumber"], 3);
    EXPECT_EQ(points[2]["Description"], "ab Remove-Item");
    // The clock stands at 13:30 UTC with an offset of one hour, so the stamp says 14:30:00, and
    // its suffix gives that offset in minutes: +060.
    EXPECT_EQ(points[2]["CreationTime"], "20240305143000.000000+060");
    EXPECT_EQ(points[2]["RestorePointType"], 12);

    const std::vector<kz::sim::RecordedCommand> record = machine_.Commands();
    // One command only: Create() does not list the points first. The 24-hour check belongs to
    // EnsureRecent().
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].script,
              "Checkpoint-Computer -Description 'ab Remove-Item' -RestorePointType MODIFY_SETTINGS -ErrorAction "
              "Stop; 'OK'");
    EXPECT_EQ(record[0].exitCode, 0);

    const kz::RestorePointList listed = RP::List();
    ASSERT_EQ(listed.Points.size(), 3u);
    EXPECT_EQ(listed.Points[0].Description, "ab Remove-Item");
    EXPECT_EQ(listed.Points[0].CreatedDisplay(), "05/03/2024 14:30");
}

TEST_F(RestorePointsSim, SecondPointWithinTheFrequencyWindowIsRefused) {
    ASSERT_EQ(RP::Create("primero"), std::nullopt);

    // Windows only warns, on standard output, and the script still prints OK.
    const kz::CommandResult raw = kz::Shell::PowerShell(RP::CreateScript("segundo"), 300);
    // Exit code 0 and a final OK are just what a success gives, so Create() can recognise the
    // refusal only by the warning printed before the OK.
    EXPECT_EQ(raw.Code, 0);
    EXPECT_TRUE(raw.Output.starts_with("ADVERTENCIA: No se puede crear un nuevo punto de restauración"));
    EXPECT_NE(raw.Output.find("1440 minutos"), std::string::npos);
    EXPECT_TRUE(raw.Output.ends_with("OK\r\n"));

    EXPECT_EQ(RP::Create("segundo"), std::string(RP::kFrequencyRefusal));
    // 23 h 59 min is 1439 minutes since "primero", one short of the window.
    clock_->Advance(23h + 59min);
    EXPECT_EQ(RP::Create("segundo"), std::string(RP::kFrequencyRefusal));
    // Two seed points and "primero": the three refused attempts added nothing.
    EXPECT_EQ(Points().size(), 3u);

    // Now 1441 minutes have passed since "primero". The refused attempts in between did not
    // restart the window, or this one would fail as well.
    clock_->Advance(2min);
    EXPECT_EQ(RP::Create("segundo"), std::nullopt);
    ASSERT_EQ(Points().size(), 4u);
    EXPECT_EQ(Points()[3]["Description"], "segundo");
    EXPECT_EQ(Points()[3]["SequenceNumber"], 4);
}

TEST_F(RestorePointsSim, TheMachinesFrequencyValueSetsTheWindow) {
    // A window of 0 turns the limit off: "uno" and "dos" succeed at the same instant of the manual
    // clock.
    kz::sim::Machine::Write([](JsonValue& doc) {
        kz::sim::registry::SetValue(doc, kSystemRestoreKey, "SystemRestorePointCreationFrequency",
                                    kz::sim::RegData::Dword(0));
    });
    EXPECT_EQ(RP::Create("uno"), std::nullopt);
    EXPECT_EQ(RP::Create("dos"), std::nullopt);
    EXPECT_EQ(Points().size(), 4u);

    // The new value applies to the next attempt. "dos" was made at this same instant, so "tres" is
    // 0 minutes after it and refused; 61 minutes later it is past the 60.
    kz::sim::Machine::Write([](JsonValue& doc) {
        kz::sim::registry::SetValue(doc, kSystemRestoreKey, "SystemRestorePointCreationFrequency",
                                    kz::sim::RegData::Dword(60));
    });
    EXPECT_EQ(RP::Create("tres"), std::string(RP::kFrequencyRefusal));
    clock_->Advance(61min);
    EXPECT_EQ(RP::Create("tres"), std::nullopt);
}

TEST_F(RestorePointsSim, SequenceNumbersKeepGrowingAfterPointsAreGone) {
    ASSERT_EQ(RP::Create("uno"), std::nullopt);
    machine_.Set("/restore_points/points", JsonValue::array());
    // No clock advance is needed: with the list emptied, there is no earlier point for the
    // frequency window to count from.
    ASSERT_EQ(RP::Create("dos"), std::nullopt);
    // The seed used 1 and 2, "uno" took 3, so "dos" gets 4 although it is alone in the list. The
    // next number does not come from the points still present.
    EXPECT_EQ(Points()[0]["SequenceNumber"], 4);
}

TEST_F(RestorePointsSim, EnsureRecentCreatesOnlyWhenTheNewestIsADayOld) {
    // The seed's newest point is months old.
    EXPECT_EQ(RP::EnsureRecent(), std::nullopt);
    EXPECT_EQ(Checkpoints(), 1);
    ASSERT_EQ(Points().size(), 3u);
    EXPECT_EQ(Points()[2]["Description"], "KORVANE antes de ajustes riesgosos");

    // The newest point is 23 hours old, under the 24 of the rule, so EnsureRecent() stops after
    // the listing.
    clock_->Advance(23h);
    EXPECT_EQ(RP::EnsureRecent(), std::nullopt);
    EXPECT_EQ(Checkpoints(), 1);

    // 25 hours in total: old enough for the rule and also past the 1440-minute window, so the
    // attempt really adds a point.
    clock_->Advance(2h);
    EXPECT_EQ(RP::EnsureRecent(), std::nullopt);
    EXPECT_EQ(Checkpoints(), 2);
    EXPECT_EQ(Points().size(), 4u);
}

TEST_F(RestorePointsSim, EnsureRecentTakesTheRefusalAsSuccess) {
    // A point a user made outside the program, dated so that our 24-hour rule
    // asks for a new one while Windows' own window (two days here) refuses it.
    kz::sim::Machine::Write([](JsonValue& doc) {
        kz::sim::registry::SetValue(doc, kSystemRestoreKey, "SystemRestorePointCreationFrequency",
                                    kz::sim::RegData::Dword(2880));
    });
    ASSERT_EQ(RP::Create("manual"), std::nullopt);
    // 30 hours lie between the two limits: over the 24 of EnsureRecent(), under the 48 (2880
    // minutes) set above.
    clock_->Advance(30h);
    // Drops the command that made "manual", so that the count below is that of EnsureRecent()
    // alone.
    machine_.ClearCommands();
    EXPECT_EQ(RP::EnsureRecent(), std::nullopt);
    // One attempt was made, yet the number of points stays at three (two of the seed and
    // "manual"): the refusal was turned into success.
    EXPECT_EQ(Checkpoints(), 1);
    EXPECT_EQ(Points().size(), 3u);
}

TEST_F(RestorePointsSim, DisabledProtection) {
    machine_.Set("/restore_points/enabled", false);
    // With protection off the listing is empty and without error, although the two seed points are
    // still stored, as the last check shows. Only a creation reveals the disabled state.
    const kz::RestorePointList listed = RP::List();
    EXPECT_TRUE(listed.Points.empty());
    EXPECT_FALSE(listed.Error.has_value());

    const kz::CommandResult raw = kz::Shell::PowerShell(RP::CreateScript("x"), 300);
    EXPECT_EQ(raw.Code, 1);
    EXPECT_TRUE(raw.Error.starts_with("Checkpoint-Computer : No se puede iniciar el servicio")) << raw.Error;
    EXPECT_EQ(raw.Output, "");

    EXPECT_EQ(RP::Create("x"), std::string(RP::kProtectionOffMessage));
    // The empty listing leads EnsureRecent() to try a creation, and its error is passed on; only
    // the frequency refusal is swallowed.
    EXPECT_EQ(RP::EnsureRecent(), std::string(RP::kProtectionOffMessage));
    EXPECT_EQ(Points().size(), 2u);
}

TEST_F(RestorePointsSim, NotElevated) {
    machine_.Set("/system/is_admin", false);
    // Here the listing itself fails, so an empty Points alone does not mean that there are no
    // points; callers have to look at Error.
    const kz::RestorePointList listed = RP::List();
    EXPECT_TRUE(listed.Points.empty());
    EXPECT_EQ(listed.Error, std::string(RP::kAdminMessage));
    EXPECT_EQ(RP::Create("x"), std::string(RP::kAdminMessage));
    EXPECT_EQ(RP::EnsureRecent(), std::string(RP::kAdminMessage));
    EXPECT_EQ(Points().size(), 2u);
}

TEST_F(RestorePointsSim, QuotesInALiteralReachTheDescriptionAsText) {
    // Callers always clean the description; the literal form would hold even
    // a text that was not cleaned.
    const std::string text = "it's ‘x’; Remove-Item C:\\";
    // CreateScript() is called directly, which skips the cleaning in Create(). The text has an
    // ASCII quote, two typographic ones, which PowerShell also takes for quotes, a semicolon and a
    // final backslash right before the closing quote; each must stay inside the literal.
    const kz::CommandResult raw = kz::Shell::PowerShell(RP::CreateScript(text), 300);
    ASSERT_EQ(raw.Code, 0) << raw.Error;
    ASSERT_EQ(Points().size(), 3u);
    EXPECT_EQ(Points()[2]["Description"], text);
}

TEST_F(RestorePointsSim, ScriptsOfAnotherShapeAreNotTakenForOurs) {
    // Four near misses: the listing with a pipe added, a creation without its other parameters,
    // one with a command after the OK, and one whose lone inner quote ends the literal early. The
    // machine must fail them instead of answering by prefix, or a malformed script from RP could
    // pass the other tests.
    for (const std::string& script :
         {std::string(RP::kListScript) + " | Out-File x", std::string("Checkpoint-Computer -Description 'x'"),
          std::string(RP::kCreatePrefix) + "'x' -RestorePointType MODIFY_SETTINGS -ErrorAction Stop; 'OK'; rm x",
          std::string(RP::kCreatePrefix) + "'x'y' -RestorePointType MODIFY_SETTINGS -ErrorAction Stop; 'OK'"}) {
        const kz::CommandResult raw = kz::Shell::PowerShell(script, 300);
        EXPECT_NE(raw.Code, 0) << script;
    }
    EXPECT_EQ(Points().size(), 2u);
}

}  // namespace
