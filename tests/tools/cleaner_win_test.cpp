// The cleaner's Windows backend under Wine: links are built as Unix symbolic
// links inside the Wine prefix (Wine shows them as reparse points).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/platform/dir_handle.h"
#include "core/platform/known_folders.h"
#include "core/storage/paths.h"
#include "core/tools/cleaner.h"
#include "tests/support/file_links.h"
#include "tests/support/test_env.h"
#include "tests/support/wine_detect.h"

namespace {

namespace fs = std::filesystem;
namespace Cleaner = kz::Cleaner;

// Runs the cleaner on real folders and checks that it counts and deletes only what lies inside an
// allowed root. The fixture points TEMP and TMP at a sandbox folder and keeps a canary folder
// beside it; each test plants files or links, calls Measure or Clean, and then looks at the disk.
// A FolderSize reads as bytes and files, a CleanResult as bytes freed and entries left in use. The
// environment is shared by the whole process, so changed variables must be put back.
void Write(const fs::path& p, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
}

class CleanerWindows : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = sandbox_.path() / "work" / "Temp";
        canary_ = sandbox_.path() / "canary";
        fs::create_directories(temp_);
        Write(canary_ / "keep.txt", 100);
        SetTemp(temp_.wstring());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"TEMP", oldTemp_.c_str());
        SetEnvironmentVariableW(L"TMP", oldTemp_.c_str());
    }
    void SetTemp(const std::wstring& value) {
        SetEnvironmentVariableW(L"TEMP", value.c_str());
        SetEnvironmentVariableW(L"TMP", value.c_str());
    }
    // The buffer holds the longest value Windows allows, so n is a length and not a needed size.
    // An unset TEMP gives 0 and an empty string.
    static std::wstring Current() {
        wchar_t b[32768];
        DWORD n = GetEnvironmentVariableW(L"TEMP", b, 32768);
        return std::wstring(b, n);
    }
    // Read while the fixture is constructed, before SetUp changes TEMP, so TearDown has the old
    // value to put back.
    std::wstring oldTemp_ = Current();
    kz::test::TempDir sandbox_;
    fs::path temp_, canary_;
    // Dereferenced without a check, so the id must stay in the table. The folder is worked out at
    // each call, which is why a later SetTemp still takes effect.
    const kz::CleanTarget& target_ = *Cleaner::Find("user_temp");
};

TEST_F(CleanerWindows, LinksInsideNeverLeadOutAndTheCanarySurvives) {
    Write(temp_ / "a.log", 1000);
    Write(temp_ / "sub" / "b.tmp", 500);
    if (!kz::test::MakeFileLink(canary_, temp_ / "link") || !kz::test::MakeFileLink(canary_, temp_ / "sub" / "nested"))
        GTEST_SKIP() << "no symbolic link could be made here";
    // 1000 + 500 bytes in 2 files. Following either link would add the canary's 100 bytes and a
    // third file.
    EXPECT_EQ(Cleaner::Measure(target_), (kz::FolderSize{1500, 2}));
    if (kz::test::UnderWine()) {
        // Wine cannot remove a Unix folder link as a link (every delete call
        // reaches its target), so the links stay and count as in use; what
        // matters is that nothing behind them goes.
        EXPECT_EQ(Cleaner::Clean(target_), (kz::CleanResult{1500, 2}));
        EXPECT_TRUE(fs::exists(temp_ / "link"));
    } else {
        // Here the links go as links: they free no bytes and do not count as in use, and sub can
        // go once it is empty.
        EXPECT_EQ(Cleaner::Clean(target_), (kz::CleanResult{1500, 0}));
        EXPECT_TRUE(fs::is_empty(temp_));
    }
    EXPECT_TRUE(fs::exists(canary_ / "keep.txt"));
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_FALSE(fs::exists(temp_ / "a.log"));
}

