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
#include "results/results_scan.h"

// The text of the number after a value line's "(", taken a piece at a time
// and kept in a room of constant size, however long it runs: atof on
// text() is atof on the whole text, bit for bit. A text of up to kWholeBytes
// is kept whole. A longer one in the decimal or hexadecimal form is kept as
// its first kSignificantDigits significant digits, one digit 1 behind them if
// any digit further on is not 0, and an exponent that puts the point where
// the whole text has it. A double's halfway points and its rounding boundary
// towards infinity have at most 767 significant decimal digits; the 768th
// covers one that starts a decade below the number. So the digits kept lie
// on the same side of each of them as the whole text, and round the same
// way. Past that, only the exponent's value counts, which saturates far
// beyond any double's. Of a long "inf" or "nan(...)" the first kWholeBytes
// are kept; only a NaN's payload could tell.
class NumberText {
 public:
  static constexpr std::size_t kWholeBytes = 1024;
  static constexpr std::size_t kSignificantDigits = 800;

  // Begins a new text.
  void start();
  // Takes the next bytes of the text, each one that is_number_character holds for.
  void take(const char* bytes, std::size_t count);
  // The text to hand to atof, NUL-terminated; valid until the next start or take.
  const char* text();

 private:
  enum class Stage : unsigned char {
    kSign,          // before a sign
    kFirst,         // before the first byte of the number
    kLeadingZero,   // after a first 0, which an x may follow
    kHexFirst,      // after 0x
    kInteger,       // in the digits before a point
    kFraction,      // after the point
    kExponentMark,  // after e (p for hexadecimal)
    kExponentSign,  // after the exponent's sign
    kExponent,      // in the exponent's digits
    kWord,          // inf or nan
    kEnded,         // past the number's last byte
  };

  std::size_t skip_digits(const char* bytes, std::size_t count);
  void take_byte(unsigned char byte);
  void take_digit(int digit, bool in_fraction);

  // The longest kept form: sign, "0x0.", the digits, the 1 behind them, the
  // exponent's mark, sign and 19 digits, and a NUL.
  static constexpr std::size_t kKeptBytes = 1 + 4 + kSignificantDigits + 1 + 2 + 19 + 1;
  // The exponent's digits saturate here: any double has gone to 0 or infinity
  // long before, and no file has digits enough to bring it back.
  static constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000'000;

  char whole_[kWholeBytes + 1];
  std::size_t whole_length_ = 0;
  bool longer_than_whole_ = false;

  Stage stage_ = Stage::kSign;
  bool negative_ = false;
  bool hexadecimal_ = false;
  bool has_digit_ = false;  // a digit of the number's base, after 0x for hexadecimal
  char digits_[kSignificantDigits];
  std::size_t digit_count_ = 0;  // significant digits kept
  bool dropped_nonzero_ = false;
  std::int64_t point_ = 0;  // digits (of the base) that the point stands after the first kept one
  bool exponent_negative_ = false;
  std::int64_t exponent_ = 0;
  char kept_[kKeptBytes];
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
