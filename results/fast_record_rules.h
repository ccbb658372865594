// The scan's fast forms of the record rules: each reads many bytes at once
// and must give what the plain form it names in results/record_rules.h
// gives, on any bytes; the rule_forms fuzz target holds each to it.
#ifndef RIRAVUVAVU_RESULTS_FAST_RECORD_RULES_H_
#define RIRAVUVAVU_RESULTS_FAST_RECORD_RULES_H_

#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/lanes.h"
#include "results/record_rules.h"

// What the fast forms may read from the start of a line, or of a number,
// whatever bytes stand there: a reader keeps that much room behind its text.
inline constexpr std::size_t kHeaderReadAhead = 32;  // is_header_line_quickly
inline constexpr std::size_t kNumberReadAhead = 24;  // read_mpts_number_ahead
inline constexpr std::size_t kTimingReadAhead = 25;  // is_usual_timing_record

// One byte in each of 32 lanes, for the comparisons of the fast forms, kept
// in memory where the compiler does not see it (fast_record_rules.cc), so
// that a comparison reads it as its operand: a constant that the compiler
// knows it builds again in a register, in three instructions, wherever the
// scan's loop has no register left to keep it in.
struct LaneBytes {
  unsigned char zeros[32];        // "0"
  unsigned char nines[32];        // 9
  unsigned char parentheses[32];  // "("
  unsigned char hashes[32];       // "#"
  unsigned char name_bits[32];    // kNameBytes
  unsigned char nibbles[32];      // 0x0f
  unsigned char spaces[32];       // " "
  unsigned char bs[32];           // "b"
  unsigned char ys[32];           // "y"
};
extern const LaneBytes kLaneBytes;

// The first sizeof(Vector) lanes of `bytes` (one of kLaneBytes') in *lanes.
template <typename Vector>
[[gnu::always_inline]] inline void load_lanes(const unsigned char (&bytes)[32], Vector* lanes) {
  static_assert(sizeof(Vector) <= sizeof bytes, "a vector of at most 32 lanes");
  std::memcpy(lanes, bytes, sizeof(Vector));
}

// ---- Header lines ---------------------------------------------------------------

// is_header_text on a trimmed line of 1 to 32 bytes that ends in ";", all
// bytes at once, for vectors of 16 or 32 bytes (the caller compiles the wide
// form for the wide instructions). The separators "=" and ";" must
// alternate, starting with "=", and so bound the numbers: subtracting the "="
// bits from the ";" bits sets exactly the bits of the numbers when they
// alternate, and a misplaced separator or any other byte then shows as a bit
// out of its class. The 32 bytes from `line` may be read.
// The classes of the bytes of a header for the wide form, as bits of one
// byte: a byte is in a class when the lookups by its low and by its high four
// bits both have the bit. The letters are two classes, for "A" to "O" and "P"
// to "Z" (with their small forms) end at different low halves.
inline constexpr unsigned char kNumberByte = 0x80;   // "=" or a digit
inline constexpr unsigned char kOpeningByte = 0x40;  // "="
inline constexpr unsigned char kClosingByte = 0x20;  // ";"
inline constexpr unsigned char kNameBytes = 0x0f;    // ";", a digit, a letter or "#"
inline constexpr unsigned char kDigitOrClosing = 0x08;
inline constexpr unsigned char kHash = 0x04;
inline constexpr unsigned char kLetterToO = 0x02;
inline constexpr unsigned char kLetterFromP = 0x01;

// The lookups by the low and by the high four bits, the same in both 16-byte
// halves, as vpshufb looks up each half in its own.
constexpr std::array<unsigned char, 32> both_halves(const std::array<unsigned char, 16>& half) {
  std::array<unsigned char, 32> table{};
  for (std::size_t lane = 0; lane < table.size(); ++lane) table[lane] = half[lane % half.size()];
  return table;
}
inline constexpr unsigned char kDigitByLow =
    kNumberByte | kDigitOrClosing | kLetterToO | kLetterFromP;
inline constexpr std::array<unsigned char, 32> kHeaderClassesByLow =
    both_halves({kNumberByte | kDigitOrClosing | kLetterFromP,  // "0", "P", "p"
                 kDigitByLow, kDigitByLow, kDigitByLow | kHash, kDigitByLow, kDigitByLow,
                 kDigitByLow, kDigitByLow, kDigitByLow, kDigitByLow,
                 kLetterToO | kLetterFromP,                    // "Z", "z"
                 kClosingByte | kDigitOrClosing | kLetterToO,  // ";", "K", "k"
                 kLetterToO,
                 kNumberByte | kOpeningByte | kLetterToO,  // "=", "M", "m"
                 kLetterToO, kLetterToO});