// The target is empty on purpose. Windows removes only empty folders, so a delete that went
// through the link would fail on the full canary and pass unseen.
TEST_F(CleanerWindows, AnEmptyFolderBehindALinkIsNotRemovedThroughIt) {
    fs::create_directories(sandbox_.path() / "empty_target");
    if (!kz::test::MakeFileLink(sandbox_.path() / "empty_target", temp_ / "link"))
        GTEST_SKIP() << "no symbolic link could be made here";
    Cleaner::Clean(target_);
    EXPECT_TRUE(fs::is_directory(sandbox_.path() / "empty_target"));
}

TEST_F(CleanerWindows, ARootThatIsALinkIsSkipped) {
    if (!kz::test::MakeFileLink(canary_, sandbox_.path() / "work" / "LinkedTemp"))
        GTEST_SKIP() << "no symbolic link could be made here";
    SetTemp((sandbox_.path() / "work" / "LinkedTemp").wstring());
    // All zero: a linked root is not entered, and it does not count as an entry in use either.
    EXPECT_EQ(Cleaner::Clean(target_), (kz::CleanResult{}));
    EXPECT_TRUE(fs::exists(canary_ / "keep.txt"));
}

TEST_F(CleanerWindows, AJunctionInsideIsRemovedAsALink) {
    if (kz::test::UnderWine())
        GTEST_SKIP() << "Wine cannot make junctions (and its CreateSymbolicLinkW creates nothing)";
    fs::path junction = temp_ / "junction";
    // mklink is built into cmd.exe, so it has no program of its own to start. The text sits in a
    // named string because CreateProcessW may write to its command line buffer.
    std::wstring cmd = L"cmd.exe /c mklink /J \"" + junction.wstring() + L"\" \"" + canary_.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
    // mklink must have finished before Clean looks at the folder.
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(Cleaner::Clean(target_), (kz::CleanResult{0, 0}));
    EXPECT_FALSE(fs::exists(junction));
    EXPECT_TRUE(fs::exists(canary_ / "keep.txt"));
}

TEST_F(CleanerWindows, ALockedFileStaysAndCountsAsInUse) {
    Write(temp_ / "free.bin", 300);
    Write(temp_ / "locked.bin", 700);
    // Share mode 0 refuses every other open, deletes included, until the handle is closed. So 300
    // bytes are freed and the 700 locked ones only show as 1 in use.
    HANDLE h = CreateFileW((temp_ / "locked.bin").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Cleaner::Clean(target_), (kz::CleanResult{300, 1}));
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(temp_ / "locked.bin"));
}

TEST_F(CleanerWindows, DangerousTempValuesCleanNothing) {
    Write(temp_ / "a.log", 1000);
    const std::wstring profile = kz::Paths::Home().wstring();
    // In order: a drive root, the profile itself, a relative path, a network share, a
    // drive-relative path, a path without a drive, and the device prefix. The last one names the
    // sandbox's own Temp, so a.log would go if the prefix were accepted.
    for (const std::wstring& value :
         {std::wstring(L"C:\\"), profile, std::wstring(L"."), std::wstring(L"\\\\server\\share\\Temp"),
          std::wstring(L"C:Temp"), std::wstring(L"\\Temp"), std::wstring(L"\\\\?\\") + temp_.wstring()}) {
        SetTemp(value);
        EXPECT_EQ(Cleaner::Clean(target_), (kz::CleanResult{}));
    }
    EXPECT_TRUE(fs::exists(temp_ / "a.log"));
    EXPECT_TRUE(fs::exists(canary_ / "keep.txt"));
}

