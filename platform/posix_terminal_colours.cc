// The colours of a console attribute on a VT terminal.
#include "platform/posix_terminal_frame.h"
#include "platform/posix_vt.h"

#include <span>

namespace {

constexpr WORD kUnderscore = 0x8000;  // COMMON_LVB_UNDERSCORE
constexpr WORD kReverse = 0x4000;     // COMMON_LVB_REVERSE_VIDEO

// Console colour bits are 1 blue, 2 green, 4 red; ANSI colour numbers are
// 1 red, 2 green, 4 blue.
int ansi_colour(int console_colour) {
  return ((console_colour & 4) != 0 ? 1 : 0) | (console_colour & 2) |
         ((console_colour & 1) != 0 ? 4 : 0);
}

}  // namespace

// The normal attribute's colours, light grey and black, are the terminal's
// own default foreground and background, each on its own: text the program
// never coloured looks as the user's terminal shows any other text, and a
// colour on the normal background stands on the terminal's background, light
// or dark.
std::string sgr_sequence(WORD attribute) {
  int numbers[5] = {0};
  int count = 1;
  if ((attribute & kUnderscore) != 0) numbers[count++] = 4;
  if ((attribute & kReverse) != 0) numbers[count++] = 7;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x0F;
  if (foreground != (kNormalAttribute & 0x0F)) {
    numbers[count++] = ((foreground & 8) != 0 ? 90 : 30) + ansi_colour(foreground);
  }
  if (background != kNormalAttribute >> 4) {
    numbers[count++] = ((background & 8) != 0 ? 100 : 40) + ansi_colour(background);
  }
  std::string out;
  vt_append(out, Vt::kGraphicRendition, std::span<const int>(numbers, count));
  return out;
}
