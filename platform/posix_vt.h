// The VT escape sequences the terminal backend sends, each built from its one
// row of kVtSequences. CSI is ESC [; `#` in a form stands for the next number
// given, `*` for every number given, joined by `;`.
//
// Erasing (EL, ECH) and inserting or deleting rows (IL, DL) blank the cells in
// the background colour in force, so the SGR of the fill cell goes first.
//
// Internal to platform/.
#ifndef RIRAVUVAVU_PLATFORM_POSIX_VT_H_
#define RIRAVUVAVU_PLATFORM_POSIX_VT_H_

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>

enum class Vt {
  kCursorPosition,
  kCursorColumn,
  kEraseLine,
  kEraseCharacters,
  kScrollMargins,
  kWholeScreenMargins,
  kInsertLines,
  kDeleteLines,
  kGraphicRendition,
  kShowCursor,
  kHideCursor,
  kCursorShape,
  kReportCursor,
};

struct VtSequence {
  Vt sequence;
  const char* form;
  const char* effect;
};

// clang-format off
inline constexpr VtSequence kVtSequences[] = {
    {Vt::kCursorPosition,     "\x1b[#;#H", "CUP: cursor to row, column (1-based)"},
    {Vt::kCursorColumn,       "\x1b[#G",   "CHA: cursor to a column of the same row"},
    {Vt::kEraseLine,          "\x1b[K",    "EL: erase from the cursor to the end of the row"},
    {Vt::kEraseCharacters,    "\x1b[#X",   "ECH: erase n cells from the cursor; the cursor stays"},
    {Vt::kScrollMargins,      "\x1b[#;#r", "DECSTBM: scroll margins top; bottom (homes the cursor)"},
    {Vt::kWholeScreenMargins, "\x1b[r",    "DECSTBM: margins back to the whole screen"},
    {Vt::kInsertLines,        "\x1b[#L",   "IL: n blank rows at the cursor row, rows below move down"},
    {Vt::kDeleteLines,        "\x1b[#M",   "DL: n rows at the cursor row go, rows below move up"},
    {Vt::kGraphicRendition,   "\x1b[*m",   "SGR: 0 reset, 4 underline, 7 reverse, 30-37 / 90-97 "
                                           "foreground, 40-47 / 100-107 background"},
    {Vt::kShowCursor,         "\x1b[?25h", "DECTCEM: show the cursor"},
    {Vt::kHideCursor,         "\x1b[?25l", "DECTCEM: hide the cursor"},
    {Vt::kCursorShape,        "\x1b[# q",  "DECSCUSR: cursor shape, 0 the terminal's own, 2 block"},
    {Vt::kReportCursor,       "\x1b[6n",   "DSR: asks for the cursor, answered by CSI row ; col R"},
};
// clang-format on

constexpr bool vt_table_in_order() {
  for (std::size_t i = 0; i < std::size(kVtSequences); ++i) {
    if (static_cast<std::size_t>(kVtSequences[i].sequence) != i) return false;
  }
  return true;
}
static_assert(vt_table_in_order(), "kVtSequences lists the sequences in the order of Vt");

// Appends the sequence with its numbers in order.
void vt_append(std::string& out, Vt sequence, std::span<const int> numbers);
inline void vt_append(std::string& out, Vt sequence, std::initializer_list<int> numbers = {}) {
  vt_append(out, sequence, std::span<const int>(numbers.begin(), numbers.size()));
}
inline std::string vt(Vt sequence, std::initializer_list<int> numbers = {}) {
  std::string out;
  vt_append(out, sequence, numbers);
  return out;
}

#endif  // RIRAVUVAVU_PLATFORM_POSIX_VT_H_