TEST_F(CleanerWindows, TempInsideSystemFoldersOrAnotherProfileCleansNothing) {
    const std::string tag = "kz-prueba-" + std::to_string(GetCurrentProcessId());
    const fs::path windows = kz::KnownFolders::Windows();
    const fs::path users = kz::KnownFolders::Users();
    ASSERT_FALSE(windows.empty());
    ASSERT_FALSE(users.empty());
    // Each folder really exists, ends in Temp and gets a file, so a zero result comes from where
    // it lies and not from its absence. The process id in the tag keeps runs side by side apart.
    std::vector<fs::path> folders = {windows / tag / "Temp", users / tag / "AppData" / "Local" / "Temp"};
    for (const auto& name : {L"ProgramFiles", L"ProgramData"}) {
        wchar_t b[MAX_PATH];
        DWORD n = GetEnvironmentVariableW(name, b, MAX_PATH);
        // 0 means unset, and a value too long for the buffer returns the needed size, so both are
        // left out.
        if (n > 0 && n < MAX_PATH) folders.push_back(fs::path(std::wstring(b, n)) / tag / "Temp");
    }
    for (const auto& folder : folders) {
        Write(folder / "precious.dat", 64);
        SetTemp(folder.wstring());
        EXPECT_EQ(Cleaner::Measure(target_), (kz::FolderSize{})) << folder;
        EXPECT_EQ(Cleaner::Clean(target_), (kz::CleanResult{})) << folder;
        EXPECT_TRUE(fs::exists(folder / "precious.dat")) << folder;
        // With an error code remove_all does not throw, so a failed tidy-up does not end the loop
        // early.
        std::error_code ec;
        fs::remove_all(folder.parent_path(), ec);
    }
}

TEST_F(CleanerWindows, TheWindowsTempTargetReadsTheSystemsWindowsFolder) {
    // Measured only: the prefix's own Windows\Temp is not emptied by a test.
    const fs::path file = fs::path(kz::KnownFolders::Windows()) / "Temp" /
                          ("kz-prueba-" + std::to_string(GetCurrentProcessId()) + ".bin");
    Write(file, 4096);
    const auto& windowsTemp = *Cleaner::Find("windows_temp");
    // At least, not exactly: the real folder may hold other files too.
    EXPECT_GE(Cleaner::Measure(windowsTemp).Bytes, 4096);
    wchar_t old[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"SystemRoot", old, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    const fs::path elsewhere = sandbox_.path() / "Windows";
    Write(elsewhere / "Temp" / "x.bin", 10);
    // Once SystemRoot disagrees with the real Windows folder the target yields nothing, neither
    // the 10 bytes planted here nor the 4096 in the real Temp. The checks up to the restore are
    // EXPECT, as a failed ASSERT would return with the variable still changed.
    SetEnvironmentVariableW(L"SystemRoot", elsewhere.wstring().c_str());
    EXPECT_EQ(Cleaner::Measure(windowsTemp), (kz::FolderSize{}));
    EXPECT_EQ(Cleaner::Clean(windowsTemp), (kz::CleanResult{}));
    SetEnvironmentVariableW(L"SystemRoot", std::wstring(old, n).c_str());
    EXPECT_TRUE(fs::exists(elsewhere / "Temp" / "x.bin"));
    EXPECT_TRUE(fs::exists(file));
    fs::remove(file);
}

TEST_F(CleanerWindows, ATreeDeeperThanMaxPathIsMeasuredAndCleaned) {
    fs::path deep = temp_;
    // Eight names of 40 characters plus their separators add 8 * 41 = 328 characters, well past
    // MAX_PATH (260).
    for (int i = 0; i < 8; ++i) deep /= std::string(40, static_cast<char>('a' + i));
    ASSERT_GT(deep.wstring().size(), 300u);
    // The prefix lifts the MAX_PATH limit for the calls that build the tree; the cleaner itself
    // gets the plain TEMP value.
    const std::wstring longDeep = L"\\\\?\\" + deep.wstring();
    ASSERT_TRUE(fs::create_directories(longDeep));
    std::ofstream(fs::path(longDeep + L"\\f.bin"), std::ios::binary) << std::string(700, 'x');
    Write(temp_ / "top.bin", 300);
    // 700 + 300 bytes in 2 files; the eight folders are not counted.
    EXPECT_EQ(Cleaner::Measure(target_), (kz::FolderSize{1000, 2}));
    EXPECT_EQ(Cleaner::Clean(target_), (kz::CleanResult{1000, 0}));
    EXPECT_TRUE(fs::is_empty(temp_));
}

}  // namespace
