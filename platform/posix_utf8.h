// UTF-8 as the terminal speaks it, decoded a byte at a time: the text that the
// console writes, the keys read as UTF-16 units and the single keys all go
// through this one decoder. Beside it the one encoder, and the one place where
// UTF-16 surrogate pairs are joined and split.
#ifndef RIRAVUVAVU_PLATFORM_POSIX_UTF8_H_
#define RIRAVUVAVU_PLATFORM_POSIX_UTF8_H_

#include <cstddef>
#include <string>

// The length of the sequence that `lead` starts, or 0 for a byte that starts
// none (a continuation byte, or C0, C1, F5 to FF, which no sequence uses).
constexpr std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2 || lead > 0xF4) return 0;
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

constexpr bool is_utf8_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// What one byte made of the sequence so far.
enum class Utf8Step {
  kPending,  // more bytes to come
  kWhole,    // a character: code_point
  kStray,    // the byte starts no sequence; nothing was pending
  kBroken,   // the byte cut short the sequence before it, which is dropped;
             // the byte itself is not taken
};

class Utf8Decoder {
 public:
  Utf8Step take(unsigned char byte) {
    if (missing_ > 0) {
      if (!is_utf8_continuation(byte)) {
        missing_ = 0;
        return Utf8Step::kBroken;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--missing_ > 0) return Utf8Step::kPending;
      // F4 90 and above lie beyond the last character.
      if (code_point_ > 0x10FFFF) code_point_ = 0xFFFD;
      return Utf8Step::kWhole;
    }
    const std::size_t length = utf8_sequence_length(byte);
    if (length == 0) return Utf8Step::kStray;
    missing_ = static_cast<int>(length) - 1;
    code_point_ = length == 1 ? byte : byte & (0x3F >> missing_);
    return missing_ == 0 ? Utf8Step::kWhole : Utf8Step::kPending;
  }
  char32_t code_point() const { return code_point_; }
  void reset() { missing_ = 0; }

 private:
  char32_t code_point_ = 0;
  int missing_ = 0;
};

inline void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

constexpr bool is_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

// The code point of UTF-16 units[*at], taking a whole surrogate pair and
// moving *at past it; a lone surrogate is U+FFFD.
inline char32_t utf16_next(const char16_t* units, std::size_t length, std::size_t* at) {
  const char32_t unit = units[(*at)++];
  if (!is_surrogate(unit)) return unit;
  if (unit <= 0xDBFF && *at < length && units[*at] >= 0xDC00 && units[*at] <= 0xDFFF) {
    return 0x10000 + ((unit - 0xD800) << 10) + (units[(*at)++] - 0xDC00);
  }
  return 0xFFFD;
}

// The UTF-16 units of a code point: one, or a surrogate pair. Returns how many.
inline std::size_t utf16_units(char32_t code_point, char16_t units[2]) {
  if (code_point < 0x10000) {
    units[0] = static_cast<char16_t>(code_point);
    return 1;
  }
  const char32_t offset = code_point - 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (offset >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
  return 2;
}

#endif  // RIRAVUVAVU_PLATFORM_POSIX_UTF8_H_
