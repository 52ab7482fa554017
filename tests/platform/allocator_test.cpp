#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "core/platform/allocator.h"

namespace kz {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KZ_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZ_OWN_ALLOCATOR 1
#endif
#endif

#if defined(__GLIBC__) && !defined(KZ_OWN_ALLOCATOR)
// Resident pages of this process, from /proc.
long ResidentPages() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = -1;
    statm >> size >> resident;
    return resident;
}
#endif

TEST(Allocator, FreedMemoryGoesBackToTheSystem) {
#if defined(KZ_OWN_ALLOCATOR)
    GTEST_SKIP() << "The address sanitizer keeps freed memory in its own pools, out of the C library's reach.";
#elif defined(__GLIBC__)
    // Small blocks come from the allocator's pools, which keep them resident once freed.
    constexpr int kBlocks = 40000;
    std::vector<std::unique_ptr<char[]> > blocks;
    blocks.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        blocks.emplace_back(new char[1000]);
        for (int j = 0; j < 1000; j += 64) blocks.back()[j] = static_cast<char>(i);
    }
    // A block above them keeps the pool from shrinking by itself when they go.
    auto pin = std::make_unique<char[]>(1000);
    pin[0] = 1;
    blocks.clear();
    blocks.shrink_to_fit();
    const long before = ResidentPages();
    Allocator::ReturnFreed();
    const long after = ResidentPages();
    ASSERT_GT(before, 10000) << "the freed blocks are still resident before";
    EXPECT_LT(after, before - 4000) << "about 40 MB were freed; most of it leaves";
    // The allocator still works afterwards.
    auto again = std::make_unique<char[]>(1 << 20);
    again[0] = 1;
    EXPECT_EQ(again[0], 1);
#else
    GTEST_SKIP() << "The heap keeps no figure of its resident size to compare here.";
#endif
}

// Large blocks freed after the preference go straight back, even after the
// allocator has seen a large block freed (which, left to itself, makes it keep
// blocks of that size in its pool from then on).
TEST(Allocator, LargeBlocksFreedGoBackAtOnceWhenPreferred) {
#if defined(KZ_OWN_ALLOCATOR)
    GTEST_SKIP() << "The address sanitizer keeps freed memory in its own pools, out of the C library's reach.";
#elif defined(__GLIBC__)
    Allocator::PreferReturningMemory();
    constexpr std::size_t kSize = 256 * 1024;
    auto touch = [](char* block) {
        for (std::size_t j = 0; j < kSize; j += 512) block[j] = 1;
    };
    {
        std::unique_ptr<char[]> first(new char[kSize]);
        touch(first.get());
    }
    std::vector<std::unique_ptr<char[]> > blocks;
    for (int i = 0; i < 80; ++i) {
        blocks.emplace_back(new char[kSize]);
        touch(blocks.back().get());
    }
    auto pin = std::make_unique<char[]>(1000);
    pin[0] = 1;
    const long held = ResidentPages();
    blocks.clear();
    const long after = ResidentPages();
    EXPECT_LT(after, held - 4000) << "about 20 MB were freed and none of it was kept";
#else
    GTEST_SKIP() << "The heap keeps no figure of its resident size to compare here.";
#endif
}

}  // namespace
}  // namespace kz
