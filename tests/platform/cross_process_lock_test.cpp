/*
 * Checks that a lock on one file shuts out a second holder until it is released, that locks on
 * other files do not get in its way, and that the mutex name ignores letter case. The rival always
 * runs in its own thread, and its plain bool results are read only after join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/platform/cross_process_lock.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
using namespace std::chrono_literals;

TEST(CrossProcessLockTest, ASecondHolderWaitsUntilTheFirstReleases) {
    test::TempDir dir;
    const auto file = dir.path() / "x.lock";
    CrossProcessLock first(file);
    ASSERT_TRUE(first.Acquire(1s));
    EXPECT_TRUE(first.Held());
    // Each flag starts at the value that fails the test, so an attempt that never ran cannot pass.
    bool gotWhileHeld = true, gotAfter = false;
    std::atomic<bool> triedOnce{false};
    std::thread other([&] {
        CrossProcessLock second(file);
        gotWhileHeld = second.Acquire(100ms);
        // Taken before triedOnce is set, so the 300ms sleep falls wholly inside the measured wait;
        // the 200ms bound leaves slack.
        const auto start = std::chrono::steady_clock::now();
        triedOnce = true;
        gotAfter = second.Acquire(10s);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
        second.Release();
    });
    // Released only once the other holder has failed its first attempt, so
    // a thread that starts late on a loaded machine cannot get it early.
    while (!triedOnce) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);
    first.Release();
    other.join();
    EXPECT_FALSE(gotWhileHeld);
    EXPECT_TRUE(gotAfter);
    EXPECT_TRUE(first.Acquire(1s));  // free again
}

TEST(CrossProcessLockTest, LocksOnOtherFilesAreIndependent) {
    test::TempDir dir;
    CrossProcessLock a(dir.path() / "a.lock");
    ASSERT_TRUE(a.Acquire(1s));
    bool got = false;
    std::thread other([&] {
        CrossProcessLock b(dir.path() / "b.lock");
        got = b.Acquire(1s);
    });
    other.join();
    EXPECT_TRUE(got);
}

TEST(CrossProcessLockTest, MutexNamesLiveInTheSessionNameSpaceAndIgnoreCase) {
    const std::string name = CrossProcessLock::MutexName("C:\\Users\\Ana\\.korvane_state.json.lock");
    // The prefix fills indexes 0 to 5, so the search from 6 starts just past its backslash.
    EXPECT_EQ(name.rfind("Local\\", 0), 0u);
    EXPECT_EQ(name.find('\\', 6), std::string::npos);  // no further backslash: not a path
    EXPECT_EQ(name, CrossProcessLock::MutexName("c:\\users\\ana\\.KORVANE_STATE.json.lock"));
    EXPECT_NE(name, CrossProcessLock::MutexName("C:\\Users\\Eva\\.korvane_state.json.lock"));
}

}  // namespace
}  // namespace kz
