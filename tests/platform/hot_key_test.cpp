/*
 * Checks the two plain translations of a hot-key gesture, into modifier bits and into a virtual
 * key, without registering a hot key.
 */
#include "core/platform/hot_key.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(HotKeys, ModifierBitsKeepAltControlShiftAndAddNoRepeat) {
    struct Case {
        HotKeys::Gesture gesture;
        std::uint32_t bits;
    };
    // The first flag adds 1 and the other two together add 6; 0x4000 stays even without modifiers.
    const Case cases[] = {
        {{'O', false, true, true}, 0x4006},
        {{'A', true, false, false}, 0x4001},
        {{'Z', true, true, true}, 0x4007},
        {{'K', false, false, false}, 0x4000},
    };
    for (const auto& c : cases) EXPECT_EQ(HotKeys::Modifiers(c.gesture), c.bits) << c.gesture.letter;
}

TEST(HotKeys, OnlyLettersHaveAVirtualKey) {
    EXPECT_EQ(HotKeys::VirtualKey('A'), 65u);
    EXPECT_EQ(HotKeys::VirtualKey('o'), 79u);
    EXPECT_EQ(HotKeys::VirtualKey('Z'), 90u);
    EXPECT_EQ(HotKeys::VirtualKey('1'), std::nullopt);
    // '@' and '[' sit directly before 'A' and after 'Z' in ASCII.
    EXPECT_EQ(HotKeys::VirtualKey('@'), std::nullopt);
    EXPECT_EQ(HotKeys::VirtualKey('['), std::nullopt);
}

}  // namespace
}  // namespace kz
