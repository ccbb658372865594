/*
 * Builds the one LaneBytes table at compile time, with each field holding its single byte in all
 * 32 lanes, for the fast record rules to load as comparison operands.
 */
#include "results/fast_record_rules.h"

namespace {

constexpr LaneBytes lane_bytes() {
  LaneBytes lanes{};
  for (std::size_t lane = 0; lane < sizeof lanes.zeros; ++lane) {
    lanes.zeros[lane] = '0';
    lanes.nines[lane] = 9;
    lanes.parentheses[lane] = '(';
    lanes.hashes[lane] = '#';
    lanes.name_bits[lane] = kNameBytes;
    lanes.nibbles[lane] = 0x0f;
    lanes.spaces[lane] = ' ';
    lanes.bs[lane] = 'b';
    lanes.ys[lane] = 'y';
  }
  return lanes;
}

}  // namespace

constinit const LaneBytes kLaneBytes = lane_bytes();
