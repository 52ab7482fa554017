// The process actions and the sampler on the simulated machine's Windows
// processes (the Linux build's stand-ins for games, launchers and system
// processes), which change only in the machine document.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/games/process_sampler.h"
#include "core/games/processes.h"
#include "core/platform/clock.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

using namespace ProcessControl;
using namespace std::chrono_literals;

// Runs the process actions, the process lookups and the sampler against simulated Windows
// processes kept as entries in a JSON machine document. A test finds a process by file name, acts
// on it by id, then reads the result back from the document or through the lookups. Simulated ids
// lie above kMaxHostPid, which keeps them apart from the host's real processes in the same list.
// The fixture, and with it the machine, is built anew for each test, so edits don't carry over.
class SimulatedProcesses : public ::testing::Test {
protected:
    sim::testing::FreshMachine machine;

    // The first simulated process of that file name.
    std::uint32_t Pid(std::string_view exe) {
        // The id test comes first because a real host process may have the same file name. Where
        // several simulated processes share a name, the first one listed is taken.
        for (const auto& p : List())
            if (p.Pid > kMaxHostPid && Processes::ExeName(p) == exe) return p.Pid;
        // Records the failure but lets the test go on with id 0, which is not in the simulated
        // range.
        ADD_FAILURE() << exe << " is not running";
        return 0;
    }

    // The process's entry in the machine document, by JSON pointer.
    std::string Pointer(std::uint32_t pid) {
        // The pointer holds a position in the list, not an id, so it can go stale once an entry is
        // added or removed before it. Work it out again after a process has ended.
        const JsonValue list = machine.Get("/system/processes");
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].value("pid", 0u) == pid) return "/system/processes/" + std::to_string(i);
        return "";
    }

    bool Running(std::uint32_t pid) { return Find(pid).has_value(); }

    void AddWindow(std::uint64_t hwnd, std::uint32_t pid, bool visible = true, std::uint64_t owner = 0) {
        // Get hands over a value to edit here, so the longer array has to be written back with
        // Set. An owner of 0 makes a top-level window; another hwnd makes it owned by that window.
        JsonValue windows = machine.Get("/system/windows");
        windows.push_back({{"hwnd", hwnd},
                           {"pid", pid},
                           {"tid", pid + 1},
                           {"visible", visible},
                           {"owner", owner},
                           {"title", "ventana"}});
        machine.Set("/system/windows", windows);
    }
};

TEST_F(SimulatedProcesses, ListHoldsTheHostAndTheSimulatedMachine) {
    const auto list = List();
    bool self = false;
    int simulated = 0;
    for (const auto& p : list) {
        if (p.Pid == CurrentPid()) self = true;
        if (p.Pid > kMaxHostPid) ++simulated;
    }
    EXPECT_TRUE(self);
    EXPECT_GE(simulated, 20);
    const std::uint32_t steam = Pid("steam.exe");
    EXPECT_EQ(Find(steam), (ProcessEntry{steam, "steam"}));
    EXPECT_EQ(ImagePath(steam), "C:\\Program Files (x86)\\Steam\\steam.exe");
    // The first id above the host range belongs to no simulated process, so other tests use it as
    // the id of a process that is gone.
    EXPECT_EQ(Find(kMaxHostPid + 1), std::nullopt);
}

TEST_F(SimulatedProcesses, AnIdReusedBetweenTheCheckAndTheChangeIsNotChanged) {
    const std::uint32_t steam = Pid("steam.exe");
    const std::string at = Pointer(steam);
    const JsonValue original = machine.Get(at);
    // The replacement keeps steam's id under another name and path, so a lookup by id alone would
    // take it for the process that was checked.
    const JsonValue system = {{"pid", steam},
                              {"name", "csrss.exe"},
                              {"path", "C:\\WINDOWS\\system32\\csrss.exe"},
                              {"priority", kNormalPriorityClass},
                              {"start_time", 1700000000}};
    // Steam ends after the check and a system process gets its id.
    Processes::testing::SetBetweenCheckAndChange([&] { machine.Set(at, system); });
    const std::pair<const char*, std::function<std::optional<std::string>()>> actions[] = {
        {"priority", [&] { return Processes::SetPriority(steam, "Tiempo real"); }},
        {"affinity", [&] { return Processes::SetAffinity(steam, 1); }},
        {"end", [&] { return Processes::End(steam); }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        // The previous turn left csrss.exe in this entry. Without putting steam back, the first
        // check would already refuse the action as critical and the gap between check and change
        // would go untested.
        machine.Set(at, original);
        const auto result = action();
        // The process that was checked is gone: nothing to end, nothing changed.
        EXPECT_EQ(result,
                  std::string(name) == "end" ? std::nullopt : std::optional<std::string>(Processes::kAccessDenied));
        EXPECT_EQ(machine.Get(at), system);
    }
    // The hook refers to this test's local variables, so it must not outlive them. Left in place,
    // it would also run during later actions.
    Processes::testing::SetBetweenCheckAndChange({});
    // Checked again from the start, the new process is refused as critical.
    EXPECT_EQ(Processes::SetPriority(steam, "Alta"), Processes::kCriticalPriority);
}

// A held process keeps answering after it has ended: WaitForExit works on it once the id can no
// longer be found or opened.
TEST_F(SimulatedProcesses, AHeldProcessIsNamedAndChangedAsOpened) {
    const std::uint32_t steam = Pid("steam.exe");
    auto held = HeldProcess::Open(steam, HeldUse::Change);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Pid(), steam);
    EXPECT_EQ(held->Name(), "steam");
    EXPECT_TRUE(held->SetPriorityClass(kHighPriorityClass));
    // Read back by id, to show that the change made through the held process reached the listed
    // one.
    EXPECT_EQ(PriorityClass(steam), kHighPriorityClass);
    // A wait of 0 only asks for the current state: false while the process runs, true after
    // Terminate.
    EXPECT_FALSE(held->WaitForExit(0));
    EXPECT_TRUE(held->Terminate());
    EXPECT_TRUE(held->WaitForExit(0));
    EXPECT_FALSE(Running(steam));
    EXPECT_FALSE(HeldProcess::Open(steam, HeldUse::Change));
}

