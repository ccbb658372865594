// Names in UTF-8 as the chart and the view show them: file names need not be
// valid UTF-8, so each character is checked before it is drawn.
#ifndef RIRAVUVAVU_TOOLS_PLOT_UTF8_TEXT_H_
#define RIRAVUVAVU_TOOLS_PLOT_UTF8_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

// The length of the valid UTF-8 character at the start of text: 1 for ASCII,
// 2 to 4 for the others (no overlong form, no surrogate, nothing beyond
// U+10FFFF); 0 for a byte that starts none.
std::size_t utf8_character_length(std::string_view text);

// The text in UTF-16, a character outside the Basic Multilingual Plane as its
// two surrogates, and each byte that starts no valid character as U+FFFD.
std::u16string utf16_of_utf8(std::string_view text);

#endif  // RIRAVUVAVU_TOOLS_PLOT_UTF8_TEXT_H_
