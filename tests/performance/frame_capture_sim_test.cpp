// The whole road on the Linux build: the simulated tool the build carries is
// unpacked, verified and run, and its frames give statistics.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/performance/frame_capture.h"
#include "core/performance/frames.h"
#include "core/storage/paths.h"
#include "tests/performance/fake_frame_tool.h"
#include "tests/platform/child_process.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

// The started tool reads the machine through the environment, as the
// program's own children do.
class SimulatedCapture : public ::testing::Test {
protected:
    // Keeps a copy of the old value, because the pointer from getenv may no longer be valid once
    // the variable is set. An unset variable is kept as an empty string, and TearDown then unsets
    // it again through SetEnvironment.
    void SetUp() override {
        const char* previous = std::getenv("KZ_SIM_MACHINE");
        previous_ = previous ? previous : "";
        test::SetEnvironment("KZ_SIM_MACHINE", machine_.File().string());
    }
    void TearDown() override { test::SetEnvironment("KZ_SIM_MACHINE", previous_); }

    sim::testing::FreshMachine machine_;
    std::string previous_;
};

TEST_F(SimulatedCapture, TheCarriedToolIsUnpackedOwnerExecutable) {
    ASSERT_EQ(Frames::CarriedToolDigest().size(), 64u);
    const auto path = Frames::PresentMonPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, Paths::LocalDataDir() / "tools" / "PresentMon-2.6.0-x64.exe");
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be exactly
    // read, write and execute for the owner and nothing for anybody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Integrity::Sha256File(*path), std::string(Frames::CarriedToolDigest()));
}

TEST_F(SimulatedCapture, ATimedCaptureOfTheGameGivesStatistics) {
    const auto path = Frames::PresentMonPath();
    ASSERT_TRUE(path.has_value());
    FrameCapture capture(*path, "cs2.exe", 2);
    capture.Start();
    ASSERT_TRUE(test::Finished(capture));
    // The streamed text is evaluated only when the expectation fails, so the optional is
    // dereferenced only when it holds an error.
    EXPECT_FALSE(capture.Error().has_value()) << *capture.Error();
    EXPECT_EQ(capture.MainApp(), "cs2.exe");
    EXPECT_EQ(capture.AppCounts().size(), 1u);
    const auto stats = Frames::Compute(capture.Frametimes());
    ASSERT_TRUE(stats.has_value());
    // Two seconds at about 140 frames per second come to some 280 frames, so a floor of 200 leaves
    // room for a slow start or an early end.
    EXPECT_GT(stats->Frames, 200);
    EXPECT_NEAR(stats->AvgFps, 140, 10);
    EXPECT_GE(stats->Stutters, 1);
}

TEST_F(SimulatedCapture, AllApplicationsLeaveOutTheCompositor) {
    const auto path = Frames::PresentMonPath();
    ASSERT_TRUE(path.has_value());
    // An empty filter leaves the process name out of the tool's arguments, so rows of several
    // applications arrive and the capture itself must drop the compositor and pick the main
    // application.
    FrameCapture capture(*path, "", 1);
    capture.Start();
    ASSERT_TRUE(test::Finished(capture));
    const auto counts = capture.AppCounts();
    EXPECT_EQ(capture.MainApp(), "cs2.exe");
    EXPECT_TRUE(counts.count("chrome.exe"));
    EXPECT_FALSE(counts.count("dwm.exe"));
}

TEST_F(SimulatedCapture, WithoutElevationTheToolAsksForAnAdministrator) {
    const auto path = Frames::PresentMonPath();
    ASSERT_TRUE(path.has_value());
    // Must be set before Start, since the started tool reads the machine's state through the file
    // named in the environment.
    machine_.Set("/system/is_admin", false);
    FrameCapture capture(*path, "", 1);
    capture.Start();
    ASSERT_TRUE(test::Finished(capture));
    EXPECT_EQ(capture.Error(),
              "PresentMon necesita administrador (o pertenecer al grupo «Usuarios del registro de rendimiento»).");
}

