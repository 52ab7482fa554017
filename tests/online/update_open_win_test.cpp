// The installer stays held while it starts: nobody may write, rename or
// delete it until the start has returned.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/online/updates.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

TEST(UpdateOpenWinTest, TheHeldFileCannotBeWrittenOrDeletedUntilItIsReleased) {
    const std::string bytes = "instalador de prueba";
    Release r;
    r.Version = "18.5.0";
    r.FileUrl = "https://localhost/f/instalador.exe";
    r.Sha256 = "662feeabc5da1a89940380b1d87127fdead764aa90f6f22e75c25a700be65e17";
    r.Size = static_cast<std::int64_t>(bytes.size());
    test::TempDir dir;
    const fs::path file = dir.path() / "KorvaneZorariviv-18.5.0.exe";
    test::WriteBytes(file, bytes);

    auto openForWriting = [&] {
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    };
    bool writable = true, deleted = true, renamed = true;
    const fs::path other = dir.path() / "otro.exe";
    ASSERT_TRUE(Updates::OpenVerified(r, file, [&](const fs::path&) {
        writable = openForWriting();
        deleted = DeleteFileW(file.c_str()) != 0;
        renamed = MoveFileExW(file.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        return true;
    }));
    EXPECT_FALSE(writable);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(renamed);
    // Released: the file is an ordinary file again.
    EXPECT_TRUE(openForWriting());
    EXPECT_TRUE(DeleteFileW(file.c_str()));
}

}  // namespace
}  // namespace kz
