#ifndef RIRAVUVAVU_PLATFORM_LANES_H_
#define RIRAVUVAVU_PLATFORM_LANES_H_

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// Byte lanes: sixteen bytes compared at once with the GCC and Clang vector
// extensions. A comparison gives all ones in each lane where it holds.
using ByteVector = unsigned char __attribute__((vector_size(16)));
using ByteLanes = decltype(std::declval<ByteVector>() == std::declval<ByteVector>());

// Bit i of the result is set when lane i is: one instruction (pmovmskb) where
// SSE2 is at hand, which is every x86-64, a loop elsewhere.
inline std::uint32_t platform_lane_bits(const ByteLanes& lanes) {
#if defined(__SSE2__)
  __m128i vector;
  std::memcpy(&vector, &lanes, sizeof vector);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(vector));
#else
  std::uint32_t bits = 0;
  for (int lane = 0; lane < 16; ++lane) bits |= (lanes[lane] != 0 ? 1u : 0u) << lane;
  return bits;
#endif
}

// Wide lanes: thirty-two bytes at once, where the processor has AVX2. Code
// that uses them goes into functions marked PLATFORM_WIDE_VECTORS, which are
// compiled for AVX2 (with the bit instructions of the same processors) and may run only when
// platform_has_wide_vectors() is true. Elsewhere the mark is empty and the answer false. Wide
// vectors are passed by address, never by value, so that no function outside the mark takes one.
// On Windows, whose stack GCC cannot align to 32 bytes, the assembler is told to make every vector
// move one that allows any address (platform/CMakeLists.txt).
using WideByteVector = unsigned char __attribute__((vector_size(32)));
using WideByteLanes = decltype(std::declval<WideByteVector>() == std::declval<WideByteVector>());
// Words of 32 bits, eight at once, and doubles, four at once.
using WideWordVector = std::uint32_t __attribute__((vector_size(32)));
using WideWordLanes = decltype(std::declval<WideWordVector>() == std::declval<WideWordVector>());
using WideDoubleVector = double __attribute__((vector_size(32)));
using WideDoubleLanes =
    decltype(std::declval<WideDoubleVector>() == std::declval<WideDoubleVector>());

// While refused, platform_has_wide_vectors() is false on any processor: tests
// run the 16-byte forms where the processor has AVX2 too.
void platform_refuse_wide_vectors(bool refused);
bool platform_wide_vectors_refused();

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLATFORM_WIDE_VECTORS __attribute__((target("avx2,bmi,bmi2,popcnt")))
inline bool platform_has_wide_vectors() {
  return !platform_wide_vectors_refused() && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}