// "#" in 0x2_, digits, "=" and ";" in 0x3_, letters in 0x4_ to 0x7_; nothing
// from 0x80 on.
inline constexpr std::array<unsigned char, 32> kHeaderClassesByHigh =
    both_halves({0, 0, kHash, kNumberByte | kOpeningByte | kClosingByte | kDigitOrClosing,
                 kLetterToO, kLetterFromP, kLetterToO, kLetterFromP});

template <typename Vector>
[[gnu::always_inline]] inline bool is_short_header(const char* line, std::size_t length) {
  if constexpr (sizeof(Vector) == sizeof(WideByteVector)) {
    // All 32 bytes classified by two lookups; a class's bit is moved to the
    // top of each byte, where the lane bits are taken from, by doubling.
    // The top bit of each byte, as the sign of a signed byte.
    using SignedBytes = signed char __attribute__((vector_size(32)));
    WideByteVector bytes, nibbles, by_low, by_high, classes;
    std::memcpy(&bytes, line, sizeof bytes);
    load_lanes(kLaneBytes.nibbles, &nibbles);
    std::memcpy(&by_low, kHeaderClassesByLow.data(), sizeof by_low);
    std::memcpy(&by_high, kHeaderClassesByHigh.data(), sizeof by_high);
    platform_lookup_nibbles(bytes, nibbles, by_low, by_high, &classes);
    const WideByteVector twice = classes + classes;
    const WideByteVector four_times = twice + twice;
    // ";" bits less "=" bits: the bits of the numbers, as below.
    const std::uint32_t in_number =
        platform_lane_bits(reinterpret_cast<SignedBytes>(four_times) < 0) -
        platform_lane_bits(reinterpret_cast<SignedBytes>(twice) < 0);
    const std::uint32_t number_bytes =
        platform_lane_bits(reinterpret_cast<SignedBytes>(classes) < 0);
    WideByteVector name_bits;
    load_lanes(kLaneBytes.name_bits, &name_bits);
    const std::uint32_t other_than_name = platform_lane_bits((classes & name_bits) == 0);
    const std::uint32_t misplaced = (in_number & ~number_bytes) | (~in_number & other_than_name);
    return platform_low_bits(misplaced, static_cast<std::uint32_t>(length)) == 0;
  }
  std::uint32_t opening = 0;       // "="
  std::uint32_t closing = 0;       // ";"
  std::uint32_t number_bytes = 0;  // "=" and digits
  std::uint32_t name_bytes = 0;    // ";" and name characters
  for (std::size_t part = 0; part * sizeof(Vector) < length; ++part) {
    Vector bytes;
    std::memcpy(&bytes, line + part * sizeof(Vector), sizeof bytes);
    const auto digits = static_cast<Vector>(bytes - '0') <= 9;
    const auto letters = static_cast<Vector>((bytes | 0x20) - 'a') <= 'z' - 'a';
    const auto equals = bytes == '=';
    const auto semicolon = bytes == ';';
    const int shift = static_cast<int>(part * sizeof(Vector));
    opening |= platform_lane_bits(equals) << shift;
    closing |= platform_lane_bits(semicolon) << shift;
    number_bytes |= platform_lane_bits(equals | digits) << shift;
    name_bytes |= platform_lane_bits(semicolon | digits | letters | (bytes == '#')) << shift;
  }
  const std::uint32_t in_number = closing - opening;
  const std::uint32_t misplaced = (in_number & ~number_bytes) | (~in_number & ~name_bytes);
  const std::uint32_t line_bits = length == 32 ? ~0u : (1u << length) - 1;
  return (misplaced & line_bits) == 0;
}

