// The controlling terminal as a Win32 console.
//
// A VT terminal cannot report what it shows, so the layer keeps a ScreenModel
// as the shadow of the screen (the buffer and the window are the terminal's
// size) and answers every read of cells from it. Each change is applied to
// the shadow and mirrored onto the terminal, the whole update built in one
// buffer and sent with one write(). The cursor's position is the layer's own
// account, kept up to date from what it draws; the terminal is asked (DSR)
// only when the account cannot know: the first time, and after standard
// output wrote (terminal_note_standard_output), whose text the shadow does
// not hold. The rest of a row is blanked with EL, which needs no account:
// so the monitor's progress texts cost no question, no parsing and no look
// at the terminal's size.
//
// The layer's jobs each have a file: the sequences it sends (posix_vt.h), the
// colours and the frame builder (posix_terminal_frame.h), the terminal's size
// (posix_terminal_size.cc), the cursor's account (posix_terminal_cursor.cc),
// text written through the console (posix_terminal_text.cc), input modes
// (posix_terminal_modes.cc), the restore when a signal ends the process
// (posix_terminal_restore.h) and the console built on them
// (posix_terminal_console.cc). This file holds the drawing operations.
#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix_terminal_frame.h"
#include "platform/posix_terminal_restore.h"
#include "platform/posix_terminal_state.h"
#include "platform/posix_vt.h"

namespace {

constexpr WCHAR kBlank = u' ';

}  // namespace

Terminal& terminal() {
  static Terminal state;
  return state;
}

