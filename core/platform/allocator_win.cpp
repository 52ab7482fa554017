#include "core/platform/allocator.h"

#include <windows.h>

namespace kz::Allocator {

void PreferReturningMemory() {
    // The process heap gives large free ranges back by its own rules.
}

void ReturnFreed() {
    // Joins the free blocks of the process heap and gives large free ranges back.
    HeapCompact(GetProcessHeap(), 0);
}

}  // namespace kz::Allocator
