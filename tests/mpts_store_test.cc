#include "monitor/mpts_store.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/mpts_sum.h"
#include "vector_forms.h"

namespace {

// The record list's way, step by step: timed records removed walking from
// the last, each by moving the current last into its slot, then the rest
// summed from the last slot to the first.
double record_list_total(std::vector<double> values, const std::vector<bool>& timed) {
  std::vector<bool> slot_timed = timed;
  for (std::size_t index = values.size(); index-- > 0;) {
    if (!slot_timed[index]) continue;
    values[index] = values.back();
    slot_timed[index] = slot_timed.back();
    values.pop_back();
    slot_timed.pop_back();
  }
  double total = 0.0;
  for (std::size_t index = values.size(); index-- > 0;) total = add_rounded(total, values[index]);
  return total;
}

// A store of `count` records, a timed one where `is_timed` says so; every
// thirteenth number is no plain decimal and is kept beside the codes. Made
// and summed once with each vector form.
template <typename IsTimed>
void expect_record_list_total(std::size_t count, IsTimed is_timed) {
  for_each_vector_form([&] {
    MptsStore store;
    std::vector<double> values;
    std::vector<bool> timed;
    std::vector<MptsCode> codes;
    std::vector<double> others;
    std::size_t batch_timed = 0;
    std::uint32_t others_count = 0;
    for (std::size_t index = 0; index < count; ++index) {
      timed.push_back(is_timed(index));
      MptsCode code = kTimedCode;
      double value = 0.0;
      if (timed.back()) {
        ++batch_timed;
      } else if (index % 13 == 0) {
        value = 1.0 / static_cast<double>(index + 3);
        others.push_back(value);
        code = kElsewhereCode | others_count++;
      } else {
        const MptsNumber number{true, index % 7 == 0, static_cast<std::uint8_t>(index % 6),
                                index * 7919 % 1000003, 0.0};
        ASSERT_TRUE(plain_mpts_code(number, &code));
        value = mpts_value(number);
      }
      values.push_back(value);
      codes.push_back(code);
      if (codes.size() == 4096) {
        ASSERT_TRUE(store.append(codes, others, batch_timed));
        codes.clear();
        others.clear();
        batch_timed = 0;
      }
    }
    ASSERT_TRUE(store.append(codes, others, batch_timed));
    ASSERT_EQ(store.count(), count);
    const double expected = record_list_total(values, timed);
    const double total = store.total();
    EXPECT_EQ(std::memcmp(&total, &expected, sizeof total), 0) << total << " != " << expected;
  });
}

// The codes lie in blocks of 2 MiB, 524,288 codes each: the walks cross from
// one block into the one before, both the slot walked and the last slot.
constexpr std::size_t kCodesPerBlock = (std::size_t{2} << 20) / sizeof(std::uint32_t);

TEST(MptsStoreTest, ReplaysTheRecordListAcrossBlocks) {
  std::mt19937 random(27);
  expect_record_list_total(2 * kCodesPerBlock + 1000,
                           [&](std::size_t) { return random() % 5 == 0; });
  // Runs of timed records around the block's edge, so that the last slot
  // steps into the block before while the slot walked is still above.
  expect_record_list_total(kCodesPerBlock + 300, [](std::size_t index) {
    return index + 200 >= kCodesPerBlock && index % 3 != 0;
  });
}

TEST(MptsStoreTest, SmallAndEdgeCounts) {
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, kCodesPerBlock, kCodesPerBlock + 1}) {
    SCOPED_TRACE(count);
    expect_record_list_total(count, [](std::size_t) { return false; });
    expect_record_list_total(count, [](std::size_t) { return true; });
    expect_record_list_total(count, [count](std::size_t index) { return index + 1 == count; });
    expect_record_list_total(count, [](std::size_t index) { return index == 0; });
  }
}

}  // namespace
