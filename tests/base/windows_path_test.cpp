/*
 * Checks that file names start after the last separator of either kind, so a trailing one leaves
 * an empty name, and that Backslashed turns slashes into backslashes and keeps the final one.
 */
#include "core/base/windows_path.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(WindowsPath, FileNameSplitsOnBothSeparators) {
    EXPECT_EQ(WindowsPath::FileName("C:\\Games\\x\\game.exe"), "game.exe");
    EXPECT_EQ(WindowsPath::FileName("C:/Games/x/game.exe"), "game.exe");
    EXPECT_EQ(WindowsPath::FileName("C:\\Games/x\\game.exe"), "game.exe");
    EXPECT_EQ(WindowsPath::FileName("game.exe"), "game.exe");
    EXPECT_EQ(WindowsPath::FileName("C:\\Games\\"), "");
    EXPECT_EQ(WindowsPath::FileName(""), "");
    EXPECT_EQ(WindowsPath::Backslashed("D:/Steam\\steamapps/common/"), "D:\\Steam\\steamapps\\common\\");
}

}  // namespace
}  // namespace kz