bool terminal_send(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

int terminal_open(bool inheritable) {
  // A process without a controlling terminal gains one only by opening a
  // terminal without O_NOCTTY, which this layer never does: once /dev/tty
  // has said there is none, every later console operation can fail at once
  // instead of paying a system call.
  static bool no_terminal = false;
  if (no_terminal) {
    errno = ENXIO;
    return -1;
  }
  int flags = O_RDWR | O_NOCTTY;
  if (!inheritable) flags |= O_CLOEXEC;
  int fd = -1;
  do {
    fd = open("/dev/tty", flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENXIO) no_terminal = true;
  return fd;
}

bool terminal_is_controlling(int fd) {
  // Succeeds only for the caller's controlling terminal; comparing devices
  // would not do, since /dev/tty is a device of its own.
  return isatty(fd) != 0 && tcgetsid(fd) != -1;
}

bool terminal_query(int fd, CONSOLE_SCREEN_BUFFER_INFO* info) {
  if (!terminal_fit(fd)) return false;
  terminal_locate_cursor(fd);
  const ScreenModel& shadow = terminal().shadow;
  info->dwSize = {static_cast<SHORT>(shadow.columns), static_cast<SHORT>(shadow.rows)};
  info->dwCursorPosition = shadow.cursor;
  info->wAttributes = shadow.attribute;
  info->srWindow = shadow.window;
  info->dwMaximumWindowSize = info->dwSize;
  return true;
}

const ScreenModel& terminal_shadow(int fd) {
  terminal_fit(fd);
  return terminal().shadow;
}

namespace {

// A fill of characters made in the shadow, and the update that shows it on the
// terminal; *filled counts the cells.
std::string fill_characters(int fd, WCHAR character, DWORD length, COORD start, DWORD* filled) {
  Terminal& state = terminal();
  ScreenModel& shadow = state.shadow;
  *filled = model_fill_characters(shadow, character, length, start);
  if (*filled == 0) return {};
  // A fill that starts at the cursor needs no position: the terminal's
  // cursor is there even when the account does not know the row.
  const bool at_cursor = start.X == shadow.cursor.X && start.Y == shadow.cursor.Y;
  const bool one_row = start.X + *filled <= static_cast<DWORD>(shadow.columns);
  if (!at_cursor || !one_row || shadow.wrap_pending) terminal_locate_cursor(fd);
  Update update(state);
  std::size_t index = static_cast<std::size_t>(start.Y) * shadow.columns + start.X;
  const std::size_t end = index + *filled;
  while (index < end) {
    const int row = static_cast<int>(index / shadow.columns);
    const int first = static_cast<int>(index % shadow.columns);
    const int last = static_cast<int>(
        std::min<std::size_t>(end - 1, static_cast<std::size_t>(row + 1) * shadow.columns - 1) %
        shadow.columns);
    // Runs of one attribute: blanks are erased, other characters drawn.
    for (int run = first; run <= last;) {
      const WORD attribute = model_cell(shadow, run, row).attribute;
      int run_end = run;
      while (run_end < last && model_cell(shadow, run_end + 1, row).attribute == attribute) {
        ++run_end;
      }
      if (character == kBlank) {
        update.erase(row, run, run_end, attribute);
      } else {
        update.draw(row, run, run_end);
      }
      run = run_end + 1;
    }
    // A whole row drawn where the account knows it: the terminal shows it as
    // the shadow holds it.
    if (first == 0 && last == shadow.columns - 1 && state.cursor.whole()) {
      state.exact_rows[row] = true;
    }
    index = static_cast<std::size_t>(row + 1) * shadow.columns;
  }
  return update.finish();
}

// A fill of attributes made in the shadow, and the update that shows it on
// the terminal, empty when no cell changes colour; *filled counts the cells.
std::string fill_attributes(int fd, WORD attribute, DWORD length, COORD start, DWORD* filled) {
  Terminal& state = terminal();
  ScreenModel& shadow = state.shadow;
  *filled = 0;
  if (!model_contains(shadow, start.X, start.Y)) return {};
  // Only cells whose colour changes are drawn again: a terminal cannot
  // recolour a cell without writing its character, and the shadow's
  // character is only as good as what the layer saw.
  const std::size_t first = static_cast<std::size_t>(start.Y) * shadow.columns + start.X;
  const std::size_t count = std::min<std::size_t>(length, shadow.cells.size() - first);
  std::vector<bool> changed(count);
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    changed[i] = shadow.cells[first + i].attribute != attribute;
    any = any || changed[i];
  }
  *filled = model_fill_attributes(shadow, attribute, length, start);
  if (!any) return {};
  terminal_locate_cursor(fd);
  Update update(state);
  for (std::size_t i = 0; i < count;) {
    if (!changed[i]) {
      ++i;
      continue;
    }
    const std::size_t index = first + i;
    const int row = static_cast<int>(index / shadow.columns);
    const int column = static_cast<int>(index % shadow.columns);
    int last = column;
    while (i + 1 < count && changed[i + 1] && last + 1 < shadow.columns) {
      ++i;
      ++last;
    }
    ++i;
    update.draw(row, column, last);
  }
  return update.finish();
}

// A fill on its own: its update goes out at once.
template <typename Value>
DWORD fill_and_send(std::string (*fill)(int, Value, DWORD, COORD, DWORD*), int fd, Value value,
                    DWORD length, COORD start) {
  if (!terminal_fit(fd)) return 0;
  DWORD filled = 0;
  const std::string out = fill(fd, value, length, start, &filled);
  terminal_send(fd, out);
  return filled;
}

}  // namespace

DWORD terminal_fill_characters(int fd, WCHAR character, DWORD length, COORD start) {
  return fill_and_send(fill_characters, fd, character, length, start);
}

DWORD terminal_fill_attributes(int fd, WORD attribute, DWORD length, COORD start) {
  return fill_and_send(fill_attributes, fd, attribute, length, start);
}

bool terminal_set_cursor_position(int fd, COORD position) {
  if (!terminal_fit(fd)) return false;
  Terminal& state = terminal();
  if (!model_contains(state.shadow, position.X, position.Y)) return false;
  state.shadow.cursor = position;
  state.shadow.wrap_pending = false;
  state.cursor.column_known = true;
  state.cursor.row_known = true;
  return terminal_send(fd, vt(Vt::kCursorPosition, {position.Y + 1, position.X + 1}));
}

bool terminal_set_cursor_info(int fd, const CONSOLE_CURSOR_INFO& cursor_info) {
  if (cursor_info.dwSize < 1 || cursor_info.dwSize > 100 || !terminal_fit(fd)) return false;
  terminal().shadow.cursor_info = cursor_info;
  const bool block = cursor_info.dwSize > 50;
  if (!cursor_info.bVisible || block) looks_changing();
  std::string out = vt(cursor_info.bVisible ? Vt::kShowCursor : Vt::kHideCursor);
  vt_append(out, Vt::kCursorShape, {block ? 2 : 0});
  return terminal_send(fd, out);
}

void terminal_set_attribute(int fd, WORD attribute) {
  if (!terminal_fit(fd)) return;
  Terminal& state = terminal();
  state.shadow.attribute = attribute;
  if (state.sgr == attribute) return;
  if (attribute != kNormalAttribute) looks_changing();
  if (terminal_send(fd, sgr_sequence(attribute))) state.sgr = attribute;
}

bool terminal_scroll(int fd, const SMALL_RECT& scroll, const SMALL_RECT* clip, COORD destination,
                     ModelCell fill) {
  if (!terminal_fit(fd)) return false;
  Terminal& state = terminal();
  ScreenModel& shadow = state.shadow;
  ScrollEffect effect{};
  if (!model_scroll(shadow, scroll, clip, destination, fill, &effect)) return false;
  terminal_locate_cursor(fd);
  const SMALL_RECT& source = effect.source;
  const int columns = shadow.columns;
  const int top = std::max(0, std::min<int>(source.Top, source.Top + effect.row_offset));
  const int bottom =
      std::min(shadow.rows - 1, std::max<int>(source.Bottom, source.Bottom + effect.row_offset));
  const int shift = effect.row_offset < 0 ? -effect.row_offset : effect.row_offset;
  Update update(state);
  // Whole rows moving up or down inside a band of rows are a delete or an
  // insert of rows within scroll margins set to that band.
  const bool whole_rows = effect.column_offset == 0 && source.Left == 0 &&
                          source.Right == columns - 1 && effect.clip.Left == 0 &&
                          effect.clip.Right == columns - 1 && effect.clip.Top <= top &&
                          effect.clip.Bottom >= bottom && fill.character == kBlank && shift > 0 &&
                          shift <= source.Bottom - source.Top + 1;
  if (whole_rows && shift > bottom - top) {
    // Every row of the band is uncovered and none is overwritten.
    for (int row = top; row <= bottom; ++row) {
      update.erase(row, 0, columns - 1, fill.attribute);
      state.exact_rows[row] = true;
    }
  } else if (whole_rows) {
    update.shift_rows(top, bottom, effect.row_offset, fill.attribute);
    // The rows move on the terminal as in the shadow; the uncovered ones are
    // blanked by both.
    std::vector<bool>& exact = state.exact_rows;
    const auto band = exact.begin();
    if (effect.row_offset < 0) {
      std::copy(band + top + shift, band + bottom + 1, band + top);
      std::fill(band + bottom + 1 - shift, band + bottom + 1, true);
    } else {
      std::copy_backward(band + top, band + bottom + 1 - shift, band + bottom + 1);
      std::fill(band + top, band + top + shift, true);
    }
  } else {
    // Anything else: draw again the cells the scroll could have changed.
    const int left = std::max<int>(effect.clip.Left,
                                   std::min<int>(source.Left, source.Left + effect.column_offset));
    const int right = std::min<int>(
        effect.clip.Right, std::max<int>(source.Right, source.Right + effect.column_offset));
    const int first_row = std::max<int>(effect.clip.Top, top);
    const int last_row = std::min<int>(effect.clip.Bottom, bottom);
    for (int row = first_row; row <= last_row; ++row) {
      if (left <= right) update.draw(row, std::max(left, 0), std::min(right, columns - 1));
    }
  }
  return update.send(fd);
}

void terminal_write_region(int fd, const CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                           SMALL_RECT* region, bool wide) {
  if (!terminal_fit(fd)) {
    *region = {region->Left, region->Top, static_cast<SHORT>(region->Left - 1),
               static_cast<SHORT>(region->Top - 1)};
    return;
  }
  Terminal& state = terminal();
  ScreenModel& shadow = state.shadow;
  // The rows the region may cover, as they stood.
  const int first_row = std::clamp<int>(region->Top, 0, shadow.rows);
  const int end_row = std::clamp<int>(region->Bottom + 1, first_row, shadow.rows);
  const auto row_cells = [&](int row) {
    return shadow.cells.begin() + static_cast<std::ptrdiff_t>(row) * shadow.columns;
  };
  const std::vector<ModelCell> before(row_cells(first_row), row_cells(end_row));
  model_write_region(shadow, buffer, buffer_size, buffer_coord, region, wide);
  if (region->Right < region->Left || region->Bottom < region->Top) return;
  terminal_locate_cursor(fd);
  Update update(state);
  for (int row = region->Top; row <= region->Bottom; ++row) {
    if (!state.exact_rows[row]) {
      update.draw(row, region->Left, region->Right);
      if (region->Left == 0 && region->Right == shadow.columns - 1) state.exact_rows[row] = true;
      continue;
    }
    // A row the terminal shows as the shadow had it: only the cells that
    // changed, in runs, a few unchanged cells between two runs drawn with
    // them rather than moved over.
    const ModelCell* was =
        before.data() + static_cast<std::size_t>(row - first_row) * shadow.columns;
    const auto changed = [&](int column) {
      const ModelCell& now = model_cell(shadow, column, row);
      return now.character != was[column].character || now.attribute != was[column].attribute;
    };
    constexpr int kJoinedGap = 4;
    for (int column = region->Left; column <= region->Right;) {
      if (!changed(column)) {
        ++column;
        continue;
      }
      int last = column;
      for (int next = column + 1; next <= region->Right && next - last <= kJoinedGap; ++next) {
        if (changed(next)) last = next;
      }
      update.draw(row, column, last);
      column = last + 1;
    }
  }
  update.send(fd);
}

void terminal_note_standard_output() {
  Terminal& state = terminal();
  state.cursor.forget();
  state.forget_rows();
}

namespace {

// The rest of the cursor's row blanked in the current attribute: its colours,
// then EL, which blanks from the cursor to the row's end in them wherever the
// cursor stands, and leaves it there.
void append_clear_to_eol(Terminal& state, std::string& out) {
  const WORD attribute = state.shadow.attribute;
  if (state.sgr != attribute) {
    out += sgr_sequence(attribute);
    state.sgr = attribute;
  }
  vt_append(out, Vt::kEraseLine);
}

}  // namespace

bool terminal_clear_to_eol(int fd) {
  Terminal& state = terminal();
  ScreenModel& shadow = state.shadow;
  // The shadow takes the blanks where the account knows the cursor's cell.
  if (shadow.columns > 0 && state.cursor.whole() && !shadow.wrap_pending) {
    const DWORD count = static_cast<DWORD>(shadow.columns - shadow.cursor.X);
    model_fill_characters(shadow, kBlank, count, shadow.cursor);
    model_fill_attributes(shadow, shadow.attribute, count, shadow.cursor);
  }
  std::string out;
  append_clear_to_eol(state, out);
  return terminal_send(fd, out);
}

void terminal_write_output_and_clear_to_eol(const char* texts,
                                            std::span<const std::size_t> lengths) {
  Terminal& state = terminal();
  std::string out;
  for (const std::size_t length : lengths) {
    out.append(texts, length);
    append_clear_to_eol(state, out);
    texts += length;
  }
  terminal_send(STDOUT_FILENO, out);
  terminal_note_standard_output();
}
