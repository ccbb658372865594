// One screen update of the terminal backend, built in one buffer and written
// with one write(), and the colours of a console attribute as SGR.
//
// Internal to platform/.
#ifndef RIRAVUVAVU_PLATFORM_POSIX_TERMINAL_FRAME_H_
#define RIRAVUVAVU_PLATFORM_POSIX_TERMINAL_FRAME_H_

#include <string>

#include "platform/posix_terminal_state.h"
#include "platform/win32_types.h"

// The SGR that shows a console attribute (posix_terminal_colours.cc).
std::string sgr_sequence(WORD attribute);

// Drawing starts where the terminal's cursor stands (the shadow's cursor) and
// ends with the cursor and the SGR back where the shadow has them.
class Update {
 public:
  explicit Update(Terminal& state);

  void move_to(int column, int row);
  void set_attribute(WORD attribute);
  // Draws the shadow's cells of one row from first to last column.
  void draw(int row, int first, int last);
  // Blanks columns first to last of a row in attribute.
  void erase(int row, int first, int last, WORD attribute);
  // Whole rows first to last in a band of rows: a delete (shift < 0) or an
  // insert of rows within scroll margins set to the band.
  void shift_rows(int top, int bottom, int shift, WORD attribute);

  // The whole update, ending with the cursor and the SGR where the shadow
  // has them.
  std::string finish();
  bool send(int fd) { return terminal_send(fd, finish()); }

 private:
  Terminal& state_;
  std::string out_;
  int column_;  // where the terminal's cursor stands; -1 when unsure of it
  int row_;
};

#endif  // RIRAVUVAVU_PLATFORM_POSIX_TERMINAL_FRAME_H_