TEST_F(SimulatedProcesses, SetPriorityChangesTheDocumentOrRefuses) {
    const std::uint32_t steam = Pid("steam.exe");
    EXPECT_EQ(Processes::SetPriority(steam, "Alta"), std::nullopt);
    EXPECT_EQ(machine.Get(Pointer(steam) + "/priority"), kHighPriorityClass);
    EXPECT_EQ(PriorityClass(steam), kHighPriorityClass);
    // An unknown label is not an error; it sets normal priority. The process is at high priority
    // from the step above, so the next check sees a real change.
    EXPECT_EQ(Processes::SetPriority(steam, "no es una etiqueta"), std::nullopt);
    EXPECT_EQ(PriorityClass(steam), kNormalPriorityClass);

    EXPECT_EQ(Processes::SetPriority(Pid("explorer.exe"), "Alta"), Processes::kCriticalPriority);
    EXPECT_EQ(Processes::SetPriority(Pid("Memory Compression.exe"), "Alta"), Processes::kCriticalPriority);
    // A protected process that is not on the critical list: access refused.
    const std::uint32_t container = Pid("NVDisplay.Container.exe");
    // The refusal differs from the critical one above because the name passes the critical test
    // and the change itself is then denied. The priority must be as it was.
    EXPECT_EQ(Processes::SetPriority(container, "Alta"), Processes::kAccessDenied);
    EXPECT_EQ(PriorityClass(container), kNormalPriorityClass);
    // With no process under the id the answer is kGone, which keeps a process that has ended apart
    // from one that refuses.
    EXPECT_EQ(Processes::SetPriority(kMaxHostPid + 1, "Alta"), Processes::kGone);
}

TEST_F(SimulatedProcesses, AffinityMasksAreKeptExactly) {
    const std::uint32_t discord = Pid("Discord.exe");
    // Twelve processors are bits 0 to 11, which is 0xFFF.
    EXPECT_EQ(Affinity(discord)->Process, 0xFFFu);  // twelve processors, all when never set
    EXPECT_EQ(Affinity(discord)->System, 0xFFFu);
    // Bits 1 and 3 are set, so the process may run on the second and fourth processors.
    EXPECT_EQ(Processes::SetAffinity(discord, 0b1010), std::nullopt);
    EXPECT_EQ(Affinity(discord)->Process, 0b1010u);
    // Processors the machine lacks, and no processor at all, are refused.
    EXPECT_EQ(Processes::SetAffinity(discord, 0x1000), Processes::kAccessDenied);
    EXPECT_EQ(Processes::SetAffinity(discord, 0), Processes::kAccessDenied);
    EXPECT_EQ(Affinity(discord)->Process, 0b1010u);

    // With 64 processors every bit counts, the highest included.
    machine.Set("/system/logical_processors", 64);
    // Sets the highest and the lowest bit. Such a value fits neither a signed 64-bit integer nor,
    // exactly, a double, so it would be damaged if the document stored it as one of those.
    const std::uint64_t mask = 0x8000000000000001ull;
    EXPECT_EQ(Processes::SetAffinity(discord, mask), std::nullopt);
    EXPECT_EQ(machine.Get(Pointer(discord) + "/affinity").get<std::uint64_t>(), mask);
    EXPECT_EQ(Affinity(discord)->Process, mask);
    EXPECT_EQ(Processes::SetAffinity(Pid("dwm.exe"), 1), Processes::kCriticalAffinity);
    EXPECT_EQ(Processes::SetAffinity(kMaxHostPid + 1, 1), Processes::kGone);
}

