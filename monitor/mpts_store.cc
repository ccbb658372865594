#include "monitor/mpts_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "monitor/mpts_sum.h"
#include "platform/lanes.h"
#include "platform/large_blocks.h"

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
  for (const double other : others) {
    if (!others_.push_back(other)) return false;
  }
  timed_count_ += timed;
  return true;
}

double MptsStore::value_of_code(std::uint32_t code) const {
  if ((code & kElsewhereCode) != 0) return others_[code & ~kElsewhereCode];
  return plain_code_value(code);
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
        total = add_rounded_quickly(total, value_of_code(code));
      });
  return total;
}

double MptsStore::total() {
  return platform_has_wide_vectors() ? wide_total() : plain_total();
}
double MptsStore::plain_total() {
  return total_of();
}
// The same loop with the shorter instructions of wide vectors' processors,
// which take three operands and so need no copies between the additions.
PLATFORM_WIDE_VECTORS double MptsStore::wide_total() {
  return total_of();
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
