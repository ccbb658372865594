// Text written through the console, as the terminal interprets it: the
// shadow follows each byte, so that cells read back and the cursor's account
// stay true. Escape sequences are skipped whole and leave the cursor, the SGR
// and the rows unknown. Standard output's bytes are not followed: its writes
// only make the cursor unknown (terminal_note_standard_output).
#include <termios.h>

#include <string>

#include "platform/posix_terminal.h"
#include "platform/posix_terminal_frame.h"
#include "platform/posix_terminal_state.h"
#include "platform/posix_utf8.h"

namespace {

// Where an escape sequence in the text stands.
enum class EscapeState { kNone, kEscape, kCsi, kString, kStringEscape };

// The bytes of the text, split across writes.
struct TextFollower {
  EscapeState escape = EscapeState::kNone;
  Utf8Decoder utf8;
  bool onlcr_read = false;
  bool onlcr = true;  // a line feed also returns to column 0
};

TextFollower g_text;

// Whether the byte is part of an escape sequence, moving through it.
bool in_escape(TextFollower& text, unsigned char byte) {
  switch (text.escape) {
    case EscapeState::kNone:
      return false;
    case EscapeState::kEscape:
      text.escape = byte == '[' ? EscapeState::kCsi
                    : (byte == ']' || byte == 'P' || byte == '_' || byte == '^')
                        ? EscapeState::kString
                        : EscapeState::kNone;
      return true;
    case EscapeState::kCsi:
      if (byte >= 0x40 && byte <= 0x7E) text.escape = EscapeState::kNone;
      return true;
    case EscapeState::kString:
      if (byte == 0x07) text.escape = EscapeState::kNone;
      if (byte == 0x1B) text.escape = EscapeState::kStringEscape;
      return true;
    case EscapeState::kStringEscape:
      text.escape = byte == '\\' ? EscapeState::kNone : EscapeState::kString;
      return true;
  }
  return false;
}

void follow_byte(Terminal& state, TextFollower& text, unsigned char byte) {
  if (in_escape(text, byte)) return;
  if (byte == 0x1B) {
    text.escape = EscapeState::kEscape;
    state.cursor.forget();
    state.sgr = kSgrUnknown;
    state.forget_rows();
    text.utf8.reset();
    return;
  }
  ScreenModel& shadow = state.shadow;
  // UTF-8: a sequence takes one cell, shown once it is whole; a stray byte
  // takes a cell of its own, and one that cuts a sequence short starts anew.
  Utf8Step step = text.utf8.take(byte);
  if (step == Utf8Step::kBroken) step = text.utf8.take(byte);
  if (step == Utf8Step::kPending) return;
  if (step == Utf8Step::kWhole && text.utf8.code_point() >= 0x80) {
    const char32_t c = text.utf8.code_point();
    model_put_character(shadow, c < 0x10000 ? static_cast<WCHAR>(c) : u'\uFFFD',
                        WrapRule::kTerminal);
    return;
  }
  if (byte == '\r') state.cursor.column_known = true;
  if (byte == '\n' && !text.onlcr) {
    // Without ONLCR a line feed keeps the column.
    const SHORT column = shadow.cursor.X;
    const bool pending = shadow.wrap_pending;
    model_put_character(shadow, u'\n', WrapRule::kTerminal);
    shadow.cursor.X = column;
    shadow.wrap_pending = pending;
    return;
  }
  model_put_character(shadow, byte, WrapRule::kTerminal);
}

// Bytes the layer wrote as text, taken into the shadow.
void follow_text(int fd, const char* bytes, std::size_t length) {
  Terminal& state = terminal();
  if (!g_text.onlcr_read) {
    g_text.onlcr_read = true;
    termios mode{};
    if (tcgetattr(fd, &mode) == 0) {
      g_text.onlcr = (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
    }
  }
  // Text at a cursor the account only guesses may land on other rows.
  if (!state.cursor.whole()) state.forget_rows();
  for (std::size_t i = 0; i < length; ++i) {
    follow_byte(state, g_text, static_cast<unsigned char>(bytes[i]));
  }
}

}  // namespace

bool terminal_write_text(int fd, const char* bytes, std::size_t length) {
  if (!terminal_fit(fd)) return false;
  Terminal& state = terminal();
  std::string out;
  if (state.sgr != state.shadow.attribute) {
    out = sgr_sequence(state.shadow.attribute);
    state.sgr = state.shadow.attribute;
  }
  out.append(bytes, length);
  if (!terminal_send(fd, out)) return false;
  follow_text(fd, bytes, length);
  return true;
}

bool terminal_write_wide(int fd, const WCHAR* units, std::size_t length) {
  std::string bytes;
  for (std::size_t at = 0; at < length;) append_utf8(bytes, utf16_next(units, length, &at));
  return terminal_write_text(fd, bytes.data(), bytes.size());
}
