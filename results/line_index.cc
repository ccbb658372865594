// The line-end index, 64 bytes a word: with AVX2 by one lookup of each byte,
// elsewhere by three comparisons.
#include "results/line_index.h"

#include <array>

namespace {

// The line ends at their low four bits; 0xff elsewhere, which no byte that
// the lookup reaches (below 0x80) equals.
constexpr std::array<unsigned char, 32> line_ends_by_low() {
  std::array<unsigned char, 32> table{};
  for (std::size_t lane = 0; lane < table.size(); ++lane) table[lane] = 0xff;
  for (const std::size_t half : {0, 16}) {
    table[half + 0] = 0;
    table[half + '\n'] = '\n';
    table[half + '\r'] = '\r';
  }
  return table;
}
constexpr std::array<unsigned char, 32> kLineEndsByLow = line_ends_by_low();

// The line ends among the 64 bytes from `text` on.
template <typename Vector>
[[gnu::always_inline]] inline std::uint64_t line_ends_of(const char* text) {
  std::uint64_t bits = 0;
  for (std::size_t part = 0; part < kIndexWordBytes / sizeof(Vector); ++part) {
    Vector bytes;
    std::memcpy(&bytes, text + part * sizeof(Vector), sizeof bytes);
    const std::size_t shift = part * sizeof(Vector);
    if constexpr (sizeof(Vector) == sizeof(WideByteVector)) {
      // A line end is the byte that the lookup by its low four bits gives
      // back: 0, LF and CR differ there, and every other entry differs
      // from each byte that leads to it.
      WideByteVector table, looked_up;
      std::memcpy(&table, kLineEndsByLow.data(), sizeof table);
      platform_lookup_low_nibbles(bytes, table, &looked_up);
      bits |= std::uint64_t{platform_lane_bits(looked_up == bytes)} << shift;
    } else {
      bits |= std::uint64_t{platform_lane_bits((bytes == 0) | (bytes == '\n') | (bytes == '\r'))}
              << shift;
    }
  }
  return bits;
}

// Two words a turn: the loop's own steps cost a third of a word's work, and
// stepped as pointers, one instruction less.
template <typename Vector>
[[gnu::always_inline]] inline void index_words_of(const char* text, std::size_t words,
                                                  std::uint64_t* line_ends) {
  const std::uint64_t* const pairs_end = line_ends + words / 2 * 2;
  for (; line_ends != pairs_end; line_ends += 2, text += 2 * kIndexWordBytes) {
    line_ends[0] = line_ends_of<Vector>(text);
    line_ends[1] = line_ends_of<Vector>(text + kIndexWordBytes);
  }
  if (words % 2 != 0) line_ends[0] = line_ends_of<Vector>(text);
}

}  // namespace

void index_line_ends(const char* text, std::size_t words, std::uint64_t* line_ends) {
  index_words_of<ByteVector>(text, words, line_ends);
}
PLATFORM_WIDE_VECTORS void index_line_ends_wide(const char* text, std::size_t words,
                                                std::uint64_t* line_ends) {
  index_words_of<WideByteVector>(text, words, line_ends);
}
