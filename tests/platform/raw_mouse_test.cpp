// The raw mouse's portable halves: which packets are movements and the
// report rate from the movements' stamps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/platform/raw_mouse.h"

namespace kz {
namespace {

using namespace std::chrono_literals;

std::vector<std::byte> Packet(std::uint32_t type, std::int32_t x, std::int32_t y, std::size_t size) {
    std::vector<std::byte> bytes(RawMouse::kPacketBuffer);
    std::memcpy(bytes.data(), &type, sizeof type);
    std::memcpy(bytes.data() + RawMouse::kLastXOffset, &x, sizeof x);
    std::memcpy(bytes.data() + RawMouse::kLastYOffset, &y, sizeof y);
    bytes.resize(size);
    return bytes;
}

TEST(RawMouse, OnlyAWholeMousePacketWithAMotionIsAMovement) {
    constexpr std::size_t whole = RawMouse::kLastYOffset + 4;  // 44
    struct Case {
        std::uint32_t type;
        std::int32_t x, y;
        std::size_t size;
        bool moved;
    };
    const std::vector<Case> cases{
        {0, 3, 0, whole, true},
        {0, 0, -2, whole, true},
        {0, 0, 0, whole, false},  // buttons only
        {1, 3, 3, whole, false},
        {2, 3, 3, whole, false},  // keyboard, other
        {0, 3, 3, whole - 1, false},
        {0, 3, 0, RawMouse::kLastXOffset + 4, false},  // cut before lLastY ends
        {0, 3, 3, RawMouse::kPacketBuffer, true},
        {0, 3, 3, 0, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::byte> bytes = Packet(c.type, c.x, c.y, c.size);
        EXPECT_EQ(RawMouse::MovementIn(bytes), c.moved) << c.type << " " << c.x << " " << c.y << " " << c.size;
    }
}

std::vector<Clock::MonoTime> Steady(std::size_t count, std::chrono::nanoseconds gap) {
    std::vector<Clock::MonoTime> stamps;
    Clock::MonoTime at{};
    for (std::size_t i = 0; i < count; ++i, at += gap) stamps.push_back(at);
    return stamps;
}

TEST(RawMouse, TheRateIsTheMedianGapsReciprocalWithEnoughReports) {
    // 1000 steady reports a second for 5 s.
    const auto thousand = RawMouse::Rate(Steady(5000, 1ms));
    ASSERT_TRUE(thousand.has_value());
    EXPECT_DOUBLE_EQ(*thousand, 1000.0);

    EXPECT_EQ(RawMouse::Rate(Steady(199, 1ms)), std::nullopt);
    EXPECT_TRUE(RawMouse::Rate(Steady(200, 1ms)).has_value());

    // 200 stamps, 149 usable gaps: the other 50 are repeats or pauses.
    std::vector<Clock::MonoTime> sparse;
    Clock::MonoTime at{};
    sparse.push_back(at);
    for (int i = 0; i < 149; ++i) sparse.push_back(at += 2ms);
    for (int i = 0; i < 25; ++i) sparse.push_back(at);          // equal stamps
    for (int i = 0; i < 25; ++i) sparse.push_back(at += 20ms);  // pauses of 20 ms
    ASSERT_EQ(sparse.size(), 200u);
    EXPECT_EQ(RawMouse::Rate(sparse), std::nullopt);
    sparse.push_back(at += 2ms);  // the 150th usable gap
    ASSERT_TRUE(RawMouse::Rate(sparse).has_value());
    EXPECT_DOUBLE_EQ(*RawMouse::Rate(sparse), 500.0);

    // An even count of gaps takes the mean of the middle two: 3 ms and 4 ms.
    std::vector<Clock::MonoTime> mixed;
    at = {};
    mixed.push_back(at);
    for (int i = 0; i < 100; ++i) mixed.push_back(at += 3ms);
    for (int i = 0; i < 100; ++i) mixed.push_back(at += 4ms);
    ASSERT_TRUE(RawMouse::Rate(mixed).has_value());
    EXPECT_NEAR(*RawMouse::Rate(mixed), 1000.0 / 3.5, 1e-9);
}

}  // namespace
}  // namespace kz
