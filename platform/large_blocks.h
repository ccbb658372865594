#ifndef RIRAVUVAVU_PLATFORM_LARGE_BLOCKS_H_
#define RIRAVUVAVU_PLATFORM_LARGE_BLOCKS_H_

#include <cstddef>

// Large blocks: working memory of many megabytes, taken from the system in
// the largest pages it offers, so that filling a block costs few page
// faults. Null when the block cannot be had; release with the same size.
void* platform_allocate_large(std::size_t size);
void platform_release_large(void* block, std::size_t size);
// Faults a fresh large block in on a thread of its own, where the system can,
// so that the first writes into it some time later find its pages ready. Its
// contents stay zero; it may be released at any time.
void platform_prefault_large(void* block, std::size_t size);

#endif  // RIRAVUVAVU_PLATFORM_LARGE_BLOCKS_H_
