#ifndef RIRAVUVAVU_PLATFORM_LANES_H_
#define RIRAVUVAVU_PLATFORM_LANES_H_

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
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
// platform_has_wide_vectors() is true. Elsewhere, and on Windows, whose compilers do not align the
// stack for them, the mark is empty and the answer false. Wide vectors are passed by address, never
// by value, so that no function outside the mark takes one.
using WideByteVector = unsigned char __attribute__((vector_size(32)));
using WideByteLanes = decltype(std::declval<WideByteVector>() == std::declval<WideByteVector>());

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define PLATFORM_WIDE_VECTORS __attribute__((target("avx2,bmi,bmi2")))
inline bool platform_has_wide_vectors() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}
PLATFORM_WIDE_VECTORS inline std::uint32_t platform_lane_bits(const WideByteLanes& lanes) {
  __m256i vector;
  std::memcpy(&vector, &lanes, sizeof vector);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(vector));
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
#endif

#endif  // RIRAVUVAVU_PLATFORM_LANES_H_
