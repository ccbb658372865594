// The text of a number, kept in constant room however long it runs: a value
// line's number after its "(" may be longer than any buffer.
#ifndef RIRAVUVAVU_RESULTS_NUMBER_TEXT_H_
#define RIRAVUVAVU_RESULTS_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>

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

#endif  // RIRAVUVAVU_RESULTS_NUMBER_TEXT_H_
