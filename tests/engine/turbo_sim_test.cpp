// The turbo on the simulated machine: what it changes, the state file it
// leaves, and a stop (or a start-up after a crash) that puts everything back;
// a tampered state file runs nothing but the turbo's own constants.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/engine/memory_tools.h"
#include "core/engine/power.h"
#include "core/engine/step_hooks.h"
#include "core/engine/turbo.h"
#include "core/platform/memory.h"
#include "core/storage/json_file.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
namespace Turbo = kz::Turbo;

// Runs a turbo start, stop and leftover restore against a simulated machine, then the memory tools
// on their own, and checks both the lines they return and the machine's document and command log.
// Start writes the state file, and Stop or RestoreLeftover reads it back to learn what to undo, so
// that file carries a session from one call to the next. The file and the companions are set
// outside the test object, which is why the fixture resets them around a test. kBalanced is the
// plan a fresh machine runs, hence the one a stop has to bring back.
constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";

// GoogleTest builds a new fixture object for each TEST_F, so machine_ starts from the seeded
// document again, whatever the previous test set.
class TurboSim : public ::testing::Test {
protected:
    // A state file left by an interrupted run would look like a leftover turbo. Removing a file
    // that does not exist is no error, so this also works on a clean folder.
    void SetUp() override {
        std::filesystem::remove(Turbo::StatePath());
        Turbo::SetCompanions({});
    }
    // The companions may hold lambdas that refer to locals of the finished test, so they are
    // dropped before another turbo can call them.
    void TearDown() override {
        std::filesystem::remove(Turbo::StatePath());
        Turbo::SetCompanions({});
    }
    // Loads from disk at each call, so a test sees what was saved and not what Start keeps in
    // memory.
    static JsonValue StateFile() { return kz::JsonFile::Load(Turbo::StatePath()); }
    // Filters the command log by exact program name and keeps its order. A logged program "cmd"
    // with arguments "net start BITS" gives "net start BITS" for Lines("cmd").
    std::vector<std::string> Lines(std::string_view program) const {
        std::vector<std::string> out;
        for (const auto& c : machine_.Commands())
            if (c.program == program) out.push_back(c.arguments);
        return out;
    }
    // As a member it exists before SetUp runs and is destroyed after TearDown, so both work with
    // the simulated machine in place.
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(TurboSim, StartAndStopPutThePlanAndTheServicesBack) {
    // With both flags on, the plan and the services change; with both off, as in the companions
    // test, a stop has neither to put back.
    const kz::TurboReport report = Turbo::Start({}, true, true);
    EXPECT_TRUE(report.Active);
    EXPECT_EQ(kz::Power::ActiveScheme(), Turbo::kHighPerformance);
    for (std::string_view s : Turbo::Services) EXPECT_FALSE(Turbo::ServiceRunning(s)) << s;
    const JsonValue state = StateFile();
    ASSERT_TRUE(state.is_object());
    std::vector<std::string> keys;
    for (const auto& [k, v] : state.items()) keys.push_back(k);
    // This also fixes the order of the keys: they come as written. Sorted by name they would run
    // paused, scheme, started, watcher.
    EXPECT_EQ(keys, (std::vector<std::string>{"started", "scheme", "paused", "watcher"}));
    // The recorded plan is the one in force before the start, since that is what Stop reactivates.
    EXPECT_EQ(state["scheme"], kBalanced);
    EXPECT_EQ(state["paused"], JsonValue::parse(R"(["wuauserv", "BITS", "DoSvc"])"));
    // No companion closed a program, so there is nothing to reopen and the key holds null.
    EXPECT_TRUE(state["watcher"].is_null());
    ASSERT_GE(report.Lines.size(), 2u);
    // Single lines are searched for because a start may add others, such as the freed memory.
    EXPECT_NE(std::find(report.Lines.begin(), report.Lines.end(), "Plan de alto rendimiento activado"),
              report.Lines.end());
    EXPECT_NE(std::find(report.Lines.begin(), report.Lines.end(), "Windows Update en pausa mientras juegas"),
              report.Lines.end());

    // Three resumed services give one line, and it comes before the plan's line.
    EXPECT_EQ(Turbo::Stop(), (std::vector<std::string>{"Windows Update reanudado", "Plan de energía restaurado"}));
    EXPECT_EQ(kz::Power::ActiveScheme(), kBalanced);
    for (std::string_view s : Turbo::Services) EXPECT_TRUE(Turbo::ServiceRunning(s)) << s;
    EXPECT_FALSE(std::filesystem::exists(Turbo::StatePath()));
}

// The machine is already as the turbo wants it. Start must record no earlier value, or Stop would
// start services that were stopped before the turbo.
TEST_F(TurboSim, NothingToChangeStillRecordsAndStopsCleanly) {
    ASSERT_TRUE(kz::Power::SetActive(std::string(Turbo::kHighPerformance)));
    for (std::string_view s : Turbo::Services) machine_.Set("/services_runtime/" + std::string(s), "stopped");
    // Drops what the preparation logged, so the next check on the log covers Start.
    machine_.ClearCommands();
    const kz::TurboReport report = Turbo::Start({}, true, true);
    const JsonValue state = StateFile();
    // High performance was already active, so there is no other plan to return to, and null tells
    // Stop to leave the plan alone.
    EXPECT_TRUE(state["scheme"].is_null());
    EXPECT_TRUE(state["paused"].empty());
    EXPECT_TRUE(Lines("net").empty());
    for (const std::string& line : report.Lines) EXPECT_EQ(line.find("Windows Update"), std::string::npos) << line;
    // Cleared again so that the powercfg check below concerns Stop and not Start.
    machine_.ClearCommands();
    EXPECT_TRUE(Turbo::Stop().empty());
    EXPECT_TRUE(Lines("net").empty()) << "nothing was paused, so nothing starts";
    EXPECT_TRUE(Lines("powercfg").empty());
    EXPECT_FALSE(std::filesystem::exists(Turbo::StatePath()));
}

TEST_F(TurboSim, ALeftoverTurboIsUndoneAtStartUp) {
    Turbo::Start({}, true, true);
    // The program ends without stopping; the next start finds the file.
    EXPECT_FALSE(Turbo::RestoreLeftover().empty());
    EXPECT_EQ(kz::Power::ActiveScheme(), kBalanced);
    // The first call consumed the state file, so this one finds no record to undo.
    EXPECT_TRUE(Turbo::RestoreLeftover().empty()) << "nothing left the second time";
}

TEST_F(TurboSim, AnUnreadableStateFileIsNeverDeleted) {
    // An ofstream creates no folders, and no Start has run here to make them. The stream below is
    // a temporary, closed at the end of its statement, so the text is on disk before Stop reads
    // it.
    std::filesystem::create_directories(Turbo::StatePath().parent_path());
    { std::ofstream(Turbo::StatePath()) << "{roto"; }
    // The content does not parse, so Stop cannot tell what to restore: it reports nothing and
    // keeps the file.
    EXPECT_TRUE(Turbo::Stop().empty());
    EXPECT_TRUE(std::filesystem::exists(Turbo::StatePath()));
}

// Stop compares the file's entries with the turbo's table and runs the table's spelling. Of the
// five entries, "bits" matches BITS ignoring case; the quoted text and Spooler match no name, and
// 7 and null are not strings.
TEST_F(TurboSim, ATamperedStateFileRunsOnlyTheTurbosOwnNames) {
    // With the services stopped beforehand, a resumed one shows as running: BITS at the end, while
    // wuauserv stays stopped.
    for (std::string_view s : Turbo::Services) machine_.Set("/services_runtime/" + std::string(s), "stopped");
    std::filesystem::create_directories(Turbo::StatePath().parent_path());
    kz::JsonFile::Save(Turbo::StatePath(),
                       JsonValue::parse(R"({"started": 1, "scheme": "381b4222-f694-41f0-9685-ff5bb260df2e & calc",
                           "paused": ["wuauserv\" & calc & \"", "Spooler", "bits", 7, null], "watcher": null})"),
                       false);
    machine_.ClearCommands();
    const std::vector<std::string> lines = Turbo::Stop();
    EXPECT_EQ(lines, (std::vector<std::string>{"Windows Update reanudado"}));
    EXPECT_EQ(Lines("cmd"), (std::vector<std::string>{"net start BITS"}))
        << "only the known name, spelt as the turbo spells it";
    // The scheme has text after the GUID, so it is rejected whole instead of being cut to its
    // valid part.
    EXPECT_TRUE(Lines("powercfg").empty());
    EXPECT_TRUE(Turbo::ServiceRunning("BITS"));
    EXPECT_FALSE(Turbo::ServiceRunning("wuauserv"));
}

