#include "monitor/mpts_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "monitor/mpts_sum.h"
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
double MptsStore::total() {
  const std::size_t kept = codes_.size() - timed_count_;
  // The slot walked, and the current last one, which a timed slot takes.
  BlockArray<std::uint32_t>::Backward slot(codes_, codes_.size());
  BlockArray<std::uint32_t>::Backward last(codes_, codes_.size());
  last.back(1);
  // Timed records come at random, so the slot that a code comes from is
  // chosen with a mask: a condition would be compiled back into a branch.
  const auto source = [&] {
    slot.back(1);
    const auto here = reinterpret_cast<std::uintptr_t>(slot.get());
    const auto there = reinterpret_cast<std::uintptr_t>(last.get());
    const bool timed = *slot.get() == kTimedCode;
    const auto from = here ^ ((here ^ there) & -static_cast<std::uintptr_t>(timed));
    last.back(timed);
    return *reinterpret_cast<const std::uint32_t*>(from);
  };
  for (std::size_t index = codes_.size(); index-- > kept;) {
    const std::uint32_t code = source();
    *slot.get() = code;
  }
  double total = 0.0;
  for (std::size_t index = kept; index-- > 0;) {
    total = add_rounded_quickly(total, value_of_code(source()));
  }
  return total;
}