PLATFORM_WIDE_VECTORS inline std::uint32_t platform_lane_bits(const WideByteLanes& lanes) {
  __m256i vector;
  std::memcpy(&vector, &lanes, sizeof vector);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(vector));
}
PLATFORM_WIDE_VECTORS inline std::uint32_t platform_lane_bits(const WideWordLanes& lanes) {
  __m256 vector;
  std::memcpy(&vector, &lanes, sizeof vector);
  return static_cast<std::uint32_t>(_mm256_movemask_ps(vector));
}
PLATFORM_WIDE_VECTORS inline std::uint32_t platform_lane_bits(const WideDoubleLanes& lanes) {
  __m256d vector;
  std::memcpy(&vector, &lanes, sizeof vector);
  return static_cast<std::uint32_t>(_mm256_movemask_pd(vector));
}
// Lane i of *taken: words[i], or where lane i of `lanes` is set,
// from[offsets[i]], the offset signed: one gather (vpgatherdd), which reads
// only the lanes set.
PLATFORM_WIDE_VECTORS inline void platform_gather_words(const WideWordVector& words,
                                                        const WideWordLanes& lanes,
                                                        const std::uint32_t* from,
                                                        const WideWordVector& offsets,
                                                        WideWordVector* taken) {
  __m256i source, mask, indexes;
  std::memcpy(&source, &words, sizeof source);
  std::memcpy(&mask, &lanes, sizeof mask);
  std::memcpy(&indexes, &offsets, sizeof indexes);
  const __m256i result = _mm256_mask_i32gather_epi32(source, reinterpret_cast<const int*>(from),
                                                     indexes, mask, sizeof(std::uint32_t));
  std::memcpy(taken, &result, sizeof result);
}
// Lane i of taken[i / 4]: table[indexes[i]]: a gather (vgatherdpd) of each
// four.
PLATFORM_WIDE_VECTORS inline void platform_gather_doubles(const double* table,
                                                          const WideWordVector& indexes,
                                                          WideDoubleVector taken[2]) {
  __m256i vector;
  std::memcpy(&vector, &indexes, sizeof vector);
  // The masked form, whose lanes start from a value given: the plain one
  // starts from an undefined vector, which compilers warn of.
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256d low = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table,
                                               _mm256_castsi256_si128(vector), all, sizeof(double));
  const __m256d high = _mm256_mask_i32gather_pd(
      _mm256_setzero_pd(), table, _mm256_extracti128_si256(vector, 1), all, sizeof(double));
  std::memcpy(&taken[0], &low, sizeof low);
  std::memcpy(&taken[1], &high, sizeof high);
}
// Lane i of words, signed, as lane i % 4 of doubles[i / 4] (vcvtdq2pd).
PLATFORM_WIDE_VECTORS inline void platform_words_to_doubles(const WideWordVector& words,
                                                            WideDoubleVector doubles[2]) {
  __m256i vector;
  std::memcpy(&vector, &words, sizeof vector);
  const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(vector));
  const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(vector, 1));
  std::memcpy(&doubles[0], &low, sizeof low);
  std::memcpy(&doubles[1], &high, sizeof high);
}
// Each lane's byte looked up in `by_low` by its low four bits and in `by_high`
// by its high four bits, the two and-ed into *classes: a class of every byte
// at once, in one instruction (vpshufb) for each lookup. A byte from 0x80 on
// is in no class. `nibbles` is 0x0f in every lane, from the caller, which can
// keep it where a busy loop does not build it again.
PLATFORM_WIDE_VECTORS inline void platform_lookup_nibbles(const WideByteVector& bytes,
                                                          const WideByteVector& nibbles,
                                                          const WideByteVector& by_low,
                                                          const WideByteVector& by_high,
                                                          WideByteVector* classes) {
  __m256i vector, low_nibbles, low, high;
  std::memcpy(&vector, &bytes, sizeof vector);
  std::memcpy(&low_nibbles, &nibbles, sizeof low_nibbles);
  std::memcpy(&low, &by_low, sizeof low);
  std::memcpy(&high, &by_high, sizeof high);
  // The lookup by the low half takes the byte itself: vpshufb reads its low
  // four bits, and gives 0 where its top bit is set.
  const __m256i result = _mm256_and_si256(
      _mm256_shuffle_epi8(low, vector),
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(vector, 4), low_nibbles)));
  std::memcpy(classes, &result, sizeof result);
}
// Each lane's byte replaced by the byte of `table` (the same in both 16-byte
// halves) at its low four bits, or by 0 where its top bit is set: one
// instruction (vpshufb).
PLATFORM_WIDE_VECTORS inline void platform_lookup_low_nibbles(const WideByteVector& bytes,
                                                              const WideByteVector& table,
                                                              WideByteVector* looked_up) {
  __m256i vector, lookup;
  std::memcpy(&vector, &bytes, sizeof vector);
  std::memcpy(&lookup, &table, sizeof lookup);
  const __m256i result = _mm256_shuffle_epi8(lookup, vector);
  std::memcpy(looked_up, &result, sizeof result);
}
// The low `count` bits of `bits`, all of them from its width on: one
// instruction (bzhi).
PLATFORM_WIDE_VECTORS inline std::uint32_t platform_low_bits(std::uint32_t bits,
                                                             std::uint32_t count) {
  return _bzhi_u32(bits, count);
}
PLATFORM_WIDE_VECTORS inline std::uint64_t platform_low_bits(std::uint64_t bits,
                                                             std::uint32_t count) {
  return _bzhi_u64(bits, count);
}
// The weights of platform_digits_value's multiply-adds (lanes.cc), in
// memory where the compiler does not see them, so that each multiply-add
// reads them as its operand rather than loading a constant it knows first.
struct PlatformDigitWeights {
  alignas(16) std::uint8_t pairs[16];  // 10, 1, ...
  alignas(16) std::int16_t fours[8];   // 100, 1, ...
  alignas(16) std::int16_t eights[8];  // 10000, 1, ...
};
extern const PlatformDigitWeights kPlatformDigitWeights;
// The decimal number of the eight digits (lanes of 0 to 9) that order[0] to
// order[7] pick from `digits`, the most significant first; a pick with its
// top bit set is a 0. order[8] to order[15] must pick 0. One shuffle
// (vpshufb) puts the digits in place, and three multiply-adds of pairs
// combine them.
PLATFORM_WIDE_VECTORS inline std::uint32_t platform_digits_value(const ByteVector& digits,
                                                                 const ByteVector& order) {
  __m128i vector, picks;
  std::memcpy(&vector, &digits, sizeof vector);
  std::memcpy(&picks, &order, sizeof picks);
  const __m128i placed = _mm_shuffle_epi8(vector, picks);
  const auto weights = [](const auto& lanes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
  };
  const __m128i pairs = _mm_maddubs_epi16(placed, weights(kPlatformDigitWeights.pairs));
  const __m128i fours = _mm_madd_epi16(pairs, weights(kPlatformDigitWeights.fours));
  const __m128i eights =
      _mm_madd_epi16(_mm_packus_epi32(fours, fours), weights(kPlatformDigitWeights.eights));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
}
#else
#define PLATFORM_WIDE_VECTORS
inline bool platform_has_wide_vectors() {
  return false;
}
inline std::uint32_t platform_lane_bits(const WideByteLanes& lanes) {
  ByteLanes halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return platform_lane_bits(halves[0]) | platform_lane_bits(halves[1]) << 16;
}
inline std::uint32_t platform_lane_bits(const WideWordLanes& lanes) {
  std::uint32_t bits = 0;
  for (int lane = 0; lane < 8; ++lane) bits |= (lanes[lane] != 0 ? 1u : 0u) << lane;
  return bits;
}
inline std::uint32_t platform_lane_bits(const WideDoubleLanes& lanes) {
  std::uint32_t bits = 0;
  for (int lane = 0; lane < 4; ++lane) bits |= (lanes[lane] != 0 ? 1u : 0u) << lane;
  return bits;
}
inline void platform_gather_words(const WideWordVector& words, const WideWordLanes& lanes,
                                  const std::uint32_t* from, const WideWordVector& offsets,
                                  WideWordVector* taken) {
  for (int lane = 0; lane < 8; ++lane) {
    (*taken)[lane] =
        lanes[lane] != 0 ? from[static_cast<std::int32_t>(offsets[lane])] : words[lane];
  }
}
inline void platform_gather_doubles(const double* table, const WideWordVector& indexes,
                                    WideDoubleVector taken[2]) {
  for (int lane = 0; lane < 8; ++lane) taken[lane / 4][lane % 4] = table[indexes[lane]];
}
inline void platform_words_to_doubles(const WideWordVector& words, WideDoubleVector doubles[2]) {
  for (int lane = 0; lane < 8; ++lane) {
    doubles[lane / 4][lane % 4] = static_cast<std::int32_t>(words[lane]);
  }
}
inline void platform_lookup_nibbles(const WideByteVector& bytes, const WideByteVector& nibbles,
                                    const WideByteVector& by_low, const WideByteVector& by_high,
                                    WideByteVector* classes) {
  // The lookups are of the lanes of each 16-byte half, as vpshufb's are.
  for (int lane = 0; lane < 32; ++lane) {
    const int half = lane & 16;
    (*classes)[lane] = bytes[lane] >= 0x80 ? 0
                                           : by_low[half + (bytes[lane] & nibbles[lane])] &
                                                 by_high[half + (bytes[lane] >> 4)];
  }
}
inline void platform_lookup_low_nibbles(const WideByteVector& bytes, const WideByteVector& table,
                                        WideByteVector* looked_up) {
  for (int lane = 0; lane < 32; ++lane) {
    (*looked_up)[lane] = bytes[lane] >= 0x80 ? 0 : table[(lane & 16) + (bytes[lane] & 15)];
  }
}
inline std::uint32_t platform_low_bits(std::uint32_t bits, std::uint32_t count) {
  return count >= 32 ? bits : bits & ((1u << count) - 1);
}
inline std::uint64_t platform_low_bits(std::uint64_t bits, std::uint32_t count) {
  return count >= 64 ? bits : bits & ((std::uint64_t{1} << count) - 1);
}
inline std::uint32_t platform_digits_value(const ByteVector& digits, const ByteVector& order) {
  std::uint32_t value = 0;
  for (int lane = 0; lane < 8; ++lane) {
    value = value * 10 + (order[lane] >= 0x80 ? 0u : digits[order[lane] & 15]);
  }
  return value;
}
#endif

#endif  // RIRAVUVAVU_PLATFORM_LANES_H_