TEST_F(TurboSim, TheCompanionsFlushCloseAndReopen) {
    // The lambdas below write to these two by reference, so they must outlive both Start and Stop.
    std::vector<std::string> asked;
    JsonValue reopenedFrom;
    // The three callables follow the life of a turbo. The first reports the DNS flush; the second
    // takes the requested programs, fills in those it closed and returns the data kept under
    // "watcher"; the third receives that data at the stop and returns the names reopened.
    Turbo::SetCompanions({[] { return true; },
                          [&](const std::vector<std::string>& apps, std::vector<std::string>& closed) {
                              asked = apps;
                              closed = {"Discord.exe"};
                              return JsonValue::parse(R"({"Discord.exe": ["C:\\Apps\\Discord.exe"]})");
                          },
                          [&](const JsonValue& watcher) {
                              reopenedFrom = watcher;
                              return std::vector<std::string>{"Discord.exe"};
                          }});
    const kz::TurboReport report = Turbo::Start({"Discord.exe", "chrome.exe"}, false, false);
    EXPECT_EQ(asked, (std::vector<std::string>{"Discord.exe", "chrome.exe"}));
    // Two programs were requested and one was closed: the report follows what the companion filled
    // in, not the request.
    EXPECT_EQ(report.Closed, (std::vector<std::string>{"Discord.exe"}));
    EXPECT_NE(std::find(report.Lines.begin(), report.Lines.end(), "Caché DNS vaciada"), report.Lines.end());
    EXPECT_NE(std::find(report.Lines.begin(), report.Lines.end(), "Cerrados: Discord.exe"), report.Lines.end());
    EXPECT_EQ(StateFile()["watcher"], JsonValue::parse(R"({"Discord.exe": ["C:\\Apps\\Discord.exe"]})"));
    EXPECT_EQ(Turbo::Stop(), (std::vector<std::string>{"Reabiertos: Discord.exe"}));
    // The third callable gets back what the second returned, after a round trip through the state
    // file.
    EXPECT_EQ(reopenedFrom, JsonValue::parse(R"({"Discord.exe": ["C:\\Apps\\Discord.exe"]})"));
}

