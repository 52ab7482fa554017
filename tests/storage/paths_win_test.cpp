#include <gtest/gtest.h>

#include <filesystem>

#include "core/storage/paths.h"
#include "core/storage/paths_detail.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

TEST(PathsWinTest, TheShellsKnownFoldersAreRealFolders) {
    // What the program uses outside tests (the test hooks replace them).
    const auto folders = Paths::detail::SystemFolders();
    for (const fs::path& p : {folders.home, folders.roaming, folders.local}) {
        EXPECT_TRUE(p.is_absolute()) << Paths::ToUtf8(p);
        EXPECT_TRUE(fs::is_directory(p)) << Paths::ToUtf8(p);
    }
    EXPECT_NE(folders.roaming, folders.local);
    EXPECT_NE(folders.home, Paths::Home());  // the tests never run in the real profile
}

TEST(PathsWinTest, DocumentsIsTheShellsDocumentsFolder) {
    const auto folders = Paths::detail::SystemFolders();
    ASSERT_FALSE(folders.documents.empty()) << "the shell names no Documents folder";
    EXPECT_TRUE(folders.documents.is_absolute()) << Paths::ToUtf8(folders.documents);
    EXPECT_NE(folders.documents, folders.home);
    EXPECT_NE(folders.documents, folders.roaming);
    EXPECT_NE(Paths::DocumentsDir(), folders.documents);  // the tests write below their own home
}

TEST(PathsWinTest, TheExecutablePathIsTheModulesWidePath) {
    const fs::path exe = Paths::detail::SystemExePath();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.extension(), ".exe");
    EXPECT_EQ(exe, Paths::ExePath());
}

}  // namespace
}  // namespace kz
