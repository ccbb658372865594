// A value line read a piece at a time, for a line longer than the scan's
// buffer: whether it is a timing record and what its Mpts are, by the same
// rules as for a whole line, keeping of the line no more than a bounded form
// of its number and the few bytes that a search must see across the pieces'
// edges: memory of constant size, however long the line.
#ifndef RIRAVUVAVU_RESULTS_VALUE_LINE_PIECES_H_
#define RIRAVUVAVU_RESULTS_VALUE_LINE_PIECES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "results/fast_record_rules.h"
#include "results/number_text.h"

// What a value line holds for the measurement.
struct ScannedRecord {
  MptsNumber mpts;  // kNoMpts for a timing record
  bool timed;
};

class ValueLinePieces {
 public:
  // Begins a new line.
  void start();
  // Takes the next bytes of the line, which hold no line end.
  void take(const char* piece, std::size_t length);
  // What the line holds, once its last piece is taken.
  ScannedRecord finish();

 private:
  // Where the reading of the number after the first "(" stands.
  enum class NumberPhase : unsigned char { kNoParenthesis, kSpace, kText, kDone };

  void find_texts(const char* piece, std::size_t length);
  void read_number(const char* piece, std::size_t length);

  // One byte less than the longest text searched for.
  static constexpr std::size_t kSeamBytes = std::max(kTimeText.size(), kByText.size()) - 1;

  std::uint64_t taken_ = 0;  // bytes of the line so far
  // The line's last bytes so far, for texts that stand across two pieces.
  char seam_[kSeamBytes] = {};
  std::size_t seam_length_ = 0;

  bool has_time_text_ = false;
  bool has_by_text_ = false;
  std::uint64_t by_text_end_ = 0;  // after the first " by "
  std::uint64_t solid_end_ = 0;    // after the last byte that trimming keeps

  NumberPhase number_phase_ = NumberPhase::kNoParenthesis;
  NumberText number_;
};

#endif  // RIRAVUVAVU_RESULTS_VALUE_LINE_PIECES_H_
