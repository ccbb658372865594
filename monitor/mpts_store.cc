#include "monitor/mpts_store.h"

#include <algorithm>
#include <cstdlib>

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

bool MptsStore::append(std::span<const ScannedRecord> records) {
  // The codes are written straight into the block, as many as it has room
  // for at a time.
  while (!records.empty()) {
    const std::span<std::uint32_t> room = codes_.room();
    if (room.empty()) return false;
    const std::size_t count = std::min(room.size(), records.size());
    std::size_t timed_count = 0;
    for (std::size_t index = 0; index < count; ++index) {
      const ScannedRecord& record = records[index];
      const MptsNumber& mpts = record.mpts;
      // A timing record holds no number, which is plain. Timing records come
      // at random: a mask, not a branch, turns their code into kTimed (all
      // ones).
      if (mpts.plain && mpts.digits <= kDigitsMask && mpts.fraction_digits < 16) {
        const std::uint32_t plain_code = (mpts.negative ? kNegative : 0) |
                                         static_cast<std::uint32_t>(mpts.fraction_digits)
                                             << kFractionShift |
                                         static_cast<std::uint32_t>(mpts.digits);
        const std::uint32_t timed = record.timed ? 1 : 0;
        room[index] = plain_code | (0u - timed);
        timed_count += timed;
      } else {
        if (others_.size() >= kTimed - kElsewhere) return false;
        room[index] = kElsewhere | static_cast<std::uint32_t>(others_.size());
        if (!others_.push_back(mpts_value(mpts))) return false;
      }
    }
    codes_.taken(count);
    timed_count_ += timed_count;
    records = records.subspan(count);
  }
  return true;
}

double MptsStore::value_of_code(std::uint32_t code) const {
  if ((code & kElsewhere) != 0) return others_[code & ~kElsewhere];
  return mpts_value(MptsNumber{true, (code & kNegative) != 0,
                               static_cast<std::uint8_t>(code >> kFractionShift & 15),
                               code & kDigitsMask, 0.0});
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
    const bool timed = *slot.get() == kTimed;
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