// follow_header, for a long text. From the start of a group, the whole
// groups up to the last ";" of the next 32 bytes are checked at once with
// is_short_header: from a group's start, text up to a ";" is whole groups or
// no header. A name or number too long for that is passed over 16 bytes at
// a time.
inline HeaderState follow_long_header(HeaderState state, const char* text, std::size_t length) {
  constexpr std::size_t kWindow = 32;
  constexpr std::uint32_t kAllLanes = (std::uint32_t{1} << sizeof(ByteVector)) - 1;
  std::size_t at = 0;
  while (at < length && state != HeaderState::kFailed) {
    if (state == HeaderState::kGroupStart && at + kWindow <= length) {
      std::uint32_t semicolons = 0;
      for (std::size_t part = 0; part < kWindow / sizeof(ByteVector); ++part) {
        ByteVector bytes;
        std::memcpy(&bytes, text + at + part * sizeof(ByteVector), sizeof bytes);
        semicolons |= platform_lane_bits(bytes == ';') << (part * sizeof(ByteVector));
      }
      if (semicolons != 0) {
        const std::size_t groups = kWindow - static_cast<std::size_t>(std::countl_zero(semicolons));
        if (!is_short_header<ByteVector>(text + at, groups)) return HeaderState::kFailed;
        at += groups;
        continue;
      }
    }
    if (state == HeaderState::kName || state == HeaderState::kNumber) {
      while (at + sizeof(ByteVector) <= length) {
        ByteVector bytes;
        std::memcpy(&bytes, text + at, sizeof bytes);
        const auto digits = static_cast<ByteVector>(bytes - '0') <= 9;
        const auto letters = static_cast<ByteVector>((bytes | 0x20) - 'a') <= 'z' - 'a';
        const std::uint32_t same = platform_lane_bits(
            state == HeaderState::kNumber ? digits : digits | letters | (bytes == '#'));
        if (same != kAllLanes) {
          at += static_cast<std::size_t>(std::countr_one(same));
          break;
        }
        at += sizeof(ByteVector);
      }
      if (at == length) break;
    }
    state = next_header_state(state, static_cast<unsigned char>(text[at++]));
  }
  return state;
}

// is_header_text, for a whole line that may be read kHeaderReadAhead bytes
// from its start.
template <typename Vector>
[[gnu::always_inline]] inline bool is_header_line_quickly(const char* line, std::size_t length) {
  // Every group ends in ";". A line that ends in one has nothing to trim.
  if (length == 0 || line[length - 1] != ';') {
    length = trimmed_length(line, length);
    if (length == 0) return true;
    if (line[length - 1] != ';') return false;
  }
  return length <= 32 ? is_short_header<Vector>(line, length) : is_header_text(line, length);
}

// ---- Value lines ----------------------------------------------------------------

// text.find(wanted), for `wanted` of three bytes or more. The places where
// its first three bytes stand are found 16 at a time, for any one byte may
// be common in a line.
inline std::size_t find_text(std::string_view text, std::string_view wanted) {
  const std::size_t size = text.size();
  if (size < wanted.size()) return std::string_view::npos;
  const std::size_t last = size - wanted.size();
  const char* const bytes = text.data();
  std::size_t at = 0;
  for (; at + sizeof(ByteVector) + 2 <= size; at += sizeof(ByteVector)) {
    ByteVector first, second, third;
    std::memcpy(&first, bytes + at, sizeof first);
    std::memcpy(&second, bytes + at + 1, sizeof second);
    std::memcpy(&third, bytes + at + 2, sizeof third);
    std::uint32_t candidates =
        platform_lane_bits((first == static_cast<unsigned char>(wanted[0])) &
                           (second == static_cast<unsigned char>(wanted[1])) &
                           (third == static_cast<unsigned char>(wanted[2])));
    for (; candidates != 0; candidates &= candidates - 1) {
      const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(candidates));
      if (place <= last && std::memcmp(bytes + place, wanted.data(), wanted.size()) == 0) {
        return place;
      }
    }
  }
  const std::size_t rest = text.substr(at).find(wanted);
  return rest == std::string_view::npos ? rest : at + rest;
}

