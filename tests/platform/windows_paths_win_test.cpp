/*
 * Asks the real system for its Windows folder and tests file existence there and on the test's own
 * path, where a folder, a missing name and empty text all count as no file.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/platform/windows_paths.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

namespace WP = WindowsPaths;

TEST(WindowsPathsWin, WindowsFolderHoldsTheSystemFolder) {
    const std::string folder = WP::WindowsFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(WP::IsRooted(folder));
    EXPECT_FALSE(WP::FileExists(folder));  // a folder
    EXPECT_TRUE(WP::FileExists(WP::Combine(folder, "system32\\kernel32.dll")));
}

TEST(WindowsPathsWin, FileExistsOnRealFiles) {
    const std::string self = test::SelfPath().string();
    EXPECT_TRUE(WP::FileExists(self));
    EXPECT_FALSE(WP::FileExists(self + ".missing"));
    EXPECT_FALSE(WP::FileExists(""));
}

}  // namespace
}  // namespace kz