// The simulated processes by id: name and working set.
std::map<std::string, std::pair<std::string, std::uint64_t>> Processes(const kz::sim::testing::FreshMachine& machine) {
    std::map<std::string, std::pair<std::string, std::uint64_t>> out;
    // The pid becomes text because the machine's trims object is keyed by strings. A process
    // without a working set counts as 0.
    for (const JsonValue& p : machine.Get("/system/processes"))
        out[std::to_string(p["pid"].get<long long>())] = {p["name"].get<std::string>(),
                                                          p.value("working_set", std::uint64_t{0})};
    return out;
}

TEST(MemoryToolsSim, TrimsBackgroundProcessesSparesTheRestAndReportsWhatTheMachineFreed) {
    kz::sim::testing::FreshMachine machine;
    const auto before = Processes(machine);
    const std::uint64_t availableBefore = machine.Get("/hardware/memory/available_bytes").get<std::uint64_t>();
    // Spotify is spared because this list calls it a game, Discord because its name is passed to
    // the trim, and the system processes by the built-in keep set.
    kz::MemoryTools::SetGameList([] { return std::vector<std::string>{"Spotify.exe"}; });
    const int freedMb = kz::MemoryTools::TrimBackground({"Discord"});
    // Reset before the first assertion, so a failing ASSERT cannot leave the list to later tests.
    kz::MemoryTools::SetGameList({});
    const JsonValue trims = machine.Get("/system/working_set_trims");
    ASSERT_TRUE(trims.is_object());
    // The simulated processes by name: which were trimmed.
    std::set<std::string> trimmed;
    for (const auto& [pid, process] : before)
        if (trims.contains(pid)) trimmed.insert(process.first);
    EXPECT_FALSE(trimmed.empty());
    for (const char* spared : {"dwm.exe", "csrss.exe", "lsass.exe", "Spotify.exe", "Discord.exe"})
        EXPECT_EQ(trimmed.count(spared), 0u) << spared;
    for (const char* background : {"chrome.exe", "OneDrive.exe"})
        EXPECT_EQ(trimmed.count(background), 1u) << background;

    // Each trimmed process keeps a quarter; the rest is the machine's again,
    // and that is the figure reported.
    const auto after = Processes(machine);
    std::uint64_t freed = 0;
    for (const auto& [pid, process] : before) {
        const std::uint64_t now = after.at(pid).second;
        // A spared process must keep its working set to the byte, and it adds nothing to the sum.
        if (!trims.contains(pid)) {
            EXPECT_EQ(now, process.second) << process.first;
            continue;
        }
        EXPECT_LE(now, process.second / 4) << process.first;
        freed += process.second - now;
    }
    // More than 1 MiB, so the whole megabytes compared below cannot be a 0 that matches by
    // accident.
    EXPECT_GT(freed, 1048576u);
    EXPECT_EQ(machine.Get("/system/memory_freed_bytes"), freed);
    EXPECT_EQ(machine.Get("/hardware/memory/available_bytes"), availableBefore + freed);
    // The figure is rounded down: 1572864 bytes, one and a half MiB, would be reported as 1.
    EXPECT_EQ(freedMb, static_cast<int>(freed / 1048576));
    EXPECT_EQ(kz::Memory::Status().AvailableBytes, availableBefore + freed);
}

