// The whole self-test through the process entry on the simulated machine:
// every group, the report's 28 lines in order, and the machine put back as
// the checks promise.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/base/json.h"
#include "core/engine/timer_resolution.h"
#include "core/network/player_tests.h"
#include "core/selftest/selftest.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

// Splits on CR LF only; a lone LF stays inside its line. A final line break adds no empty entry,
// and a last piece without one is still kept. For "a\r\nb\r\n" the start moves 0, 3, 6 and stops
// at the size, giving "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// What the self-test promises to put back, read from the machine and the state.
struct Kept {
    // Taken once before and once after the run. Each part is kept apart so that a mismatch names
    // the area that was not put back.
    JsonValue registry, services, power, boot, processes, tests;
    bool tweakApplied = false;
    double timer = 0;
    bool operator==(const Kept&) const = default;
};

// The keys of two objects whose values differ, with both values (empty when equal).
std::string Differences(const JsonValue& before, const JsonValue& after) {
    // Marks a lost key with "-", a changed one with "~" and a new one with "+". From {"a":1,"b":2}
    // to {"a":1,"b":3,"c":{}} the result is just "~ b: 2 -> 3", since the new empty object is let
    // through.
    std::string out;
    for (auto it = before.begin(); it != before.end(); ++it) {
        const auto other = after.find(it.key());
        if (other == after.end())
            out += "- " + it.key() + "\n";
        else if (*other != it.value())
            out += "~ " + it.key() + ": " + it.value().dump() + " -> " + other->dump() + "\n";
    }
    // A write creates the key's parents; one that appeared empty holds no value.
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) && !(it.value().is_object() && it.value().empty()))
            out += "+ " + it.key() + ": " + it.value().dump() + "\n";
    return out;
}

// Gathers from three sources: the simulated machine, the saved state, and the timer query. It
// needs the FreshMachine to exist already and changes nothing itself, so two calls can be
// compared.
Kept Read(const sim::testing::FreshMachine& machine) {
    Kept k;
    k.registry = machine.Get("/registry");
    k.services = machine.Get("/services_runtime");
    k.power = machine.Get("/power");
    k.boot = machine.Get("/bcd");
    // Each simulated process's priority and affinity, by id.
    for (const JsonValue& p : machine.Get("/system/processes"))
        k.processes[std::to_string(p.value("pid", 0))] =
            JsonValue{{"priority", p.value("priority", JsonValue())}, {"affinity", p.value("affinity", JsonValue())}};
    const JsonValue state = State::Load();
    // A missing key reads as null, so records that were there before and vanish during the run
    // show up as a difference.
    k.tests = state.value(PlayerTests::kStateKey, JsonValue());
    const std::vector<std::string> ids = State::AppliedIds();
    k.tweakApplied = std::find(ids.begin(), ids.end(), SelfTest::kWriteTweak) != ids.end();
    k.timer = TimerResolution::Query().Current;
    return k;
}

TEST(SelfTestRunSim, EveryGroupThroughTheEntryWritesTwentyEightLinesAndPutsTheMachineBack) {
    sim::testing::FreshMachine machine;
    (void)PlayerTests::Record("reaccion", 231, true, "de antes");
    // Guards the later comparison: with no earlier record stored, an unchanged result would prove
    // nothing about keeping the user's data.
    ASSERT_TRUE(PlayerTests::Best("reaccion").has_value());
    // Must come after the record is stored, so that the record counts as part of what has to
    // survive, and before Main runs.
    const Kept before = Read(machine);
    test::TempDir dir;
    const std::string report = Paths::ToUtf8(dir.path() / "informe.txt");

    Program::Roads roads;
    // The one road that does real work here; the arguments go on whole, with the switch and the
    // report path still in front.
    roads.selfTest = [](const std::vector<std::string>& args) { return SelfTest::Run(args); };
    // No other road may start.
    auto never = [](const char* road) { return [road] { ADD_FAILURE() << road; }; };
    roads.maintenance = [never] {
        // ADD_FAILURE marks the test as failed but does not leave the function, so each forbidden
        // road still has to return a value.
        never("maintenance")();
        return 0;
    };
    roads.isAdmin = [never] {
        never("isAdmin")();
        return false;
    };
    roads.singleInstance = [never] {
        never("mutex")();
        return false;
    };
    roads.interactive = [never] {
        never("interactive")();
        return 0;
    };
    roads.log = [](const std::string&) {};
    ASSERT_EQ(Program::Main({"--selftest", report, "--write", "--games", "--fps", "--doctor"}, roads), 0);

    const std::string text = test::ReadBytes(dir.path() / "informe.txt");
    ASSERT_FALSE(text.empty());
    // The report must not begin with the UTF-8 byte order mark, or the prefix check on the first
    // line would fail too.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    const std::vector<std::string> lines = Lines(text);
    // The switches are given in another order than on the command line above. Since the names must
    // match line by line, the report's order cannot depend on how the switches were typed.
    const std::vector<SelfTest::Check> checks = SelfTest::Checks({"--doctor", "--fps", "--games", "--write"});
    ASSERT_EQ(lines.size(), 28u) << text;
    ASSERT_EQ(checks.size(), 28u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Calling rfind with position 0 can only match at the start, so this is a prefix test that
        // does not search the rest of the line.
        const bool ok = lines[i].rfind("[ok] " + checks[i].Name + ": ", 0) == 0;
        const bool failed = lines[i].rfind("[!!] " + checks[i].Name + ": ", 0) == 0;
        // Either mark is accepted here, because this loop checks the form and order of the lines;
        // the outcomes that must be good are named below.
        EXPECT_TRUE(ok || failed) << i << ": " << lines[i];
    }
    // The core checks stand on the simulated machine.
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 26u}) EXPECT_EQ(lines[i].substr(0, 4), "[ok]") << lines[i];
    EXPECT_EQ(lines[0].rfind("[ok] versión: 18.4.1 (JIT) (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[26].rfind("[ok] administrador: ", 0), 0u);
    ASSERT_EQ(lines[27].substr(0, 4), "[ok]") << lines[27];
    // The last line is the write check, which reports in its own text that it restored the state.
    // The comparisons below confirm that claim from outside.
    EXPECT_NE(lines[27].find("; estado restaurado: True ("), std::string::npos) << lines[27];
    EXPECT_NE(lines[27].find(" (Ok) -> "), std::string::npos) << lines[27];

    const Kept after = Read(machine);
    // Uses Differences instead of plain equality because writing a value can leave empty parent
    // keys behind, and those are allowed.
    EXPECT_EQ(Differences(before.registry, after.registry), "");
    EXPECT_EQ(after.services, before.services);
    EXPECT_EQ(after.power, before.power);
    EXPECT_EQ(after.boot, before.boot);
    // Compared by process id, so a failure names the process whose priority or affinity was left
    // changed.
    EXPECT_EQ(Differences(before.processes, after.processes), "");
    EXPECT_EQ(after.tests, before.tests);  // the check's own records are gone, the user's stay
    EXPECT_EQ(after.tweakApplied, before.tweakApplied);
    EXPECT_EQ(after.timer, before.timer);
    // The timer value alone could match while a request was still registered, so both named holds
    // are checked as well.
    EXPECT_FALSE(TimerResolution::Held("sleeptest"));
    EXPECT_FALSE(TimerResolution::Held("juego"));
}

}  // namespace
}  // namespace kz