// is_timing_record for the usual form of a timing record only: "#time=" at
// `hash`, and " by " starting within the 16 bytes behind it, with a byte
// that trimming keeps after it, all in line[0, length). True says that the
// trimmed line is a timing record; false says nothing, and the line takes
// the long way. The kTimingReadAhead bytes from `hash` may be read.
inline bool is_usual_timing_record(const char* line, std::size_t length, std::size_t hash) {
  if (std::memcmp(line + hash, kTimeText.data(), kTimeText.size()) != 0) return false;
  const char* const after = line + hash + kTimeText.size();
  ByteVector at[4], spaces, bs, ys;
  for (std::size_t shift = 0; shift < 4; ++shift)
    std::memcpy(&at[shift], after + shift, sizeof at[0]);
  load_lanes(kLaneBytes.spaces, &spaces);
  load_lanes(kLaneBytes.bs, &bs);
  load_lanes(kLaneBytes.ys, &ys);
  const std::uint32_t candidates =
      platform_lane_bits((at[0] == spaces) & (at[1] == bs) & (at[2] == ys) & (at[3] == spaces));
  if (candidates == 0) return false;
  const std::size_t by_end = hash + kTimeText.size() +
                             static_cast<std::size_t>(std::countr_zero(candidates)) +
                             kByText.size();
  return by_end < length && !is_trimmed(static_cast<unsigned char>(line[by_end]));
}

// The number that atof reads from a text, in a form that is cheap to keep: a
// plain decimal of up to 19 digits whose digits fit a double exactly is held
// as those digits and the count of them after the point, and one correctly
// rounded division by an exact power of ten (Clinger's fast path) gives the
// double that a correctly rounding atof returns. Everything else (exponents,
// hexadecimal, inf and nan, long digit strings, no number) is atof's own
// reading, held as a double, for C libraries differ on such forms. The
// shortcut needs double arithmetic without excess precision.
// mpts_value(read_mpts_number(text)) is atof(text), bit for bit.
struct MptsNumber {
  bool plain;
  bool negative;
  std::uint8_t fraction_digits;
  std::uint64_t digits;
  double value;  // when not plain
};

inline constexpr MptsNumber kNoMpts{true, false, 0, 0, 0.0};

inline double mpts_value(const MptsNumber& number) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!number.plain) return number.value;
  // The digits of a plain number fit 53 bits: a signed conversion is exact
  // and cheaper than an unsigned one.
  const double value = static_cast<double>(static_cast<std::int64_t>(number.digits)) /
                       kPowersOfTen[number.fraction_digits];
  return number.negative ? -value : value;
}

// A record's Mpts in the four bytes that the measurement keeps of it: a
// plain decimal of up to 26 bits of digits and 15 digits after the point,
// the usual case, as its sign, that count and its digits; a timing record as
// a mark; any other number as its place in a list of doubles kept beside,
// in file order.
using MptsCode = std::uint32_t;
inline constexpr MptsCode kTimedCode = 0xffffffffu;
inline constexpr MptsCode kElsewhereCode = 0x80000000u;  // low bits: the place in the list
inline constexpr MptsCode kNegativeCode = 0x40000000u;
inline constexpr int kCodeFractionShift = 26;
inline constexpr MptsCode kCodeDigitsMask = (MptsCode{1} << kCodeFractionShift) - 1;

// The code of a number that has a plain one, in *code; false for any other.
inline bool plain_mpts_code(const MptsNumber& number, MptsCode* code) {
  if (!number.plain || number.digits > kCodeDigitsMask || number.fraction_digits >= 16) {
    return false;
  }
  *code = (number.negative ? kNegativeCode : 0) |
          MptsCode{number.fraction_digits} << kCodeFractionShift |
          static_cast<MptsCode>(number.digits);
  return true;
}

// The divisors of plain codes, by the sign and the count of digits after
// the point, which stand side by side in the code (plain_code_value).
inline constexpr double kSignedPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,   1e5,   1e6,   1e7,   1e8,   1e9,  1e10,
    1e11, 1e12, 1e13, 1e14, 1e15,  -1e0,  -1e1,  -1e2,  -1e3,  -1e4, -1e5,
    -1e6, -1e7, -1e8, -1e9, -1e10, -1e11, -1e12, -1e13, -1e14, -1e15};
static_assert(kNegativeCode >> kCodeFractionShift == 16, "the sign stands above the count");

// mpts_value of the number that a plain code stands for: a division rounds
// the same either side of 0, so that a divisor with the number's sign gives
// the negated quotient, without a branch on the sign.
inline double plain_code_value(MptsCode code) {
  return static_cast<double>(static_cast<std::int32_t>(code & kCodeDigitsMask)) /
         kSignedPowersOfTen[code >> kCodeFractionShift & 31];
}

// Bytes that atof may read of a number, once past the white space before it:
// all that stand in its decimal, hexadecimal, infinity and nan forms. The
// first byte of any other kind ends the number, whatever follows.
constexpr bool is_number_character(unsigned char byte) {
  return is_digit(byte) || is_letter(byte) || byte == '.' || byte == '+' || byte == '-' ||
         byte == '_' || byte == '(' || byte == ')';
}

