// The Linux build has no raw input: nothing registers, nothing is a report.
#include <gtest/gtest.h>

#include "core/platform/raw_mouse.h"

namespace kz {
namespace {

TEST(RawMousePosix, RegisterRefusesAndNoMessageIsAMovement) {
    EXPECT_FALSE(RawMouse::Register(0x1234));
    EXPECT_FALSE(RawMouse::Registered());
    RawMouse::Unregister();
    EXPECT_FALSE(RawMouse::Moved(0x1234));
    int message = 0;
    EXPECT_FALSE(RawMouse::MovedInMessage(&message));
    EXPECT_FALSE(RawMouse::MovedInMessage(nullptr));
}

}  // namespace
}  // namespace kz
