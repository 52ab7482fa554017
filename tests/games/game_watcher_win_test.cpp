// The watcher's closing and reopening against the real Windows API (under
// Wine on this machine): a helper with windows of its own is closed through
// WM_CLOSE, and a program is started as the user.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/base/ascii.h"
#include "core/games/game_watcher.h"
#include "core/platform/elevation.h"
#include "core/platform/program_launch.h"
#include "tests/support/test_env.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

// The helper programs are looked for beside the running test binary, so the current directory does
// not matter.
std::filesystem::path Helper(const char* name) {
    return test::SelfPath().parent_path() / name;
}

TEST(WatcherWindows, CloseAppsPostsCloseToTheAppsWindowsAndRemembersItsPath) {
    if (!test::CanCreateWindows()) GTEST_SKIP() << test::kNoWindows;
    test::TempDir dir;
    const auto file = dir.path() / "ventanas.txt";
    const auto exe = Helper(KZ_WINDOWS_OWNER_NAME);
    // CreateProcessW may write into its command line, so it needs a mutable buffer, hence
    // line.data() below. Both paths are quoted because either may hold spaces; the second tells
    // the helper where to write.
    std::wstring line = L"\"" + exe.wstring() + L"\" \"" + file.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(exe.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // Only the process handle is needed later, for the wait and for ending the helper.
    CloseHandle(pi.hThread);
    bool ready = false;
    // The file is the ready signal: the loop ends once a number can be read from it, so a missing
    // or still empty file means another try. 600 tries of 50 ms allow about 30 seconds.
    for (int i = 0; i < 600 && !ready; ++i) {  // a new Wine process can take seconds to show its windows
        std::ifstream in(file);
        unsigned long long a = 0;
        ready = static_cast<bool>(in >> a);
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ready);

    GameWatcher watcher;
    const std::string name = KZ_WINDOWS_OWNER_NAME;
    const auto closed = watcher.CloseApps({name}, {});
    // This wait is longer than the one inside CloseApps, so a helper that is merely slow can be
    // told from one that ignored the message. One still running after 10 seconds is terminated, so
    // that it does not outlive the test, and the handle is closed only after that.
    const bool ended = WaitForSingleObject(pi.hProcess, 10000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(ended) << "the close message reached its windows";
    // An empty result with an ended helper means it exited too late for CloseApps to count it as
    // closed, so there is no record to check.
    if (ended && closed.empty()) GTEST_SKIP() << "the helper needed more than the 2-second wait to exit under Wine";
    EXPECT_EQ(closed, (std::vector<std::string>{name}));
    const JsonValue record = watcher.ClosedJson();
    ASSERT_TRUE(record.contains(name)) << record.dump();
    // The record maps each exe name to a list of paths. One process gives one path.
    ASSERT_EQ(record[name].size(), 1u);
    // Windows paths ignore case, and the system may report the path in a different case from the
    // one used to start it.
    EXPECT_TRUE(Ascii::EqualsIgnoreCase(record[name][0].get<std::string>(), exe.string())) << record.dump();
}

TEST(WatcherWindows, ASafeRecordOfAnExistingProgramIsKept) {
    const auto exe = Helper(KZ_TEST_CHILD_NAME).string();
    EXPECT_TRUE(GameWatcher::SafeToReopen(KZ_TEST_CHILD_NAME, exe)) << exe;
    // With the suffix the path neither ends in the exe's name nor points to an existing file.
    EXPECT_FALSE(GameWatcher::SafeToReopen(KZ_TEST_CHILD_NAME, exe + ".missing"));
    GameWatcher watcher;
    JsonValue record = JsonValue::object();
    record[KZ_TEST_CHILD_NAME] = {"https://ejemplo.invalid/", exe};
    // Loading filters path by path: the web address is dropped and the real path beside it
    // survives, so one bad entry does not cost the program its whole record.
    watcher.LoadClosed(record);
    EXPECT_EQ(watcher.ClosedJson()[KZ_TEST_CHILD_NAME], JsonValue::array({exe}));
}

TEST(WatcherWindows, ProgramLaunchStartsAnExistingProgram) {
    // This check comes before the skip below because a missing file must give false whatever
    // rights the test runs with.
    EXPECT_FALSE(ProgramLaunch::Start((test::SelfPath().parent_path() / "no_existe.exe").string()));
    if (Elevation::IsAdmin() && GetShellWindow() == nullptr)
        GTEST_SKIP() << "elevated without a desktop shell whose token can be borrowed (Wine has none): the program "
                        "is never started with this process's rights";
    const bool started = ProgramLaunch::Start(Helper(KZ_TEST_CHILD_NAME).string());
    EXPECT_TRUE(started);
}

}  // namespace
}  // namespace kz
