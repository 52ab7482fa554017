// The installer's temporary file on real folders, on both legs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/platform/exclusive_file.h"
#include "core/platform/known_folders.h"
#include "tests/support/file_links.h"
#include "tests/support/test_env.h"
#include "tests/support/wine_detect.h"

namespace {

namespace fs = std::filesystem;
using kz::ExclusiveFile;

// Gathers the whole content through the open file, in however many pieces it arrives, and fails
// the calling test if the read fails.
std::string ReadBack(ExclusiveFile& file) {
    std::string out;
    EXPECT_TRUE(file.ReadBack([&](const std::uint8_t* p, std::size_t n) { out.append(p, p + n); }));
    return out;
}

TEST(ExclusiveFile, AnOldFileIsReplacedAndTheNewOneMovesOntoTheTarget) {
    kz::test::TempDir box;
    const fs::path part = box.path() / "x.exe.part", target = box.path() / "x.exe";
    // Longer than the new content, so a file that was overwritten but not cut would show the old
    // tail.
    kz::test::WriteBytes(part, "restos de una descarga anterior, más largos");
    kz::test::WriteBytes(target, "viejo");
    auto file = ExclusiveFile::Create(part);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("hola ", 5));
    EXPECT_EQ(ReadBack(*file), "hola ");
    ASSERT_TRUE(file->Write("mundo", 5));  // writing goes on at the end after a read-back
    EXPECT_EQ(ReadBack(*file), "hola mundo");
    ASSERT_TRUE(file->MoveTo(target));
    // The object goes first, so the target is read back with no handle of it still open.
    file.reset();
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(kz::test::ReadBytes(target), "hola mundo");
}

TEST(ExclusiveFile, APlantedLinkIsRemovedAndNeverWrittenThrough) {
    kz::test::TempDir box;
    const fs::path victim = box.path() / "victima.txt", part = box.path() / "x.exe.part";
    kz::test::WriteBytes(victim, "intacto");
    // The link sits exactly where the temporary file will be created and leads to the victim.
    if (!kz::test::MakeFileLink(victim, part)) GTEST_SKIP() << "no file link can be made here";
    auto file = ExclusiveFile::Create(part);
    if (kz::test::UnderWine()) {
        // Nothing is ever written through the link...
        if (file) {
            EXPECT_TRUE(file->Write("instalador", 10));
        }
        file.reset();
        // Only the new content is ruled out: deleting the link may have reached the victim there,
        // so its old text cannot be expected.
        EXPECT_NE(kz::test::ReadBytes(victim), "instalador");
        GTEST_SKIP() << "Wine shows a Unix link to a file as the file itself and every delete of it (DeleteFileW "
                        "too) reaches what it points to, so the link cannot be removed as a link there";
    }
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("instalador", 10));
    EXPECT_EQ(ReadBack(*file), "instalador");
    ASSERT_TRUE(file->MoveTo(box.path() / "x.exe"));
    file.reset();
    // Creating, writing and moving all worked on a new file, so the victim keeps its text.
    EXPECT_EQ(kz::test::ReadBytes(victim), "intacto");
    EXPECT_EQ(kz::test::ReadBytes(box.path() / "x.exe"), "instalador");
}

TEST(ExclusiveFile, AFolderInTheWayIsRefused) {
    kz::test::TempDir box;
    // The folder has content, so the check below would notice if it had been cleared to make room.
    fs::create_directories(box.path() / "x.exe.part" / "dentro");
    EXPECT_FALSE(ExclusiveFile::Create(box.path() / "x.exe.part"));
    EXPECT_TRUE(fs::exists(box.path() / "x.exe.part" / "dentro"));
}

TEST(ExclusiveFile, ASecondWriterIsRefusedOrItsChangeIsWhatIsReadBack) {
    kz::test::TempDir box;
    const fs::path part = box.path() / "x.exe.part";
    auto file = ExclusiveFile::Create(part);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("original", 8));
    bool changed = false;
    {
        // Opening for both reading and writing neither creates nor empties the file, so a
        // successful open changes just the one byte written below.
        std::fstream other(part, std::ios::in | std::ios::out | std::ios::binary);
        if (other) {
            other.seekp(0);
            other.write("X", 1);
            // Without the flush the byte could still sit in the stream's buffer, and the state
            // read next would say nothing about the file.
            other.flush();
            changed = static_cast<bool>(other);
        }
    }
    // Windows keeps every other writer out; elsewhere the hash taken over the
    // read-back sees the change.
    if (kz::KnownFolders::Style() == kz::PathStyle::Windows) {
        EXPECT_FALSE(changed);
    }
    // Either outcome is fine as long as the read-back tells the truth: with X written over the
    // first byte of "original" it must give "Xriginal", not what this writer sent.
    EXPECT_EQ(ReadBack(*file), changed ? "Xriginal" : "original");
}

TEST(ExclusiveFile, AReadOnlyTargetIsLeftAlone) {
    kz::test::TempDir box;
    const fs::path target = box.path() / "x.exe";
    kz::test::WriteBytes(target, "viejo");
    // Clearing every write bit also sets the read-only attribute on Windows.
    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    auto file = ExclusiveFile::Create(box.path() / "x.exe.part");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("nuevo", 5));
    // A plain POSIX rename needs rights on the folder only and would replace this file, so the
    // refusal has to come from looking at the target itself.
    EXPECT_FALSE(file->MoveTo(target));
    // Made writable again so that the temporary folder can be removed on Windows, which does not
    // delete read-only files.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(kz::test::ReadBytes(target), "viejo");
}

}  // namespace
