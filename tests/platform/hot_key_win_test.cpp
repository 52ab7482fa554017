// The hot-key thread against the real message calls (under Wine here).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/platform/hot_key.h"

namespace kz {
namespace {

// Polls until `done` holds or a generous limit passes.
template <class F>
bool WaitUntil(F done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool Settled(const HotKeys::Listener& listener) {
    return listener.state != HotKeys::ListenerState::Starting;
}

TEST(HotKeysWin, APostedHotKeyMessageCallsTheActionOnce) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto listener = HotKeys::Register({'Q', true, true, true}, [calls] { ++*calls; });
    ASSERT_TRUE(WaitUntil([&] { return Settled(*listener); }));
    if (!listener->registered) GTEST_SKIP() << "Wine could not register a global hot key in this prefix";
    const DWORD thread = listener->threadId;
    // Other messages are ignored; the hot-key message calls the action once.
    ASSERT_TRUE(PostThreadMessageW(thread, WM_USER + 7, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(thread, HotKeys::kWmHotKey, HotKeys::kHotKeyId, 0));
    ASSERT_TRUE(WaitUntil([&] { return calls->load() >= 1; }));
    // The loop ends on WM_QUIT, and the action was not called again.
    ASSERT_TRUE(PostThreadMessageW(thread, WM_QUIT, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return listener->state == HotKeys::ListenerState::Ended; }));
    EXPECT_EQ(calls->load(), 1);
}

TEST(HotKeysWin, AFailedRegistrationEndsTheThread) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Not a letter: nothing can be registered.
    auto listener = HotKeys::Register({'1', false, true, true}, [calls] { ++*calls; });
    ASSERT_TRUE(WaitUntil([&] { return listener->state == HotKeys::ListenerState::Ended; }));
    EXPECT_FALSE(listener->registered);
    EXPECT_EQ(listener->threadId.load(), 0u);
    EXPECT_EQ(calls->load(), 0);
}

}  // namespace
}  // namespace kz
