/*
 * Pins the ids, order and values of the title bar attributes for both themes. Colours are stored
 * blue first, as in a Windows COLORREF, so #34343C is 0x3C3434.
 */
#include <gtest/gtest.h>

#include "core/platform/dwm.h"

namespace kz {
namespace {

TEST(Dwm, TitleBarAttributesFollowTheTheme) {
    const auto dark = Dwm::TitleBarAttributes(false);
    EXPECT_EQ(dark[0].Id, 20u);
    EXPECT_EQ(dark[0].Value, 1u);
    EXPECT_EQ(dark[1].Id, 35u);
    EXPECT_EQ(dark[1].Value, 0x060505u);  // #050506
    EXPECT_EQ(dark[2].Id, 34u);
    EXPECT_EQ(dark[2].Value, 0x3C3434u);  // #34343C
    const auto light = Dwm::TitleBarAttributes(true);
    EXPECT_EQ(light[0].Value, 0u);
    EXPECT_EQ(light[1].Value, 0xF6F4F4u);  // #F4F4F6
    EXPECT_EQ(light[2].Value, 0xE0DADAu);  // #DADAE0
}

}  // namespace
}  // namespace kz
