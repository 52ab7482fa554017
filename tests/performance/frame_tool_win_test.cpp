// The tool folder's access list as Windows keeps it.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/performance/frame_capture.h"
#include "core/performance/frame_tool.h"
#include "core/performance/frames.h"
#include "tests/support/test_env.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

// Reads the folder's list back through the system instead of relying on FolderIsSecured alone,
// then walks its entries and sorts them into writers and readers. Failing to secure the folder is
// excused only under Wine.
TEST(FrameToolFolderWin, OnlyAdministratorsAndTheSystemMayWrite) {
    test::TempDir dir;
    const auto folder = dir.path() / "tools";
    const bool secured = FrameTool::SecureFolder(folder);
    if (!secured && test::UnderWine())
        GTEST_SKIP() << "Wine keeps no access list on files (it derives one from the Unix owner and mode)";
    ASSERT_TRUE(secured);

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The owner and list pointers point into the descriptor, so they are valid until LocalFree,
    // which comes after the loop and releases all three at once.
    ASSERT_EQ(
        GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor),
        static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);  // nothing inherited from the user's folders
    EXPECT_TRUE(IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    // A null list is not an empty one: it grants everyone full access. The loop below also reads
    // through the pointer.
    ASSERT_NE(dacl, nullptr);
    int writers = 0, readers = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        // Stops the test on any other kind of entry, because the cast below assumes the layout of
        // an access-allowed entry.
        ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // The SID is stored inside the entry and SidStart is merely its first part, so its address
        // serves as the SID pointer.
        PSID sid = &allowed->SidStart;
        if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid)) {
            EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
            ++writers;
        } else {
            EXPECT_TRUE(IsWellKnownSid(sid, WinBuiltinUsersSid));
            // On a folder the first two rights mean adding files and subfolders. WRITE_DAC would
            // let a user rewrite the list and so grant the others.
            EXPECT_EQ(allowed->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC), 0u);
            ++readers;
        }
    }
    LocalFree(descriptor);
    // Exact counts, so a missing, repeated or additional entry fails here even when its own rights
    // passed the checks above.
    EXPECT_EQ(writers, 2);
    EXPECT_EQ(readers, 1);
    EXPECT_TRUE(FrameTool::FolderIsSecured(folder));
}

// A plainly created folder takes its list from its parent and must not pass. A missing folder
// gives the same answer, false.
TEST(FrameToolFolderWin, AFolderWithTheUsersOwnListIsNotSecured) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "tools");
    EXPECT_FALSE(FrameTool::FolderIsSecured(dir.path() / "tools"));
    EXPECT_FALSE(FrameTool::FolderIsSecured(dir.path() / "missing"));
}

TEST(FrameToolFileWin, TheHeldToolCannotBeReplacedOrDeleted) {
    test::TempDir dir;
    const auto file = dir.path() / "tool.exe";
    test::WriteBytes(file, "tool");
    std::string error;
    auto held = FrameTool::HeldFile::Open(file, &error);
    ASSERT_TRUE(held) << error;
    // This open permits every kind of sharing itself, so the refusal must come from what the held
    // handle allows.
    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    const auto other = dir.path() / "other.exe";
    // Renaming needs delete access to the file, so the held handle has to block it just as it
    // blocks the deletion above.
    EXPECT_FALSE(MoveFileExW(file.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING));
    // Once the handle is released the same deletion succeeds, which shows that the handle stood in
    // the way and not the file's permissions.
    held.reset();
    EXPECT_TRUE(DeleteFileW(file.c_str()));
}

TEST(FramesWin, TheCarriedToolCapturesFrames) {
    if (Frames::CarriedToolDigest().empty()) {
        // The default Windows build carries no tool: no verified copy exists.
        EXPECT_FALSE(Frames::PresentMonPath().has_value());
        GTEST_SKIP() << "this build carries no frame-capture tool (configure KZ_FRAME_TOOL and KZ_FRAME_TOOL_SHA256)";
    }
    if (test::UnderWine()) GTEST_SKIP() << "Wine has no graphics event tracing for the tool to read";
    const auto path = Frames::PresentMonPath();
    ASSERT_TRUE(path.has_value());
    FrameCapture capture(*path, "", 3);
    capture.Start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The capture is timed for 3 seconds and should end by itself. The 60-second limit keeps a
    // hanging tool from hanging the test, and the check after the loop then reports it.
    while (capture.IsRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(capture.IsRunning());
    // Frames, or (a desktop where nothing presents) the text that says why.
    EXPECT_TRUE(!capture.AppCounts().empty() || capture.Error().has_value());
}

}  // namespace
}  // namespace kz
