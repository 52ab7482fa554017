#pragma once

namespace kz::Allocator {

// Asks the allocator to give freed memory back soon rather than keep it for
// reuse: blocks of 128 KiB and more get mappings of their own (returned when
// freed), and free space above 128 KiB at the top of a pool is returned.
// Left to itself the allocator raises both limits as the program frees large
// blocks (pictures, documents), and keeps what it raised them for. Called once,
// first thing.
void PreferReturningMemory();

// Gives the memory that the program has freed back to the system. The
// start-up frees a lot (the splash's drawing, the scratch of the first
// reads) into the allocator's pools, where it would stay resident.
void ReturnFreed();

}  // namespace kz::Allocator
