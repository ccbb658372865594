#include "monitor/mpts_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "monitor/mpts_sum.h"
#include "platform/lanes.h"
#include "platform/large_blocks.h"

namespace {

double value_of_code(const BlockArray<double>& others, std::uint32_t code) {
  if ((code & kElsewhereCode) != 0) return others[code & ~kElsewhereCode];
  return plain_code_value(code);
}

// For each pattern of timed codes among eight slots (bit j for lane j), the
// place below the current last slot that each timed lane takes its code
// from: the walk comes down from lane 7, so as many places below as there
// are timed lanes above it.
constexpr std::array<std::array<std::int32_t, 8>, 256> places_below_last() {
  std::array<std::array<std::int32_t, 8>, 256> table{};
  for (unsigned timed = 0; timed < table.size(); ++timed) {
    for (int lane = 0; lane < 8; ++lane) table[timed][lane] = -std::popcount(timed >> (lane + 1));
  }
  return table;
}
constexpr std::array<std::array<std::int32_t, 8>, 256> kPlacesBelowLast = places_below_last();

// The codes that the slots of group[7] down to group[0] get as the walk
// passes them, the current last slot at `last`, above all eight and the
// slots that they take from; hands back how far the last slot goes down.
PLATFORM_WIDE_VECTORS inline std::size_t take_eight(const std::uint32_t* group,
                                                    const std::uint32_t* last,
                                                    WideWordVector* taken) {
  WideWordVector codes;
  std::memcpy(&codes, group, sizeof codes);
  const WideWordLanes timed = codes == kTimedCode;
  const std::uint32_t timed_lanes = platform_lane_bits(timed);
  WideWordVector places;
  std::memcpy(&places, kPlacesBelowLast[timed_lanes].data(), sizeof places);
  platform_gather_words(codes, timed, last, places, taken);
  return static_cast<std::size_t>(std::popcount(timed_lanes));
}

// Eight steps of the sum, with the codes that the slots get, lane 7 first:
// their values and the partial sums, each as a double, then
// add_rounded_quickly's test of each partial sum, four at a time. Where one
// fails, the eight are added again a step at a time.
PLATFORM_WIDE_VECTORS inline void add_eight(const WideWordVector& codes,
                                            const BlockArray<double>& others, double* total) {
  WideDoubleVector values[2]{};
  if (platform_lane_bits((codes & kElsewhereCode) != 0) == 0) {
    WideDoubleVector digits[2], divisors[2];
    platform_words_to_doubles(codes & kCodeDigitsMask, digits);
    platform_gather_doubles(kSignedPowersOfTen, codes >> kCodeFractionShift, divisors);
    for (int half = 0; half < 2; ++half) values[half] = digits[half] / divisors[half];
  } else {
    for (int lane = 0; lane < 8; ++lane)
      values[lane / 4][lane % 4] = value_of_code(others, codes[lane]);
  }
  double sums[9];
  sums[8] = *total;
  for (int lane = 7; lane >= 0; --lane) sums[lane] = sums[lane + 1] + values[lane / 4][lane % 4];
  std::uint32_t alike = 0;
  if constexpr (FLT_EVAL_METHOD == 0) {
    for (int half = 0; half < 2; ++half) {
      // Built from the registers, lane by lane: a wide load of the sums
      // just stored one at a time would wait for the stores to drain.
      const double* const from = sums + 4 * half;
      const WideDoubleVector before{from[1], from[2], from[3], from[4]};
      const WideDoubleVector sum{from[0], from[1], from[2], from[3]};
      const WideDoubleVector mpts = values[half];
      const WideDoubleVector mpts_part = sum - before;
      const WideDoubleVector total_part = sum - mpts_part;
      const WideDoubleVector error = (before - total_part) + (mpts - mpts_part);
      alike |= platform_lane_bits(sum + error * (1.0 + 0x1p-6) == sum) << (4 * half);
    }
  }
  if (alike == 0xff) {
    *total = sums[0];
  } else {
    for (int lane = 7; lane >= 0; --lane) {
      *total = add_rounded_quickly(*total, values[lane / 4][lane % 4]);
    }
  }
}

}  // namespace

template <typename T>
BlockArray<T>::~BlockArray() {
  for (std::size_t block = 0; block < block_count_; ++block) {
    platform_release_large(blocks_[block], kBlockBytes);
  }
  std::free(blocks_);
}

template <typename T>
bool BlockArray<T>::add_block() {
  if (block_count_ == block_capacity_) {
    const std::size_t capacity = block_capacity_ == 0 ? 16 : 2 * block_capacity_;
    auto** grown = static_cast<T**>(std::realloc(blocks_, capacity * sizeof(T*)));
    if (grown == nullptr) return false;
    blocks_ = grown;
    block_capacity_ = capacity;
  }
  auto* const block = static_cast<T*>(platform_allocate_large(kBlockBytes));
  if (block == nullptr) return false;
  blocks_[block_count_++] = block;
  next_ = block;
  block_end_ = block + kPerBlock;
  return true;
}

template class BlockArray<std::uint32_t>;
template class BlockArray<double>;

bool MptsStore::append(std::span<const MptsCode> codes, std::span<const double> others,
                       std::size_t timed) {
  while (!codes.empty()) {
    const std::span<std::uint32_t> room = codes_.room();
    if (room.empty()) return false;
    const std::size_t count = std::min(room.size(), codes.size());
    std::memcpy(room.data(), codes.data(), count * sizeof(MptsCode));
    codes_.taken(count);
    codes = codes.subspan(count);
  }
  return keep(0, others, timed);
}

