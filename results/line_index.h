// The index of a block's line ends: a bit for every byte that ends a line
// (NUL, LF or CR), 64 to a word, the words one after another, so that on a
// little-endian processor the marks from any byte on are one unaligned read
// away. The scan walks its lines by it.
#ifndef RIRAVUVAVU_RESULTS_LINE_INDEX_H_
#define RIRAVUVAVU_RESULTS_LINE_INDEX_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/lanes.h"

// Bytes one word of the index covers: a bit for each.
inline constexpr std::size_t kIndexWordBytes = 64;

// Indexes the `words` words of bytes from `text` on: text[0, 64 * words) is
// read. The wide form may run only where platform_has_wide_vectors().
void index_line_ends(const char* text, std::size_t words, std::uint64_t* line_ends);
PLATFORM_WIDE_VECTORS void index_line_ends_wide(const char* text, std::size_t words,
                                                std::uint64_t* line_ends);

// The marks from the byte at `from` on, at least the first 57
// of them: on a little-endian processor one unaligned read of the index at
// the byte that holds the mark of `from`, the places past the read 0;
// elsewhere the 64 of two words. A mark shown is a mark, and none is missing
// before it. The index is read up to a word past the word of `from`.
[[gnu::always_inline]] inline std::uint64_t line_ends_from(const std::uint64_t* line_ends,
                                                           std::size_t from) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const char*>(line_ends) + from / 8, sizeof bits);
    return bits >> (from % 8);
  } else {
    const std::size_t word = from / kIndexWordBytes;
    const std::size_t shift = from % kIndexWordBytes;
    return line_ends[word] >> shift | line_ends[word + 1] << 1 << (63 - shift);
  }
}

#endif  // RIRAVUVAVU_RESULTS_LINE_INDEX_H_
