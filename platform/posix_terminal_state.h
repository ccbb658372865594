// What the terminal backend knows of the terminal, shared by its files: the
// shadow of the screen, where the cursor stands, the SGR in force and which
// rows the shadow holds exactly as the terminal shows them.
//
// Internal to platform/.
#ifndef RIRAVUVAVU_PLATFORM_POSIX_TERMINAL_STATE_H_
#define RIRAVUVAVU_PLATFORM_POSIX_TERMINAL_STATE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/posix_screen_model.h"
#include "platform/win32_types.h"

constexpr WORD kNormalAttribute = 7;
constexpr int kSgrUnknown = -1;

// The layer's own account of where the terminal's cursor stands, kept from
// what it draws; the terminal is asked only when the account cannot know.
struct CursorAccount {
  bool column_known = false;
  bool row_known = false;
  bool report_unanswered = false;  // asked once, never answered: not asked again
  bool whole() const { return column_known && row_known; }
  void forget() { column_known = row_known = false; }
};

struct Terminal {
  ScreenModel shadow;  // no columns until the size was first read
  CursorAccount cursor;
  int sgr = kNormalAttribute;  // what the terminal's SGR stands at
  // Per row: whether the shadow holds what the terminal shows. A row is exact
  // once the layer drew all of it; the screen the process found, a resize,
  // standard output and escape sequences in written text leave rows unknown.
  std::vector<bool> exact_rows;
  void forget_rows() { exact_rows.assign(static_cast<std::size_t>(shadow.rows), false); }
};

Terminal& terminal();

// Writes all the bytes, again after EINTR; false when the terminal refuses.
bool terminal_send(int fd, const char* bytes, std::size_t length);
inline bool terminal_send(int fd, const std::string& bytes) {
  return bytes.empty() || terminal_send(fd, bytes.data(), bytes.size());
}

// Fits the shadow to the terminal's size (posix_terminal_size.cc). False when
// the size is unknown.
bool terminal_fit(int fd);
// Makes the cursor's account whole, asking the terminal if need be
// (posix_terminal_cursor.cc). When the terminal does not answer, the
// account's guess stands and the terminal is not asked again.
void terminal_locate_cursor(int fd);

#endif  // RIRAVUVAVU_PLATFORM_POSIX_TERMINAL_STATE_H_