TEST_F(SimulatedCapture, ElevatedNothingStartsFromAFolderOthersMayWrite) {
    test::FakeFrameTool tool;
    tool.Script({"out Application,MsBetweenPresents", "exit 0"});
    // The fake tool's constructor has already secured the folder, so the extra permission has to
    // be added afterwards. The digest still matches, which leaves the folder as the reason for the
    // refusal.
    std::filesystem::permissions(tool.Exe().parent_path(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    FrameCapture elevated(tool.Exe(), "", 0, tool.Digest());
    elevated.Start();
    ASSERT_TRUE(test::Finished(elevated));
    EXPECT_EQ(elevated.Error(), "No se pudo iniciar PresentMon.");
    // The error text alone would not prove that nothing ran. Started looks for the arguments file
    // that the helper leaves beside its script, so its absence shows that the process was not
    // launched.
    EXPECT_FALSE(tool.Started());
    // Unelevated the tool runs with the user's own rights: the folder may be the user's.
    machine_.Set("/system/is_admin", false);
    FrameCapture unelevated(tool.Exe(), "", 0, tool.Digest());
    unelevated.Start();
    ASSERT_TRUE(test::Finished(unelevated));
    EXPECT_TRUE(tool.Started());
}

TEST_F(SimulatedCapture, AStopWhoseWaitsRunOutFreesNothingTheThreadUses) {
    test::FakeFrameTool tool;
    // A grandchild outside the tool's process group keeps the output open
    // after the tree is killed, so the capture thread outlives Stop.
    tool.Script({"out Application,MsBetweenPresents", "rows game.exe 16 5", "escape 12000", "sleep 120000"});
    // Declared outside the block because the process is still watched after the capture has been
    // destroyed.
    std::vector<long long> ids;
    {
        FrameCapture capture(tool.Exe(), "", 0, tool.Digest());
        capture.Start();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The ids are read again on each pass, and an empty list means that the grandchild has not
        // been recorded yet. The deadline turns a helper that fails to start into a failed
        // assertion below instead of an endless loop.
        while ((ids = test::ReadIds(tool.PidsFile())).empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(ids.size(), 1u);
        const auto before = std::chrono::steady_clock::now();
        capture.Stop();
        // Stop has to give up before the grandchild lets go of the output after 12 seconds. Were
        // the limit longer than that, the thread could already have ended and the IsRunning check
        // below would prove nothing.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(11));
        EXPECT_TRUE(capture.IsRunning());
        EXPECT_EQ(capture.AppCounts().at("game.exe"), 5);
    }  // the capture goes while its thread still reads
    // GoneWithin needs the helper in its ordinary mode. With the script variable still set, the
    // helper would play the script again instead of answering.
    tool.EndScript();
    // The thread ends when the grandchild does, on state it still owns.
    EXPECT_TRUE(test::GoneWithin(ids[0], std::chrono::seconds(60)));
}

// The floor is inclusive: edge.exe at exactly 150 MiB qualifies and small.exe at 149.9 does not.
// Names are merged without regard to case, keeping the spelling listed first, then sorted by
// working set from the largest down and cut to 40. Here 47 names qualify: the game, edge.exe and
// app0 to app44. After the game comes app44 with 244 MiB, so place i holds app(45 - i) and the
// last one, place 39, is app6. The cut drops app5 to app0 and edge.exe.
TEST_F(SimulatedCapture, CandidateProcessesAboveTheFloor) {
    JsonValue processes = JsonValue::array();
    auto add = [&](unsigned pid, const std::string& name, double mib) {
        processes.push_back({{"pid", pid}, {"name", name}, {"working_set", static_cast<std::uint64_t>(mib * 1048576)}});
    };
    add(4200000, "small.exe", 149.9);
    add(4200001, "Game.exe", 300);
    add(4200002, "game.exe", 900);
    add(4200003, "edge.exe", 150);
    for (unsigned i = 0; i < 45; ++i) add(4200100 + i, "app" + std::to_string(i) + ".exe", 200 + i);
    machine_.Set("/system/processes", processes);
    const auto names = Frames::CandidateProcesses(150);
    ASSERT_EQ(names.size(), 40u);
    EXPECT_EQ(names[0], "Game.exe");  // one per name, its largest working set
    EXPECT_EQ(names[1], "app44.exe");
    EXPECT_EQ(names[39], "app6.exe");
    for (const auto& n : names) {
        EXPECT_NE(n, "small.exe");
        EXPECT_NE(n, "game.exe");
    }
    // A floor of 1150 MiB lies above the largest entry, 900 MiB, so an empty list is a normal
    // result.
    const auto all = Frames::CandidateProcesses(150 + 1000);
    EXPECT_TRUE(all.empty());
    // With no floor small.exe qualifies too, which makes 48 names, and the limit of 40 still
    // holds.
    const auto floor = Frames::CandidateProcesses(0);
    EXPECT_EQ(floor.size(), 40u);
}

}  // namespace
}  // namespace kz
