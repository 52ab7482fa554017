// The disk benchmark's scratch file on Linux: in a folder of the program's
// own, and never written through a planted link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/performance/scratch_file.h"
#include "core/storage/paths.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

TEST(ScratchFilePosix, LivesInTheProgramsOwnFolder) {
    std::string error;
    const fs::path path = ScratchFile::DefaultPath(&error);
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_EQ(path.parent_path(), Paths::LocalDataDir() / "bench");
    // The mask leaves the nine read, write and execute bits, and the equality asks for exactly
    // 0700: one bit for group or others fails it, and so does a missing owner bit.
    EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ScratchFilePosix, APlantedLinkIsReplacedNotFollowed) {
    test::TempDir outside;
    const fs::path victim = outside.path() / "victima.txt";
    test::WriteBytes(victim, "intacto");
    std::string error;
    const fs::path path = ScratchFile::DefaultPath(&error);
    ASSERT_FALSE(path.empty()) << error;
    // create_symlink throws when the name is taken, so a file left there has to go first. remove
    // just returns false when there is none.
    fs::remove(path);
    fs::create_symlink(victim, path);
    {
        ScratchFile file;
        ASSERT_TRUE(file.CreateForWrite(path, &error)) << error;
        const std::vector<std::uint8_t> block(4096, 1);
        ASSERT_TRUE(file.Write(block.data(), block.size(), &error)) << error;
    }
    // is_symlink looks at the entry itself, while file_size below follows a link. Without this
    // check, 4096 bytes written through the link would give the same size.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(fs::file_size(path), 4096u);
    EXPECT_EQ(test::ReadBytes(victim), "intacto");
    ScratchFile::Remove(path);
}

TEST(ScratchFilePosix, AFolderThatIsALinkIsRefused) {
    const fs::path folder = Paths::LocalDataDir() / "bench";
    test::TempDir elsewhere;
    // remove_all does not follow links, and it frees the name for the one planted here.
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(elsewhere.path(), folder);
    std::string error;
    EXPECT_TRUE(ScratchFile::DefaultPath(&error).empty());
    EXPECT_FALSE(error.empty());
    // Removes the link alone, not its target, so the next call can make a real folder again.
    fs::remove(folder);
    EXPECT_FALSE(ScratchFile::DefaultPath(&error).empty());
}

}  // namespace
}  // namespace kz
