// The disk benchmark's scratch file on Windows: not shared while open, and
// gone after the phase.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/performance/scratch_file.h"

namespace kz {
namespace {

// Gives the error an independent open of the path meets, or ERROR_SUCCESS. It offers every kind of
// sharing, so a sharing violation can only come from what the handle already open refuses, not
// from this request.
DWORD OpenError(const std::filesystem::path& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return ERROR_SUCCESS;
}

TEST(ScratchFileWin, NotSharedWhileOpenAndReadBackWhole) {
    std::string error;
    const std::filesystem::path path = ScratchFile::DefaultPath(&error);
    ASSERT_FALSE(path.empty()) << error;
    // The process id in the name keeps two processes running at once from using the same file.
    EXPECT_EQ(path.filename().wstring(), L"korvane-bench-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
    const std::vector<std::uint8_t> block(64 * 1024, 7);
    {
        ScratchFile file;
        ASSERT_TRUE(file.CreateForWrite(path, &error)) << error;
        EXPECT_EQ(OpenError(path), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        ASSERT_TRUE(file.Write(block.data(), block.size(), &error)) << error;
        ASSERT_TRUE(file.Flush(&error)) << error;
    }
    {
        ScratchFile file;
        ASSERT_TRUE(file.OpenForRead(path, &error)) << error;
        EXPECT_EQ(OpenError(path), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Twice the 64 KiB written, so a file that came out too long shows as a larger total
        // instead of being cut off at the expected size.
        std::vector<std::uint8_t> back(block.size() * 2);
        long long total = 0;
        // One read may give less than was asked, so the pieces are added up, each placed after the
        // last. Zero or a negative result ends the loop, and a read that stops early leaves the
        // total short.
        for (long long n; (n = file.Read(back.data() + total, back.size() - total, &error)) > 0;) total += n;
        EXPECT_EQ(total, static_cast<long long>(block.size()));
    }
    ScratchFile::Remove(path);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kz
