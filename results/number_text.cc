#include "results/number_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "results/record_rules.h"

namespace {

// The value of a digit of the base, or -1 for a byte that is none.
int digit_value(unsigned char byte, bool hexadecimal) {
  if (is_digit(byte)) return byte - '0';
  if (!hexadecimal) return -1;
  const unsigned char lower = byte | 0x20;
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

}  // namespace

void NumberText::start() {
  whole_length_ = 0;
  longer_than_whole_ = false;
  stage_ = Stage::kSign;
  negative_ = false;
  hexadecimal_ = false;
  has_digit_ = false;
  digit_count_ = 0;
  dropped_nonzero_ = false;
  point_ = 0;
  exponent_negative_ = false;
  exponent_ = 0;
}

void NumberText::take(const char* bytes, std::size_t count) {
  const std::size_t whole = std::min(count, kWholeBytes - whole_length_);
  std::memcpy(whole_ + whole_length_, bytes, whole);
  whole_length_ += whole;
  if (whole < count) longer_than_whole_ = true;
  std::size_t at = 0;
  while (at < count && stage_ != Stage::kEnded && stage_ != Stage::kWord) {
    at += skip_digits(bytes + at, count - at);
    if (at < count) take_byte(static_cast<unsigned char>(bytes[at++]));
  }
}

// The bulk of a long number, at a glance a byte: a run of digits past those
// kept, or of zeros before the first digit kept. Returns the bytes skipped.
std::size_t NumberText::skip_digits(const char* bytes, std::size_t count) {
  const bool in_fraction = stage_ == Stage::kFraction;
  if (!in_fraction && stage_ != Stage::kInteger) return 0;
  std::size_t at = 0;
  if (digit_count_ == 0) {
    while (at < count && bytes[at] == '0') ++at;
    if (at > 0) has_digit_ = true;
    if (in_fraction) point_ -= static_cast<std::int64_t>(at);
  } else if (digit_count_ == kSignificantDigits) {
    bool nonzero = false;
    while (at < count && digit_value(static_cast<unsigned char>(bytes[at]), hexadecimal_) >= 0) {
      nonzero |= bytes[at] != '0';
      ++at;
    }
    if (at > 0) has_digit_ = true;
    dropped_nonzero_ |= nonzero;
    if (!in_fraction) point_ += static_cast<std::int64_t>(at);
  }
  return at;
}

// One byte of the number, as strtod's grammar reads it: a sign, then the
// decimal form (digits with a point among them, then "e", a sign and digits),
// the hexadecimal one ("0x", hexadecimal digits with a point, then "p", a
// sign and decimal digits), or a word. An exponent without digits is no
// exponent.
void NumberText::take_byte(unsigned char byte) {
  const int digit = digit_value(byte, hexadecimal_);
  const bool exponent_mark = (byte | 0x20) == (hexadecimal_ ? 'p' : 'e');
  switch (stage_) {
    case Stage::kSign:
      if (byte == '+' || byte == '-') {
        negative_ = byte == '-';
        stage_ = Stage::kFirst;
        return;
      }
      [[fallthrough]];
    case Stage::kFirst:
      if (byte == '0') {
        has_digit_ = true;
        stage_ = Stage::kLeadingZero;
      } else if (digit >= 0 || byte == '.') {
        stage_ = Stage::kInteger;
        take_byte(byte);
      } else {
        stage_ = is_letter(byte) ? Stage::kWord : Stage::kEnded;
      }
      return;
    case Stage::kLeadingZero:
      if ((byte | 0x20) == 'x') {
        hexadecimal_ = true;
        has_digit_ = false;  // the 0 stands as the number if no digit follows
        stage_ = Stage::kHexFirst;
        return;
      }
      stage_ = Stage::kInteger;
      take_byte(byte);
      return;
    case Stage::kHexFirst:
      if (digit < 0 && byte != '.') {
        stage_ = Stage::kEnded;
        return;
      }
      stage_ = Stage::kInteger;
      take_byte(byte);
      return;
    case Stage::kInteger:
    case Stage::kFraction:
      if (digit >= 0) {
        take_digit(digit, stage_ == Stage::kFraction);
      } else if (byte == '.' && stage_ == Stage::kInteger) {
        stage_ = Stage::kFraction;
      } else {
        stage_ = exponent_mark && has_digit_ ? Stage::kExponentMark : Stage::kEnded;
      }
      return;
    case Stage::kExponentMark:
      if (byte == '+' || byte == '-') {
        // Its sign counts only once a digit follows; until then exponent_ is 0.
        exponent_negative_ = byte == '-';
        stage_ = Stage::kExponentSign;
        return;
      }
      [[fallthrough]];
    case Stage::kExponentSign:
    case Stage::kExponent:
      if (!is_digit(byte)) {
        stage_ = Stage::kEnded;
        return;
      }
      stage_ = Stage::kExponent;
      exponent_ = exponent_ >= kExponentLimit / 10 ? kExponentLimit : exponent_ * 10 + (byte - '0');
      return;
    case Stage::kWord:
    case Stage::kEnded:
      return;
  }
}

// Leading zeros only move the point; digits past those kept count only as
// zero or not.
void NumberText::take_digit(int digit, bool in_fraction) {
  has_digit_ = true;
  if (digit_count_ == 0 && digit == 0) {
    if (in_fraction) --point_;
    return;
  }
  if (!in_fraction) ++point_;
  if (digit_count_ < kSignificantDigits) {
    digits_[digit_count_++] = "0123456789abcdef"[digit];
  } else if (digit != 0) {
    dropped_nonzero_ = true;
  }
}

const char* NumberText::text() {
  if (!longer_than_whole_ || stage_ == Stage::kWord) {
    whole_[whole_length_] = '\0';
    return whole_;
  }
  // A text without a digit is no number: 0.0, whatever its sign ("0x" is the
  // number 0). One whose digits are all 0 is a zero of its sign.
  char* end = kept_;
  if (!has_digit_ && !hexadecimal_) {
    *end = '\0';
    return kept_;
  }
  if (negative_) *end++ = '-';
  if (!has_digit_ || digit_count_ == 0) {
    *end++ = '0';
    *end = '\0';
    return kept_;
  }
  if (hexadecimal_) end = std::copy_n("0x", 2, end);
  end = std::copy_n("0.", 2, end);
  end = std::copy(digits_, digits_ + digit_count_, end);
  if (dropped_nonzero_) *end++ = '1';
  // 0.DDD with the point moved: by digits of ten, or by bits, four a digit.
  const std::int64_t exponent =
      (hexadecimal_ ? 4 * point_ : point_) + (exponent_negative_ ? -exponent_ : exponent_);
  *end++ = hexadecimal_ ? 'p' : 'e';
  end = std::to_chars(end, kept_ + kKeptBytes - 1, exponent).ptr;
  *end = '\0';
  return kept_;
}