TEST(MemoryToolsSim, NothingIsGainedWhenAvailableMemoryFellDuringTheWait) {
    kz::sim::testing::FreshMachine machine;
    const std::uint64_t availableBefore = machine.Get("/hardware/memory/available_bytes").get<std::uint64_t>();
    std::uint64_t freed = 0;
    // A game loads while the trim waits: 4 GiB more in use than the trim gave back.
    kz::StepHooks::ScopedHook hook([&](std::string_view step) {
        if (step != kz::StepHooks::kTrimWaiting) return;
        freed = machine.Get("/system/memory_freed_bytes").get<std::uint64_t>();
        machine.Set("/hardware/memory/available_bytes", availableBefore - 4 * 1073741824ull);
    });
    // Available memory ends 4096 MB below its starting value. The result must be 0, neither a
    // negative number nor a wrapped unsigned one.
    EXPECT_EQ(kz::MemoryTools::TrimBackground(), 0);
    EXPECT_GT(freed, 0u) << "the trims were done before the wait";
}

TEST(MemoryToolsSim, PurgingTheStandbyListEmptiesItAndLeavesAvailableMemory) {
    kz::sim::testing::FreshMachine machine;
    const JsonValue available = machine.Get("/hardware/memory/available_bytes");
    // A list that was empty from the start would make the check for 0 below prove nothing.
    ASSERT_GT(machine.Get("/hardware/memory/standby_bytes").get<std::uint64_t>(), 0u);
    EXPECT_TRUE(kz::MemoryTools::PurgeStandby());
    EXPECT_EQ(machine.Get("/system/standby_purges"), 1);
    EXPECT_EQ(machine.Get("/hardware/memory/standby_bytes"), 0);
    EXPECT_EQ(machine.Get("/hardware/memory/available_bytes"), available) << "standby pages were available already";
}

TEST_F(TurboSim, TheFreedMemoryLineIsTheMachinesFigure) {
    const std::uint64_t availableBefore = machine_.Get("/hardware/memory/available_bytes").get<std::uint64_t>();
    const kz::TurboReport report = Turbo::Start({}, false, false);
    const std::uint64_t freed = machine_.Get("/system/memory_freed_bytes").get<std::uint64_t>();
    EXPECT_EQ(machine_.Get("/hardware/memory/available_bytes"), availableBefore + freed);
    ASSERT_GT(freed, 1048576u);
    EXPECT_EQ(report.FreedMb, static_cast<int>(freed / 1048576));
    // front() on an empty vector is undefined, so the test must stop here if there are no lines.
    ASSERT_FALSE(report.Lines.empty());
    EXPECT_EQ(report.Lines.front(), "RAM liberada: " + std::to_string(report.FreedMb) + " MB");
    Turbo::Stop();
}

TEST(MemoryTools, TheKeepSetAndExtraNamesMatchWithOrWithoutExe) {
    EXPECT_TRUE(kz::MemoryTools::Spared("dwm", {}));
    EXPECT_TRUE(kz::MemoryTools::Spared("System", {}));
    EXPECT_TRUE(kz::MemoryTools::Spared("MemCompression", {}));
    EXPECT_TRUE(kz::MemoryTools::Spared("KorvaneZorariviv", {}));
    // Extra names are compared without regard to case or a final .exe, on either side.
    EXPECT_TRUE(kz::MemoryTools::Spared("Discord", {"discord.exe"}));
    EXPECT_TRUE(kz::MemoryTools::Spared("discord.exe", {"Discord.exe"}));
    EXPECT_FALSE(kz::MemoryTools::Spared("chrome", {"discord.exe"}));
    // One .exe at most is taken off, which leaves dwm.exe here, and that is not the name dwm.
    EXPECT_FALSE(kz::MemoryTools::Spared("dwm.exe.exe", {}));
}

}  // namespace
