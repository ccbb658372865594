/*
 * Checks one UTF-8 character at a time and decodes text to UTF-16 with that check. utf16_of_utf8
 * decodes only the sequences that utf8_character_length accepted, and turns each rejected byte
 * into U+FFFD.
 */
#include "tools/plot/utf8_text.h"

std::size_t utf8_character_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xbf;
  // 0xc0, 0xc1 and 0xf5 and above match no branch, since they start only overlong forms or values
  // past U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // Narrowing the second byte's range excludes overlong forms after 0xe0 and 0xf0, surrogates
    // after 0xed, and values past U+10FFFF after 0xf4.
    if (lead == 0xe0) second_low = 0xa0;
    if (lead == 0xed) second_high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) second_low = 0x90;
    if (lead == 0xf4) second_high = 0x8f;
  }
  if (length == 0 || text.size() < length) return 0;
  if (byte(1) < second_low || byte(1) > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

std::u16string utf16_of_utf8(std::string_view text) {
  constexpr char16_t kReplacement = u'\xfffd';
  std::u16string out;
  while (!text.empty()) {
    const std::size_t length = utf8_character_length(text);
    if (length == 0) {
      out += kReplacement;
      // Only one byte is skipped, so the next byte is checked on its own: "\xe2\x82" gives two
      // U+FFFD.
      text.remove_prefix(1);
      continue;
    }
    // The lead byte's payload bits, then six from each following byte.
    constexpr unsigned char kLeadMasks[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    char32_t code = static_cast<unsigned char>(text[0]) & kLeadMasks[length];
    for (std::size_t i = 1; i < length; ++i) {
      code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
    }
    if (code < 0x10000) {
      out += static_cast<char16_t>(code);
    } else {
      // For U+1F600, code becomes 0xF600, giving 0xD83D then 0xDE00.
      code -= 0x10000;
      out += static_cast<char16_t>(0xd800 + (code >> 10));
      out += static_cast<char16_t>(0xdc00 + (code & 0x3ff));
    }
    text.remove_prefix(length);
  }
  return out;
}
