// One screen update: the sequences go into a buffer that is written at once.
#include "platform/posix_terminal_frame.h"

#include <cstdlib>
#include <utility>

#include "platform/posix_utf8.h"
#include "platform/posix_vt.h"

namespace {

// The glyphs the console shows for the control characters 1 to 31 (code page
// 437), so a cell holding one never sends a control byte to the terminal.
constexpr char16_t kControlGlyphs[32] = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC'};

// The glyph of one cell: control characters as the console draws them, a
// lone surrogate as the replacement character.
void append_cell_glyph(std::string& out, WCHAR character) {
  if (character < 0x20) {
    append_utf8(out, kControlGlyphs[character]);
  } else if (character == 0x7F) {
    append_utf8(out, u'\u2302');
  } else if (is_surrogate(character)) {
    append_utf8(out, u'\uFFFD');
  } else {
    append_utf8(out, character);
  }
}

}  // namespace

Update::Update(Terminal& state)
    : state_(state), column_(state.shadow.cursor.X), row_(state.shadow.cursor.Y) {
  // A cursor parked behind the last column moves on to the next row with
  // the next character; place it on its cell so the drawing starts there.
  if (state_.shadow.wrap_pending) {
    column_ = -1;
    state_.shadow.wrap_pending = false;
  }
}

void Update::move_to(int column, int row) {
  if (column == column_ && row == row_) return;
  if (row == row_ && column_ >= 0) {
    vt_append(out_, Vt::kCursorColumn, {column + 1});
  } else {
    vt_append(out_, Vt::kCursorPosition, {row + 1, column + 1});
  }
  column_ = column;
  row_ = row;
}

void Update::set_attribute(WORD attribute) {
  if (state_.sgr == attribute) return;
  out_ += sgr_sequence(attribute);
  state_.sgr = attribute;
}

void Update::draw(int row, int first, int last) {
  move_to(first, row);
  for (int column = first; column <= last; ++column) {
    const ModelCell& cell = model_cell(state_.shadow, column, row);
    set_attribute(cell.attribute);
    append_cell_glyph(out_, cell.character);
  }
  // Behind the last column the terminal holds the cursor back; make the
  // next move an absolute one.
  column_ = last + 1 < state_.shadow.columns ? last + 1 : -1;
}

void Update::erase(int row, int first, int last, WORD attribute) {
  move_to(first, row);
  set_attribute(attribute);
  if (last == state_.shadow.columns - 1) {
    vt_append(out_, Vt::kEraseLine);
  } else {
    vt_append(out_, Vt::kEraseCharacters, {last - first + 1});
  }
}

void Update::shift_rows(int top, int bottom, int shift, WORD attribute) {
  set_attribute(attribute);
  vt_append(out_, Vt::kScrollMargins, {top + 1, bottom + 1});
  // Setting the margins homes the cursor.
  column_ = 0;
  row_ = 0;
  move_to(0, top);
  vt_append(out_, shift < 0 ? Vt::kDeleteLines : Vt::kInsertLines, {std::abs(shift)});
  vt_append(out_, Vt::kWholeScreenMargins);
  column_ = 0;
  row_ = 0;
}

std::string Update::finish() {
  move_to(state_.shadow.cursor.X, state_.shadow.cursor.Y);
  set_attribute(state_.shadow.attribute);
  return std::move(out_);
}
