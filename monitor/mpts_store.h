// The Mpts of every record of one reading, in file order and in four bytes
// each, and their total as the record list gives it: timing records removed
// from the last to the first, each by moving the last record into its slot,
// and the rest summed from the last slot to the first.
#ifndef RIRAVUVAVU_MONITOR_MPTS_STORE_H_
#define RIRAVUVAVU_MONITOR_MPTS_STORE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "results/results_scan.h"

// An array that grows in blocks of 2 MiB taken straight from the system (see
// platform_allocate_large): it never copies itself while it grows, and
// filling it costs few page faults.
template <typename T>
class BlockArray {
 public:
  BlockArray() = default;
  BlockArray(const BlockArray&) = delete;
  BlockArray& operator=(const BlockArray&) = delete;
  ~BlockArray();

  std::size_t size() const { return size_; }
  T& operator[](std::size_t index) const { return blocks_[index / kPerBlock][index % kPerBlock]; }

  // Where a value stands in its block: the values from the block's start to
  // it lie one after another.
  static std::size_t place_in_block(std::size_t index) { return index % kPerBlock; }
  bool push_back(T value) {
    if (next_ == block_end_ && !add_block()) return false;
    *next_++ = value;
    ++size_;
    return true;
  }
  // The room left in the last block, a new block's when it is full: values
  // written there are the array's once `taken` counts them. Empty when
  // memory ran out.
  std::span<T> room() {
    if (next_ == block_end_ && !add_block()) return {};
    return std::span(next_, block_end_);
  }
  void taken(std::size_t count) {
    next_ += count;
    size_ += count;
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
  static constexpr std::size_t kPerBlock = kBlockBytes / sizeof(T);

  bool add_block();

  T** blocks_ = nullptr;
  std::size_t block_count_ = 0;
  std::size_t block_capacity_ = 0;
  std::size_t size_ = 0;
  T* next_ = nullptr;  // where the next value goes, in the last block
  T* block_end_ = nullptr;
};

// A record's Mpts is kept as its code (MptsCode): a plain decimal in the
// code itself, any other number in a list of doubles beside.
class MptsStore {
 public:
  // Keeps the records of a batch: their codes, the numbers of their
  // kElsewhereCode codes in order, and the count of timing records among
  // them. False when memory ran out.
  bool append(std::span<const MptsCode> codes, std::span<const double> others, std::size_t timed);
  // Where the codes of the records after those kept can be written, so that
  // keep takes them without a copy; empty when memory ran out.
  std::span<MptsCode> room() { return codes_.room(); }
  // append, for `count` codes written at the start of room().
  bool keep(std::size_t count, std::span<const double> others, std::size_t timed);
  // Records kept, timed ones included.
  std::size_t count() const { return codes_.size(); }
  // Replays the removal of the timing records and sums the rest, as the
  // record list does; the codes are spent. Compiled for wide vectors too,
  // which the processor's support chooses.
  double total();
  // total for the processors of the baseline only: the plain form that the
  // chosen one must equal.
  double plain_total();

 private:
  double wide_total();
  template <bool kSumming>
  [[gnu::always_inline]] inline double walk_wide(std::size_t* slot, std::size_t* last,
                                                 std::size_t steps);
  [[gnu::always_inline]] inline double total_of();
  template <typename Take>
  [[gnu::always_inline]] inline void replay(std::size_t* slot, std::size_t* last, std::size_t steps,
                                            Take take);

  BlockArray<std::uint32_t> codes_;
  BlockArray<double> others_;
  std::size_t timed_count_ = 0;
};

#endif  // RIRAVUVAVU_MONITOR_MPTS_STORE_H_
