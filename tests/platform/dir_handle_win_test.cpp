// The Windows folder handle: every entry is reached through the open folder,
// never by a path, so a name is only ever looked up in the folder that was
// opened and checked.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/platform/dir_handle.h"
#include "tests/support/file_links.h"
#include "tests/support/test_env.h"
#include "tests/support/wine_detect.h"

namespace {

namespace fs = std::filesystem;

// Parent folders are made as needed. Binary mode keeps the byte count exact, which the size checks
// rely on, and the stream closes at the end of the statement.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(DirHandleWindows, EntriesAreListedOpenedReadAndRemovedThroughTheFolder) {
    kz::test::TempDir box;
    Write(box.path() / "a.txt", "hola");
    Write(box.path() / "sub" / "b.txt", "adios");
    fs::create_directories(box.path() / "empty");
    auto dir = kz::DirHandle::Open(box.path().string());
    ASSERT_TRUE(dir);
    auto entries = dir->List();
    ASSERT_TRUE(entries);
    // a.txt, sub and empty: the "." and ".." entries that Windows reports for a folder must be
    // left out.
    ASSERT_EQ(entries->size(), 3u);
    for (const auto& e : *entries) {
        if (e.Name == "a.txt") {
            EXPECT_EQ(e.Kind, kz::EntryKind::File);
            EXPECT_EQ(e.Size, 4u);
        } else {
            EXPECT_EQ(e.Kind, kz::EntryKind::Folder) << e.Name;
        }
    }
    std::string read;
    // The content may arrive in several pieces, so the callback appends.
    EXPECT_TRUE(dir->ReadFile("a.txt", [&](const std::uint8_t* p, std::size_t n) { read.append(p, p + n); }));
    EXPECT_EQ(read, "hola");
    EXPECT_FALSE(dir->ReadFile("sub", [](const std::uint8_t*, std::size_t) {}));

    // Starts as a value that none of the checks below expects, so a status that was never written
    // shows up.
    kz::OpenStatus status = kz::OpenStatus::Failed;
    auto sub = dir->OpenChild("sub", &status);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->Path(), (box.path() / "sub").string());
    EXPECT_FALSE(dir->OpenChild("a.txt", &status));
    EXPECT_EQ(status, kz::OpenStatus::NotFolder);
    EXPECT_FALSE(dir->OpenChild("nada", &status));
    EXPECT_EQ(status, kz::OpenStatus::Missing);
    // A child name has to be an entry of this folder; ".." would lead out of it.
    EXPECT_FALSE(dir->OpenChild("..", &status));

    EXPECT_FALSE(dir->RemoveEntry("sub"));  // a real folder goes only through RemoveFolder
    EXPECT_FALSE(dir->RemoveFolder("a.txt"));
    EXPECT_TRUE(sub->RemoveEntry("b.txt"));
    // The child's own handle is closed first, so that it does not keep the folder in use while the
    // parent removes it. By then b.txt is gone too, and the folder is empty.
    sub.reset();
    EXPECT_TRUE(dir->RemoveFolder("sub"));
    EXPECT_TRUE(dir->RemoveFolder("empty"));
    EXPECT_TRUE(dir->Has("a.txt"));
    EXPECT_TRUE(dir->RemoveEntry("a.txt"));
    EXPECT_FALSE(dir->Has("a.txt"));
    EXPECT_FALSE(dir->RemoveEntry("..\\a.txt"));
    EXPECT_TRUE(fs::is_empty(box.path()));
}

TEST(DirHandleWindows, ANameIsLookedUpOnlyInTheFolderThatWasOpened) {
    kz::test::TempDir box;
    const fs::path parent = box.path() / "p", folder = parent / "Temp";
    Write(folder / "x.tmp", "mine");
    fs::create_directories(folder / "d");
    // Opened before the rename below: from here on the handle stands for the folder itself,
    // wherever its path leads.
    auto dir = kz::DirHandle::Open(folder.string());
    ASSERT_TRUE(dir);
    // The folder's path now leads elsewhere: its parent is renamed and a
    // decoy with the same names takes its place.
    if (!MoveFileExW(parent.wstring().c_str(), (box.path() / "moved").wstring().c_str(), 0))
        GTEST_SKIP() << "the system keeps the parent of an open folder from being renamed (error " << GetLastError()
                     << ")";
    // Write creates the missing parents, so this puts a new p\Temp at the old path. Code that
    // joined the path and the name again would land here.
    Write(folder / "x.tmp", "decoy");
    Write(folder / "d" / "keep", "decoy");
    Write(folder / "only-in-decoy", "decoy");
    auto entries = dir->List();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);  // x.tmp and d, not the decoy's third entry
    // The results are not checked; what counts is which of the two folders has changed afterwards.
    dir->RemoveEntry("x.tmp");
    dir->RemoveFolder("d");
    // Whatever happens to the open folder's own entries, the decoy is never touched.
    EXPECT_TRUE(fs::exists(folder / "x.tmp"));
    // The decoy's d holds a file, so even a removal that went by path would have to empty it
    // first.
    EXPECT_TRUE(fs::exists(folder / "d" / "keep"));
    EXPECT_EQ(kz::test::ReadBytes(folder / "x.tmp"), "decoy");
    if (kz::test::UnderWine()) return;  // Wine deletes on close by the name it opened, stale after the rename
    EXPECT_FALSE(dir->Has("x.tmp"));
    // The removal went to the folder that was opened, now reached through its new parent.
    EXPECT_FALSE(fs::exists(box.path() / "moved" / "Temp" / "x.tmp"));
}

