#pragma once

namespace kz::Allocator {

// Gives the memory that the program has freed back to the system. The
// start-up frees a lot (the splash's drawing, the scratch of the first
// reads) into the allocator's pools, where it would stay resident.
void ReturnFreed();

}  // namespace kz::Allocator
