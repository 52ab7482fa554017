#include <gtest/gtest.h>

#include <filesystem>

#include "core/storage/paths.h"
#include "core/storage/paths_detail.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

TEST(PathsTest, EveryFileAndFolderDerivesFromTheUserFolders) {
    // The test hooks point the folders at the private home on both legs.
    EXPECT_EQ(Paths::Home(), test::Home());
    EXPECT_EQ(Paths::Roaming(), test::Home() / ".config");
    EXPECT_EQ(Paths::Local(), test::Home() / ".local" / "share");
    EXPECT_EQ(Paths::LogFile(), Paths::Home() / "korvane.log");
    EXPECT_EQ(Paths::StateFile(), Paths::Home() / ".korvane_state.json");
    EXPECT_EQ(Paths::BackupsDir(), Paths::Home() / ".korvane_backups");
    EXPECT_EQ(Paths::DataDir(), Paths::Roaming() / "Korvane");
    EXPECT_EQ(Paths::LocalDataDir(), Paths::Local() / "Korvane");
    EXPECT_TRUE(fs::is_directory(Paths::BackupsDir()));
    // Test folders keep the reports out of the user's real Documents too.
    EXPECT_EQ(Paths::DocumentsDir(), Paths::Home() / "Documents");
}

TEST(PathsTest, OnlyTheBackupsFolderIsMadeWithThePaths) {
    const fs::path home = Paths::Home(), roaming = Paths::Roaming(), local = Paths::Local();
    test::TempDir dir;
    Paths::UseFoldersForTests(dir.path() / "casa", dir.path() / "itinerante", dir.path() / "local");
    EXPECT_TRUE(fs::is_directory(dir.path() / "casa" / ".korvane_backups"));
    EXPECT_FALSE(fs::exists(Paths::DataDir()));
    EXPECT_FALSE(fs::exists(Paths::LocalDataDir()));
    EXPECT_EQ(Paths::DocumentsDir(), dir.path() / "casa" / "Documents");
    EXPECT_FALSE(fs::exists(Paths::DocumentsDir()));
    Paths::UseFoldersForTests(home, roaming, local);
}

// Without the system's answer the program's own folder stands in, read
// against the folder it started in: not the working folder of the moment.
TEST(PathsTest, ExePathFallsBackToTheProgramsOwnFolder) {
    const fs::path start = fs::absolute("/inicio");
    const fs::path exe = start / "Apps" / "KorvaneZorariviv.exe";
    EXPECT_EQ(Paths::detail::ExePathFrom(exe, "otro.exe", start), exe);  // the system's answer wins
    EXPECT_EQ(Paths::detail::ExePathFrom({}, fs::path("Apps") / "kz.exe", start), exe);
    EXPECT_EQ(Paths::detail::ExePathFrom({}, start / "Apps" / "kz.exe", start / "System32"), exe);
    EXPECT_EQ(Paths::detail::ExePathFrom({}, {}, start / "Apps"), exe);
    // What this process was started as, read the same way, is this program.
    std::error_code ec;
    const fs::path launched = Paths::detail::LaunchedAs();
    ASSERT_FALSE(launched.empty());
    EXPECT_TRUE(fs::equivalent(launched.is_absolute() ? launched : fs::current_path() / launched, test::SelfPath(), ec))
        << Paths::ToUtf8(launched);
}

TEST(PathsTest, ExePathIsTheRunningProgram) {
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(Paths::ExePath(), test::SelfPath(), ec)) << Paths::ToUtf8(Paths::ExePath());
    EXPECT_TRUE(Paths::ExePath().is_absolute());
}

TEST(PathsTest, OtherFoldersForTestsLeaveEarlierReferencesValid) {
    const fs::path home = Paths::Home(), roaming = Paths::Roaming(), local = Paths::Local();
    const fs::path& before = Paths::StateFile();
    const fs::path other = home / "otro";
    Paths::UseFoldersForTests(other, other / "r", other / "l");
    EXPECT_EQ(Paths::StateFile(), other / ".korvane_state.json");
    EXPECT_EQ(Paths::DataDir(), other / "r" / "Korvane");
    EXPECT_TRUE(fs::is_directory(other / ".korvane_backups"));
    EXPECT_EQ(before, home / ".korvane_state.json");
    Paths::UseFoldersForTests(home, roaming, local);
    EXPECT_EQ(Paths::StateFile(), home / ".korvane_state.json");
}

TEST(PathsTest, Utf8TextAndPathsConvertBothWays) {
    const std::string name = "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE";
    const fs::path p = Paths::FromUtf8(name);
    EXPECT_EQ(Paths::ToUtf8(p), name);
    // and the file system sees that very name
    test::TempDir dir;
    const fs::path file = dir.path() / p;
    fs::create_directories(file);
    bool found = false;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        found = found || Paths::ToUtf8(entry.path().filename()) == name;
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kz