// atof's number from a NUL-terminated text, as an MptsNumber.
inline MptsNumber read_mpts_number(const char* text) {
  if constexpr (FLT_EVAL_METHOD == 0) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(text);
    while (is_space(*cursor)) ++cursor;
    MptsNumber number{true, *cursor == '-', 0, 0, 0.0};
    if (*cursor == '-' || *cursor == '+') ++cursor;
    int digit_count = 0;
    for (; is_digit(*cursor) && digit_count < 19; ++cursor, ++digit_count) {
      number.digits = number.digits * 10 + (*cursor - '0');
    }
    if (*cursor == '.') {
      ++cursor;
      for (; is_digit(*cursor) && digit_count < 19; ++cursor, ++digit_count) {
        number.digits = number.digits * 10 + (*cursor - '0');
        ++number.fraction_digits;
      }
    }
    constexpr std::uint64_t kExactDigits = std::uint64_t{1} << 53;
    if (digit_count > 0 && !is_digit(*cursor) && !is_letter(*cursor) && *cursor != '.' &&
        number.digits <= kExactDigits) {
      return number;
    }
  }
  return MptsNumber{false, false, 0, 0, std::atof(text)};
}

// The value of the first `count` (1 to 8) bytes of `run`, decimal digits, on
// a little-endian processor: their values are moved to the top of the word,
// behind zeros, and pairs, quads and halves combined with three
// multiplications.
inline std::uint64_t value_of_digit_run(std::uint64_t run, int count) {
  // A borrow from a byte behind the digits runs on away from them.
  std::uint64_t chunk = (run - 0x3030303030303030u) << (8 * (8 - count));
  chunk = chunk * 10 + (chunk >> 8);
  constexpr std::uint64_t kPairs = 0x000000ff000000ffu;
  constexpr std::uint64_t kHigh = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kLow = 1 + (std::uint64_t{10000} << 32);
  return ((chunk & kPairs) * kHigh + ((chunk >> 16) & kPairs) * kLow) >> 32;
}

// The value of `count` (1 to 8) decimal digits, as the loop of the big-endian
// form reads it; read eight bytes at a time where the byte order allows. The
// eight bytes from `text` may be read.
inline std::uint64_t value_of_digits(const char* text, int count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t run;
    std::memcpy(&run, text, sizeof run);
    return value_of_digit_run(run, count);
  } else {
    std::uint64_t value = 0;
    for (int at = 0; at < count; ++at) value = value * 10 + static_cast<unsigned>(text[at] - '0');
    return value;
  }
}

// The runs of digits at the start of a text, from its first 16 bytes at
// once: the digits before a point (all of them if there is no point), those
// right after it, and where the byte after them stands. The 16 bytes from
// `text`, and the one after them, may be read.
struct DigitRuns {
  int whole;
  int fraction;
  int end;
};
// digit_runs, with those 16 bytes less "0" at hand.
inline DigitRuns digit_runs(const char* text, const ByteVector& less_zero) {
  ByteVector nines;
  load_lanes(kLaneBytes.nines, &nines);
  const std::uint32_t digits = platform_lane_bits(less_zero <= nines);
  const int whole = std::countr_zero(~digits);
  if (text[whole] != '.') return DigitRuns{whole, 0, whole};
  const int fraction = std::countr_zero(~(digits >> (whole + 1)));
  return DigitRuns{whole, fraction, whole + 1 + fraction};
}
inline DigitRuns digit_runs(const char* text) {
  ByteVector bytes, zeros;
  std::memcpy(&bytes, text, sizeof bytes);
  load_lanes(kLaneBytes.zeros, &zeros);
  return digit_runs(text, bytes - zeros);
}

