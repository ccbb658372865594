// The rules by which the bytes of the results file make lines, lines make
// records, and a record counts, each written once in its plain form, a byte
// at a time: the reference reader and the fuzz oracles call these, and the
// scan's fast forms (results/fast_record_rules.h) must equal them.
//
// Lines end at NUL, LF or CR (CR LF once); trailing bytes 1 to 32 are
// trimmed. A header line is zero or more groups of name characters (letters,
// digits, "#"), "=", digits and ";". The line after a header is its value
// line. A value line that holds both "#time=" and " by " is a timing record
// and does not count; any other counts the number after its first "(", read
// as atof reads it. Character classes are the C locale's on the unsigned
// byte: bytes 128 to 255 are in none.
#ifndef RIRAVUVAVU_RESULTS_RECORD_RULES_H_
#define RIRAVUVAVU_RESULTS_RECORD_RULES_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// ---- Byte order marks --------------------------------------------------------

// A UTF-8 byte order mark at the very start of the file is skipped. A UTF-16
// one tells that the file is not 8-bit text and will not read as records.
inline constexpr std::string_view kUtf8Mark = "\xef\xbb\xbf";
inline constexpr std::string_view kUtf16LittleMark = "\xff\xfe";
inline constexpr std::string_view kUtf16BigMark = "\xfe\xff";

// ---- Character classes ------------------------------------------------------

constexpr bool is_line_end(unsigned char byte) {
  return byte == 0 || byte == '\n' || byte == '\r';
}
// Bytes that trimming removes from the end of a line (0 never stands inside).
constexpr bool is_trimmed(unsigned char byte) {
  return byte <= ' ';
}
constexpr bool is_digit(unsigned char byte) {
  return byte >= '0' && byte <= '9';
}
constexpr bool is_letter(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}
// White space, which the number conversion skips before a number.
constexpr bool is_space(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}
constexpr bool is_name_character(unsigned char byte) {
  return is_digit(byte) || is_letter(byte) || byte == '#';
}

// The length of text[0, length) without its trailing trimmed bytes.
inline std::size_t trimmed_length(const char* text, std::size_t length) {
  while (length > 0 && is_trimmed(static_cast<unsigned char>(text[length - 1]))) --length;
  return length;
}

// ---- Header grammar -----------------------------------------------------------

// Where the grammar stands after some bytes of a line: at the start of a
// group (after a whole group, or at the line's start), in a name, in a
// number, among trailing bytes that trimming removes, or out.
enum class HeaderState : unsigned char { kGroupStart, kName, kNumber, kTrailing, kFailed };

// The grammar's step over one byte. Bytes that trimming removes may only
// follow whole groups.
constexpr HeaderState next_header_state(HeaderState state, unsigned char byte) {
  if (is_trimmed(byte)) {
    return state == HeaderState::kGroupStart || state == HeaderState::kTrailing
               ? HeaderState::kTrailing
               : HeaderState::kFailed;
  }
  switch (state) {
    case HeaderState::kGroupStart:
    case HeaderState::kName:
      return is_name_character(byte) ? HeaderState::kName
             : byte == '='           ? HeaderState::kNumber
                                     : HeaderState::kFailed;
    case HeaderState::kNumber:
      return byte == ';'      ? HeaderState::kGroupStart
             : is_digit(byte) ? HeaderState::kNumber
                              : HeaderState::kFailed;
    case HeaderState::kTrailing:
    case HeaderState::kFailed:
      break;
  }
  return HeaderState::kFailed;
}

// Follows the grammar over text[0, length), from `state`. The text need not
// be trimmed.
inline HeaderState follow_header(HeaderState state, const char* text, std::size_t length) {
  for (std::size_t at = 0; at < length && state != HeaderState::kFailed; ++at) {
    state = next_header_state(state, static_cast<unsigned char>(text[at]));
  }
  return state;
}

// Whether a line, trimmed or not, is a header line.
inline bool is_header_text(const char* text, std::size_t length) {
  const HeaderState state = follow_header(HeaderState::kGroupStart, text, length);
  return state == HeaderState::kGroupStart || state == HeaderState::kTrailing;
}

// ---- Records that count -------------------------------------------------------

inline constexpr std::string_view kTimeText = "#time=";
inline constexpr std::string_view kByText = " by ";

// Whether a trimmed value line is a timing record.
inline bool is_timing_record(std::string_view value_line) {
  return value_line.find(kTimeText) != std::string_view::npos &&
         value_line.find(kByText) != std::string_view::npos;
}

// The Mpts of a trimmed value line, a C string: the number after its first
// "(" as atof reads it, 0.0 without one.
inline double value_line_mpts(const char* value_line) {
  const char* parenthesis = std::strchr(value_line, '(');
  return parenthesis == nullptr ? 0.0 : std::atof(parenthesis + 1);
}

// ---- Progress -------------------------------------------------------------------

// A progress text is shown after every hundredth record.
inline constexpr std::uint32_t kProgressEvery = 100;

// The file position after a record as a percentage of the size taken at
// opening, worked out at extended precision and rounded to double once. A
// size of 0 (the file grew from empty during the reading) or a position that
// cannot be had shows 100.0 rather than inf or nan.
inline double progress_percent(std::int64_t position, std::int64_t size) {
  if (size <= 0 || position < 0) return 100.0;
  return static_cast<double>(100.0L * static_cast<long double>(position) /
                             static_cast<long double>(size));
}

#endif  // RIRAVUVAVU_RESULTS_RECORD_RULES_H_
