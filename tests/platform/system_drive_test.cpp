/*
 * Checks that the system drive can be queried, has a size and reports no more free than total
 * bytes.
 */
#include "core/platform/system_drive.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(SystemDrive, TheDriveTheSystemRunsFromHasASize) {
    const std::optional<SystemDrive::Space> space = SystemDrive::Query();
    ASSERT_TRUE(space);
    EXPECT_GT(space->TotalBytes, 0u);
    EXPECT_LE(space->FreeBytes, space->TotalBytes);
}

}  // namespace
}  // namespace kz
