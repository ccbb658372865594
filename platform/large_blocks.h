#ifndef RIRAVUVAVU_PLATFORM_LARGE_BLOCKS_H_
#define RIRAVUVAVU_PLATFORM_LARGE_BLOCKS_H_

#include <cstddef>

// Large blocks: working memory of many megabytes, taken from the system in
// the largest pages it offers, so that filling a block costs few page
// faults. Null when the block cannot be had; release with the same size.
void* platform_allocate_large(std::size_t size);
void platform_release_large(void* block, std::size_t size);

#endif  // RIRAVUVAVU_PLATFORM_LARGE_BLOCKS_H_
