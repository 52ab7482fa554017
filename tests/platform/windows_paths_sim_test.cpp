// The simulated machine's Windows files and folder.
#include <gtest/gtest.h>

#include "core/platform/windows_paths.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

namespace WP = WindowsPaths;

TEST(WindowsPathsSim, WindowsFolderComesFromTheMachine) {
    sim::testing::FreshMachine machine;
    EXPECT_EQ(WP::WindowsFolder(), "C:\\WINDOWS");
    machine.Set("/environment/windir", "D:\\Win");
    EXPECT_EQ(WP::WindowsFolder(), "D:\\Win");
}

TEST(WindowsPathsSim, FilesAreTheMachinesTable) {
    sim::testing::FreshMachine machine;
    EXPECT_TRUE(WP::FileExists("C:\\WINDOWS\\System32\\spoolsv.exe"));
    EXPECT_TRUE(WP::FileExists("c:/windows//system32/SPOOLSV.EXE"));  // spelling does not matter
    EXPECT_FALSE(WP::FileExists("C:\\WINDOWS\\System32\\nope.exe"));
    EXPECT_FALSE(WP::FileExists("C:\\WINDOWS\\System32"));  // a folder is no file
    EXPECT_FALSE(WP::FileExists(""));

    machine.Set("/files/C:\\Juegos\\nuevo.exe", JsonValue::object());
    EXPECT_TRUE(WP::FileExists("C:\\Juegos\\nuevo.exe"));
    machine.Set("/files", JsonValue::array());  // a broken table holds nothing
    EXPECT_FALSE(WP::FileExists("C:\\WINDOWS\\System32\\spoolsv.exe"));
}

}  // namespace
}  // namespace kz