TEST_F(SimulatedProcesses, EndClosesTheMainWindowOrTerminates) {
    // With a window: the close request ends it, windows and all.
    const std::uint32_t spotify = Pid("Spotify.exe");
    AddWindow(0x1001, spotify);
    // This second window is owned by the first, so it is not the main one, yet it must disappear
    // with the process as well.
    AddWindow(0x1002, spotify, true, 0x1001);
    // Set beforehand so that the 0 expected below shows that ending the process clears it.
    machine.Set("/system/foreground_pid", spotify);
    EXPECT_EQ(Processes::End(spotify), std::nullopt);
    EXPECT_FALSE(Running(spotify));
    for (const auto& w : machine.Get("/system/windows")) EXPECT_NE(w.value("pid", 0u), spotify);
    EXPECT_EQ(machine.Get("/system/foreground_pid"), 0);

    // One that stays after its window closed, and one without a window: terminated.
    const std::uint32_t steam = Pid("steam.exe");
    // The pointer is worked out only now, after Spotify has left the list. With this flag off,
    // closing the window doesn't end steam, so End has to go on and terminate it.
    machine.Set(Pointer(steam) + "/ends_on_close", false);
    AddWindow(0x2001, steam);
    const std::uint32_t onedrive = Pid("OneDrive.exe");
    EXPECT_EQ(Processes::End(steam), std::nullopt);
    EXPECT_EQ(Processes::End(onedrive), std::nullopt);
    EXPECT_FALSE(Running(steam));
    EXPECT_FALSE(Running(onedrive));

    // Already gone counts as ended; system processes are refused.
    EXPECT_EQ(Processes::End(steam), std::nullopt);
    EXPECT_EQ(Processes::End(Pid("svchost.exe")), Processes::kCriticalEnd);
    const std::uint32_t container = Pid("NVDisplay.Container.exe");
    // Two refusals are told apart here: svchost.exe is stopped by the critical test on its name,
    // while this one passes that test and is denied access.
    EXPECT_EQ(Processes::End(container), Processes::kAccessDenied);
    EXPECT_TRUE(Running(container));
}

TEST_F(SimulatedProcesses, EfficiencyModeSetsThrottlingAndPriority) {
    const std::uint32_t chrome = Pid("chrome.exe");
    // Starts from high priority so that turning the mode off can show that it leaves normal
    // priority and doesn't bring the old one back.
    ASSERT_EQ(Processes::SetPriority(chrome, "Alta"), std::nullopt);
    EXPECT_TRUE(Processes::SetEfficiencyMode(chrome, true));
    EXPECT_EQ(machine.Get(Pointer(chrome) + "/efficiency_mode"), true);
    EXPECT_EQ(PriorityClass(chrome), kIdlePriorityClass);
    // Off always leaves normal priority, whatever it had before.
    EXPECT_TRUE(Processes::SetEfficiencyMode(chrome, false));
    EXPECT_EQ(machine.Get(Pointer(chrome) + "/efficiency_mode"), false);
    EXPECT_EQ(PriorityClass(chrome), kNormalPriorityClass);

    // A protected process and an id nobody has both give a plain false, with no reason attached.
    EXPECT_FALSE(Processes::SetEfficiencyMode(Pid("MsMpEng.exe"), true));
    EXPECT_FALSE(Processes::SetEfficiencyMode(kMaxHostPid + 1, true));
}

TEST_F(SimulatedProcesses, SamplerShowsEachProcessLoad) {
    // The load is a share of the whole machine: 37.5 % of twelve processors over 3 s is 13.5 s of
    // processor time, which the sampler has to turn back into 37.5.
    machine.Set(Pointer(Pid("steam.exe")) + "/cpu_load", 37.5);
    // Comes before the sampler so that both samples read the manual clock. The first sample only
    // records the starting figures.
    ScopedManualClock clock;
    ProcessSampler sampler;
    sampler.Sample(500);
    clock->Advance(3000ms);
    // The list also holds the host's real processes, so a small limit could cut off the row for
    // chrome at 1.8 %.
    const auto rows = sampler.Sample(500);
    const ProcInfo* steam = nullptr;
    const ProcInfo* chrome = nullptr;
    for (const auto& row : rows) {
        if (row.Name == "steam.exe") steam = &row;
        // Rows are sorted by share, so where several have this name, the first one met has the
        // largest share.
        if (row.Name == "chrome.exe" && !chrome) chrome = &row;
    }
    ASSERT_TRUE(steam && chrome);
    EXPECT_EQ(steam->Cpu, 37.5);
    EXPECT_EQ(chrome->Cpu, 1.8);
    EXPECT_EQ(steam->Priority, "Normal");
    EXPECT_EQ(steam->Path, "C:\\Program Files (x86)\\Steam\\steam.exe");
    EXPECT_FALSE(steam->Critical);
    EXPECT_EQ(rows.front().Name, "steam.exe");
}

}  // namespace
}  // namespace kz