// Makes the empty folder `folder` a junction to `target`.
bool SetJunction(const fs::path& folder, const fs::path& target) {
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const WORD subBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    // Laid out as the system expects a mount point: a header of tag and length, four offsets and
    // lengths in bytes, then both names in one array. Zero filling supplies the terminators and
    // leaves the print name empty.
    struct MountPoint {
        DWORD Tag;
        WORD DataLength, Reserved, SubstituteOffset, SubstituteLength, PrintOffset, PrintLength;
        wchar_t Names[1024];
    } buffer{};
    buffer.Tag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.SubstituteLength = subBytes;
    // The print name starts after the first name's terminator. For the target C:\v the first name
    // has 8 characters, or 16 bytes, so this is 18.
    buffer.PrintOffset = static_cast<WORD>(subBytes + sizeof(wchar_t));
    std::copy(substitute.begin(), substitute.end(), buffer.Names);
    // The 8 covers the four offset and length fields, and the rest is the name and two
    // terminators: 8 + 16 + 4 = 28 for C:\v.
    buffer.DataLength = static_cast<WORD>(8 + subBytes + 2 * sizeof(wchar_t));
    // A folder opens only with backup semantics, and the reparse flag opens the folder itself, not
    // what it may point to. Sharing everything lets this open succeed beside handles the test
    // still holds.
    HANDLE h = CreateFileW(folder.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    // DataLength leaves out the 8 bytes of tag, length and reserved field before it starts
    // counting, so they are added here: 36 for the example.
    BOOL ok =
        DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &buffer, 8 + buffer.DataLength, nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    return ok != 0;
}

TEST(DirHandleWindows, AFolderTurnedIntoAJunctionAfterTheListingIsNotFollowed) {
    if (kz::test::UnderWine())
        GTEST_SKIP() << "Wine cannot set a mount point (junction) on a folder, so the folder cannot be turned into "
                        "one between the listing and the delete";
    kz::test::TempDir box;
    const fs::path temp = box.path() / "Temp", victim = box.path() / "victim";
    // Both trees use the same names, so a followed junction would find a file to delete in the
    // victim.
    Write(victim / "sub" / "precious", "x");
    Write(temp / "sub" / "precious", "y");
    auto dir = kz::DirHandle::Open(temp.string());
    ASSERT_TRUE(dir);
    // Opened and listed while it is still a plain folder; the same handle is used after the
    // change.
    auto sub = dir->OpenChild("sub");
    ASSERT_TRUE(sub);
    ASSERT_TRUE(sub->List());
    // The listed folder is emptied and made a junction to the victim: a mount
    // point set on the folder itself, which needs only the right to write its
    // attributes (no sharing mode stops that).
    fs::remove(temp / "sub" / "precious");
    // The folder had to be emptied first, because a mount point can be set only on an empty one.
    ASSERT_TRUE(SetJunction(temp / "sub", victim / "sub")) << GetLastError();
    // This may fail or find nothing; the test asks only that the victim's file is still there.
    sub->RemoveEntry("precious");
    EXPECT_TRUE(fs::exists(victim / "sub" / "precious"));
}

TEST(DirHandleWindows, TreesDeeperThanMaxPathAreListedAndRemoved) {
    kz::test::TempDir box;
    fs::path deep = box.path();
    const std::string name(40, 'n');
    // Eight levels of 40 letters and a separator add 328 characters, which alone is past the
    // classic limit of 260.
    for (int i = 0; i < 8; ++i) deep /= name;
    ASSERT_GT(deep.wstring().size(), 300u);
    const std::wstring longDeep = L"\\\\?\\" + deep.wstring();
    ASSERT_TRUE(fs::create_directories(longDeep));
    { std::ofstream(fs::path(longDeep + L"\\f.bin"), std::ios::binary) << "12345"; }
    bool exists = false;
    EXPECT_EQ(kz::DirHandle::Probe(deep.string(), &exists), kz::EntryKind::Folder);
    EXPECT_TRUE(exists);
    auto dir = kz::DirHandle::Open(deep.string());
    ASSERT_TRUE(dir);
    auto entries = dir->List();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].Size, 5u);
    EXPECT_TRUE(dir->RemoveEntry("f.bin"));
}

TEST(DirHandleWindows, AFolderThatIsALinkOpensOnlyWhenAskedToResolveIt) {
    kz::test::TempDir box;
    Write(box.path() / "real" / "f.txt", "x");
    if (!kz::test::MakeFileLink(box.path() / "real", box.path() / "linked"))
        GTEST_SKIP() << "no folder link can be made here";
    // Starts as Ok so that the refusal has to write its reason.
    kz::OpenStatus status = kz::OpenStatus::Ok;
    EXPECT_FALSE(kz::DirHandle::Open((box.path() / "linked").string(), &status));
    EXPECT_EQ(status, kz::OpenStatus::IsLink);
    auto dir = kz::DirHandle::OpenResolved((box.path() / "linked").string(), &status);
    ASSERT_TRUE(dir);
    // The handle keeps the path it was asked for, not the one the link resolves to.
    EXPECT_EQ(dir->Path(), (box.path() / "linked").string());
    auto entries = dir->List();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].Name, "f.txt");
    // Closed before the link is removed, so that nothing holds it open.
    dir.reset();
    EXPECT_TRUE(kz::test::RemoveLink(box.path() / "linked"));
    EXPECT_TRUE(fs::exists(box.path() / "real" / "f.txt"));
}

}  // namespace
