// Owners of the timer resolution: the request ends only with the last owner,
// requests never ask finer than the system allows, a refused request records
// nobody. Driven through fake system calls; the real calls run at the end
// (ntdll under Wine on the Windows leg, the simulated machine on Linux).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/engine/timer_resolution.h"

namespace {

namespace TR = kz::TimerResolution;

// A system that records every set call.
struct FakeSystem {
    static inline std::uint32_t finest = 5000;
    static inline std::int32_t setStatus = 0;
    static inline bool queryFails = false;
    struct Call {
        std::uint32_t desired;
        bool set;
        bool operator==(const Call&) const = default;
    };
    static inline std::vector<Call> calls;

    static std::int32_t Query(std::uint32_t& minimum, std::uint32_t& maximum, std::uint32_t& current) {
        if (queryFails) return static_cast<std::int32_t>(0xC000007Au);
        minimum = 156250;
        maximum = finest;
        current = 156250;
        return 0;
    }
    static std::int32_t Set(std::uint32_t desired, bool set, std::uint32_t& current) {
        calls.push_back({desired, set});
        current = desired;
        return setStatus;
    }
};

class TimerResolutionTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeSystem::finest = 5000;
        FakeSystem::setStatus = 0;
        FakeSystem::queryFails = false;
        FakeSystem::calls.clear();
        TR::SetCallsForTests(&kFake);
    }
    void TearDown() override { TR::SetCallsForTests(nullptr); }
    static constexpr TR::Calls kFake{&FakeSystem::Query, &FakeSystem::Set};
    using Call = FakeSystem::Call;
};

TEST_F(TimerResolutionTest, TheRequestEndsOnlyWithTheLastOwnerInAnyOrder) {
    ASSERT_TRUE(TR::Hold("mode", 5000));
    ASSERT_TRUE(TR::Hold("juego", 5000));
    TR::Release("mode");
    EXPECT_EQ(FakeSystem::calls, (std::vector<Call>{{5000, true}, {5000, true}})) << "still held by juego";
    EXPECT_TRUE(TR::Held("juego"));
    EXPECT_FALSE(TR::Held("mode"));
    TR::Release("juego");
    EXPECT_EQ(FakeSystem::calls.back(), (Call{5000, false}));
    EXPECT_EQ(FakeSystem::calls.size(), 3u);
}

TEST_F(TimerResolutionTest, AReleaseOfAStrangerChangesNothing) {
    ASSERT_TRUE(TR::Hold("manual", 5000));
    TR::Release("sleeptest");
    TR::Release("sleeptest");
    EXPECT_EQ(FakeSystem::calls.size(), 1u);
    EXPECT_TRUE(TR::Held("manual"));
}

TEST_F(TimerResolutionTest, ARequestFinerThanTheSystemAllowsAsksForTheFinest) {
    EXPECT_TRUE(TR::Hold("manual", 1000));
    EXPECT_EQ(FakeSystem::calls.back(), (Call{5000, true}));
    FakeSystem::finest = 10000;
    EXPECT_TRUE(TR::Hold("stutter", 5000));
    EXPECT_EQ(FakeSystem::calls.back(), (Call{10000, true}));
    // The last request is what the last release clears.
    TR::Release("manual");
    TR::Release("stutter");
    EXPECT_EQ(FakeSystem::calls.back(), (Call{10000, false}));
}

TEST_F(TimerResolutionTest, ARefusedRequestRecordsNobody) {
    FakeSystem::setStatus = static_cast<std::int32_t>(0xC0000022u);
    EXPECT_FALSE(TR::Hold("mode", 5000));
    EXPECT_FALSE(TR::Held("mode"));
    TR::Release("mode");
    EXPECT_EQ(FakeSystem::calls.size(), 1u) << "nothing to clear";
}

TEST_F(TimerResolutionTest, QueryFallsBackWhenTheSystemCannotBeAsked) {
    FakeSystem::queryFails = true;
    EXPECT_EQ(TR::Query(), (TR::Resolution{15.625, 0.5, 15.625}));
    FakeSystem::queryFails = false;
    EXPECT_EQ(TR::Query(), (TR::Resolution{15.625, 0.5, 15.625}));
    FakeSystem::finest = 10000;
    EXPECT_EQ(TR::Query().Maximum, 1.0);
}

TEST(TimerResolutionSystem, HoldingRaisesTheResolutionInForceAndReleasingEndsIt) {
    const TR::Resolution before = TR::Query();
    ASSERT_GT(before.Maximum, 0);
    if (!TR::Hold("manual", TR::kHalfMillisecond)) GTEST_SKIP() << "the system refused a timer request";
    EXPECT_TRUE(TR::Held("manual"));
    // In force: 0.5 ms, or the finest the system allows when that is coarser.
    EXPECT_LE(TR::Query().Current, std::max(0.5, before.Maximum) + 1e-9);
    TR::Release("manual");
    EXPECT_FALSE(TR::Held("manual"));
    // Released: the system is back at the resolution it had before.
    EXPECT_DOUBLE_EQ(TR::Query().Current, before.Current);
}

}  // namespace
