// The POSIX folder handle on real folders.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/platform/dir_handle.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(DirHandlePosix, EntriesVanishingDuringAListingDoNotFailIt) {
    kz::test::TempDir box;
    for (int i = 0; i < 50; ++i) std::ofstream(box.path() / ("stay" + std::to_string(i)));
    // One handle serves all 300 listings, so each List has to start again from the first entry.
    auto dir = kz::DirHandle::Open(box.path().string());
    ASSERT_TRUE(dir);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int i = 0; !stop; i = (i + 1) % 200) {
            const fs::path p = box.path() / ("churn" + std::to_string(i));
            std::ofstream(p).put('x');
            // The overload with an error code is used because an exception leaving the thread
            // would end the whole test program.
            std::error_code ec;
            fs::remove(p, ec);
        }
    });
    int failed = 0, complete = 0;
    for (int i = 0; i < 300; ++i) {
        auto entries = dir->List();
        // Failures are counted, not asserted: an early return would destroy a thread that is still
        // joinable, which calls std::terminate.
        if (!entries) {
            ++failed;
            continue;
        }
        int stay = 0;
        for (const auto& e : *entries)
            if (e.Name.rfind("stay", 0) == 0) ++stay;
        if (stay == 50) ++complete;
    }
    stop = true;
    churn.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(complete, 300);  // the entries that stay are always all there
}

}  // namespace