// read_mpts_number, for a NUL-terminated text that may be read kNumberReadAhead bytes
// ahead, with the usual form first: digits, perhaps a point and more digits,
// and the byte after them, all within 16 bytes, found with one comparison of
// all 16. The digits are read without a loop whose end would depend on
// their count.
inline MptsNumber read_mpts_number_ahead(const char* text) {
  if constexpr (FLT_EVAL_METHOD == 0) {
    const auto [whole, fraction, end] = digit_runs(text);
    if (whole > 0 && end < 16) {
      const auto after = static_cast<unsigned char>(text[end]);
      if (!is_letter(after) && after != '.') {
        // At most 15 digits: exact in a double.
        std::uint64_t value;
        if (whole <= 8 && fraction <= 8) {
          static constexpr std::uint64_t kScales[] = {1,      10,      100,      1000,     10000,
                                                      100000, 1000000, 10000000, 100000000};
          value = value_of_digits(text, whole) * kScales[fraction] +
                  (fraction > 0 ? value_of_digits(text + whole + 1, fraction) : 0);
        } else {
          value = 0;
          for (int at = 0; at < end; ++at) {
            if (at != whole) value = value * 10 + static_cast<unsigned>(text[at] - '0');
          }
        }
        return MptsNumber{true, false, static_cast<std::uint8_t>(fraction), value, 0.0};
      }
    }
  }
  return read_mpts_number(text);
}

// The bytes after digits, or digits and a point, that make atof read more:
// a letter (an exponent, hexadecimal, infinity, nan) or another point.
constexpr std::array<bool, 256> goes_on_number() {
  std::array<bool, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = is_letter(static_cast<unsigned char>(byte)) || byte == '.';
  }
  return table;
}
inline constexpr std::array<bool, 256> kGoesOnNumber = goes_on_number();

// The picks of platform_digits_value for a short number of `whole` digits
// before its point and `count` digits in all (1 to 8 each), at
// (whole - 1) * 8 + count - 1: the digits in the last `count` of eight
// lanes, those behind the point taken one byte further on.
constexpr std::array<std::array<unsigned char, 16>, 64> digit_orders() {
  std::array<std::array<unsigned char, 16>, 64> table{};
  for (int whole = 1; whole <= 8; ++whole) {
    for (int count = 1; count <= 8; ++count) {
      std::array<unsigned char, 16>& order = table[(whole - 1) * 8 + count - 1];
      for (unsigned char& pick : order) pick = 0x80;
      for (int digit = 0; digit < count; ++digit) {
        order[8 - count + digit] = static_cast<unsigned char>(digit < whole ? digit : digit + 1);
      }
    }
  }
  return table;
}
inline constexpr std::array<std::array<unsigned char, 16>, 64> kDigitOrders = digit_orders();

// plain_mpts_code(read_mpts_number(text), code), for the usual short form
// only: up to eight digits in all, perhaps with a point among or behind
// them, of a NUL-terminated text that may be read kNumberReadAhead bytes
// ahead. False, *code untouched, for any other text, which then takes the
// long way. The point is taken out by reading the digits behind it one
// byte further on, so that all the digits are read as one run: with wide
// vectors (the caller compiles that form for them) by one shuffle of the
// digits already in a vector.
template <typename Vector>
[[gnu::always_inline]] inline bool read_mpts_code_ahead(const char* text, MptsCode* code) {
  if constexpr (FLT_EVAL_METHOD == 0 && std::endian::native == std::endian::little) {
    ByteVector bytes, zeros;
    std::memcpy(&bytes, text, sizeof bytes);
    load_lanes(kLaneBytes.zeros, &zeros);
    const ByteVector less_zero = bytes - zeros;
    const auto [whole, fraction, end] = digit_runs(text, less_zero);
    const int count = whole + fraction;
    if (whole == 0 || count > 8) return false;
    if (kGoesOnNumber[static_cast<unsigned char>(text[end])]) return false;
    std::uint64_t value;
    if constexpr (sizeof(Vector) == sizeof(WideByteVector)) {
      ByteVector order;
      std::memcpy(&order, kDigitOrders[(whole - 1) * 8 + count - 1].data(), sizeof order);
      value = platform_digits_value(less_zero, order);
    } else {
      std::uint64_t before_point, behind_point;
      std::memcpy(&before_point, text, sizeof before_point);
      std::memcpy(&behind_point, text + 1, sizeof behind_point);
      const std::uint64_t whole_bytes = ~std::uint64_t{0} >> (64 - 8 * whole);
      const std::uint64_t run = (before_point & whole_bytes) | (behind_point & ~whole_bytes);
      value = value_of_digit_run(run, count);
    }
    if (value > kCodeDigitsMask) return false;
    *code = static_cast<MptsCode>(fraction) << kCodeFractionShift | static_cast<MptsCode>(value);
    return true;
  }
  return false;
}

#endif  // RIRAVUVAVU_RESULTS_FAST_RECORD_RULES_H_