bool MptsStore::keep(std::size_t count, std::span<const double> others, std::size_t timed) {
  codes_.taken(count);
  for (const double other : others) {
    if (!others_.push_back(other)) return false;
  }
  timed_count_ += timed;
  return true;
}

// Walking from the last record, a timed one takes the current last into its
// slot. The walk first passes the slots from the final count on: they drop
// out, but a timed one may still take its code from above before a slot
// below takes it in turn. Below the final count a slot is settled once the
// walk has passed it and is never moved again, and the walk passes those
// slots in the order of the sum, from the last to the first: both run in one
// pass.
double MptsStore::total_of() {
  const std::size_t kept = codes_.size() - timed_count_;
  // The slot below the one walked last, and the current last one, which a
  // timed slot takes. The current count never falls below the slots yet to
  // walk, so a walk that goes on has a last slot.
  std::size_t slot = codes_.size();
  std::size_t last = codes_.size() - 1;
  replay(
      &slot, &last, codes_.size() - kept,
      [](std::uint32_t * walked, std::uint32_t code)
          __attribute__((always_inline)) { *walked = code; });
  double total = 0.0;
  replay(
      &slot, &last, kept, [&](std::uint32_t*, std::uint32_t code) __attribute__((always_inline)) {
        total = add_rounded_quickly(total, value_of_code(others_, code));
      });
  return total;
}

double MptsStore::total() {
  return platform_has_wide_vectors() ? wide_total() : plain_total();
}
double MptsStore::plain_total() {
  return total_of();
}
// The removal of timed records and the sum, as total_of, eight slots at a
// time where a run of the walk has them: the codes that eight slots get by
// one gather, and their values, sums and tests four at a time.
PLATFORM_WIDE_VECTORS double MptsStore::wide_total() {
  const std::size_t kept = codes_.size() - timed_count_;
  std::size_t slot = codes_.size();
  std::size_t last = codes_.size() - 1;
  std::size_t steps = codes_.size() - kept;
  // Eight slots walked at once take their codes from the eight slots below
  // the last at most, which must lie above them. The last slot only falls
  // behind the walk, so that once it stands eight above, it stays so.
  for (; steps > 0 && last + 1 - slot < 8; --steps) {
    replay(
        &slot, &last, 1,
        [](std::uint32_t * walked, std::uint32_t code)
            __attribute__((always_inline)) { *walked = code; });
  }
  walk_wide<false>(&slot, &last, steps);
  return walk_wide<true>(&slot, &last, kept);
}

// replay, eight slots at a time while a run lasts, the rest of the run a
// slot at a time: above the final count each slot keeps the code it gets,
// below it the codes are summed; hands back the sum.
template <bool kSumming>
PLATFORM_WIDE_VECTORS double MptsStore::walk_wide(std::size_t* slot, std::size_t* last,
                                                  std::size_t steps) {
  double total = 0.0;
  while (steps > 0) {
    std::uint32_t* const here = &codes_[*slot - 1];
    const std::uint32_t* const there = &codes_[*last];
    const std::size_t run =
        std::min({steps, codes_.place_in_block(*slot - 1) + 1, codes_.place_in_block(*last) + 1});
    const std::size_t eights = run - run % 8;
    std::size_t moved = 0;
    for (std::size_t step = 0; step < eights; step += 8) {
      std::uint32_t* const group = here - step - 7;
      WideWordVector taken;
      moved += take_eight(group, there - moved, &taken);
      if constexpr (kSumming) {
        add_eight(taken, others_, &total);
      } else {
        std::memcpy(group, &taken, sizeof taken);
      }
    }
    *slot -= eights;
    *last -= moved;
    if constexpr (kSumming) {
      replay(
          slot, last,
          run - eights, [&](std::uint32_t*, std::uint32_t code) __attribute__((always_inline)) {
            total = add_rounded_quickly(total, value_of_code(others_, code));
          });
    } else {
      replay(
          slot, last, run - eights,
          [](std::uint32_t * walked, std::uint32_t code)
              __attribute__((always_inline)) { *walked = code; });
    }
    steps -= run;
  }
  return total;
}

// Walks `steps` slots down from *slot - 1, handing each slot and the code it
// gets to take(slot, code), in runs that stay inside one block for both the
// slot walked and the last one: in a run the two are pointers, stepped
// without a test for the block's edge.
template <typename Take>
void MptsStore::replay(std::size_t* slot, std::size_t* last, std::size_t steps, Take take) {
  while (steps > 0) {
    std::uint32_t* const here = &codes_[*slot - 1];
    const std::uint32_t* const there = &codes_[*last];
    const std::size_t run =
        std::min({steps, codes_.place_in_block(*slot - 1) + 1, codes_.place_in_block(*last) + 1});
    std::size_t moved = 0;  // how far the last slot went down in the run
    for (std::size_t step = 0; step < run; ++step) {
      // Timed records come at random, so the slot that a code comes from is
      // chosen with a mask: a condition would be compiled back into a branch.
      const auto walked = reinterpret_cast<std::uintptr_t>(here - step);
      const auto current_last = reinterpret_cast<std::uintptr_t>(there - moved);
      const bool timed = here[-static_cast<std::ptrdiff_t>(step)] == kTimedCode;
      const auto from = walked ^ ((walked ^ current_last) & -static_cast<std::uintptr_t>(timed));
      moved += timed ? 1 : 0;
      take(here - step, *reinterpret_cast<const std::uint32_t*>(from));
    }
    *slot -= run;
    *last -= moved;
    steps -= run;
  }
}
