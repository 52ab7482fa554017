#include "core/platform/allocator.h"

#include <cstdlib>  // says which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kz::Allocator {

void PreferReturningMemory() {
#if defined(__GLIBC__)
    constexpr int kLimit = 128 * 1024;
    // Setting either limit also stops the allocator from raising it later.
    mallopt(M_MMAP_THRESHOLD, kLimit);
    mallopt(M_TRIM_THRESHOLD, kLimit);
#endif
}

void ReturnFreed() {
#if defined(__GLIBC__)
    // Every thread's pool, not only the main one: the start-up draws on workers.
    malloc_trim(0);
#endif
}

}  // namespace kz::Allocator
