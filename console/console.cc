// Text-mode console operations, written against the Win32 console calls.
// Every operation opens its own device and closes it on every path; the
// results of the calls that do the work are not examined unless they are the
// operation's own result.
#include "console/console.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/standard_output.h"

namespace {

// Character that clearing, scrolling and the console's fills write into every emptied cell.
constexpr CHAR kBlank = ' ';
// Attribute that console_normal_attribute sets and console_get_text_info reports as normal;
// console_reset_screen clears the screen in it.
constexpr WORD kNormalAttribute = 7;
constexpr unsigned char kScreenMode = 3;  // 80-column colour text
// Most characters a hidden prompt keeps; each prompt buffer holds one more for the terminating
// zero.
constexpr int kPromptLength = 8;
// Cursor size for shapes 0 and 2 of console_set_cursor_shape.
constexpr DWORD kNormalCursorSize = 10;
// Cursor size for shape 1 of console_set_cursor_shape.
constexpr DWORD kBlockCursorSize = 99;
// Wide line end written after a hidden wide prompt's input, in the place where the narrow prompt
// writes "\r\n".
constexpr WCHAR kWideLineEnd[] = {13, 10, 0};

// One console device for the length of one operation.
class ConsoleDevice {
 public:
  // A failed open leaves INVALID_HANDLE_VALUE, which is_open reports and the destructor skips, so
  // callers test is_open before each use of get.
  explicit ConsoleDevice(const char* device_name) : handle_(open_console_device(device_name)) {}
  ~ConsoleDevice() {
    if (is_open()) CloseHandle(handle_);
  }
  // Copying is deleted so that exactly one object closes each handle.
  ConsoleDevice(const ConsoleDevice&) = delete;
  ConsoleDevice& operator=(const ConsoleDevice&) = delete;

  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Frees with std::free to match the calloc in make_cell_buffer.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
using CellBuffer = std::unique_ptr<CHAR_INFO[], FreeDeleter>;

// A 1-based coordinate as the console takes it: 0-based, in 16 bits.
SHORT to_console(int coordinate) {
  // Widened to 64 bits before subtracting so that INT_MIN - 1 cannot overflow int; column 1
  // becomes 0 and column 80 becomes 79.
  return static_cast<SHORT>(static_cast<std::int64_t>(coordinate) - 1);
}

// A block's corners in console terms. Blocks turned inside out, and blocks
// whose width or height does not fit the console's 16 bits, are refused.
struct Block {
  // Inclusive 0-based corners, as the console's read and write calls take them.
  SMALL_RECT region;
  // Width and height, used as the dimensions of the cell buffer.
  COORD size;
  // Width times height; both are at most INT16_MAX, so the product fits.
  std::size_t cells;
};

// Width and height are formed in 64 bits so right - left + 1 cannot overflow int: left 1 and right
// 80 give width 80, while left 5 and right 4 give 0, which is refused with block left untouched.
bool make_block(int left, int top, int right, int bottom, Block* block) {
  const std::int64_t width = static_cast<std::int64_t>(right) - left + 1;
  const std::int64_t height = static_cast<std::int64_t>(bottom) - top + 1;
  if (width < 1 || height < 1 || width > INT16_MAX || height > INT16_MAX) return false;
  block->region = {to_console(left), to_console(top), to_console(right), to_console(bottom)};
  block->size = {static_cast<SHORT>(width), static_cast<SHORT>(height)};
  block->cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return true;
}

// The working buffer starts zeroed, so cells that a clipped read leaves
// alone hold nothing of the heap's earlier contents.
CellBuffer make_cell_buffer(std::size_t cells) {
  // Null when calloc fails, which every caller turns into a result of 0.
  return CellBuffer(static_cast<CHAR_INFO*>(std::calloc(cells, sizeof(CHAR_INFO))));
}

// Runs change(current attribute) and sets the result, on the operation's own
// handle; sets nothing when the query fails.
template <typename Change>
void change_attribute(Change change) {
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console.get(), &info)) return;
  // The mask keeps the low 16 bits that a WORD attribute can hold.
  SetConsoleTextAttribute(console.get(), static_cast<WORD>(change(info.wAttributes) & 0xFFFFu));
}

// Moves the window's rows from the cursor's row (or the row below it) to the
// window's bottom by row_offset rows, within the window's columns; what they
// uncover becomes blanks in the current attribute.
void scroll_window_rows(bool from_row_below_cursor, int row_offset) {
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console.get(), &info)) return;
  // With the cursor on 0-based row 10, deleting scrolls rows 11 to the bottom to row 10, and
  // inserting scrolls rows 10 to the bottom to row 11, uncovering row 10.
  const SHORT first_row =
      static_cast<SHORT>(info.dwCursorPosition.Y + (from_row_below_cursor ? 1 : 0));
  const SMALL_RECT scroll = {info.srWindow.Left, first_row, info.srWindow.Right,
                             info.srWindow.Bottom};
  const COORD destination = {info.srWindow.Left, static_cast<SHORT>(first_row + row_offset)};
  CHAR_INFO fill{};
  fill.Char.AsciiChar = kBlank;
  fill.Attributes = info.wAttributes;
  ScrollConsoleScreenBufferA(console.get(), &scroll, nullptr, destination, &fill);
}

// The unechoed prompt in either width: Char is char or WCHAR.
template <typename Char, typename Write, typename Read>
Char* prompt_hidden(Char (&buffer)[kPromptLength + 1], const Char* prompt, const Char* line_end,
                    Write write_text, Read read_one) {
  // The empty string is what comes back when the input device cannot be opened or its mode cannot
  // be read or changed.
  buffer[0] = 0;
  ConsoleDevice input("CONIN$");
  if (!input.is_open()) return buffer;
  DWORD saved_mode = 0;
  // Mode 0 turns off echo and line input, so each read returns a single key unshown; the saved
  // mode is put back after the input.
  if (GetConsoleMode(input.get(), &saved_mode) && SetConsoleMode(input.get(), 0)) {
    write_text(prompt);
    // Drops keys typed before the prompt was shown, so they are not taken as the answer.
    FlushConsoleInputBuffer(input.get());
    int position = 0;
    while (position < kPromptLength) {
      DWORD read = 0;
      // A read that brings nothing ends the input here: counting it would
      // leave a character of an earlier answer in the buffer.
      if (!read_one(input.get(), &buffer[position], &read) || read != 1) break;
      // A character 13 ends the input and is not kept: the terminator written below overwrites it.
      if (buffer[position] == 13) break;
      ++position;
    }
    // Typing "abc" and then 13 leaves position 3 and the answer "abc"; eight characters with no 13
    // end the loop with the terminator in buffer[8].
    buffer[position] = 0;
    write_text(line_end);
    SetConsoleMode(input.get(), saved_mode);
  }
  // Runs even when the mode change failed, and drops any keys typed past the eighth.
  FlushConsoleInputBuffer(input.get());
  // The buffer is file-scope, so each call overwrites the answer that the previous call returned.
  return buffer;
}

// Shared by every call of console_prompt_hidden; the wide buffer below serves
// console_prompt_hidden_wide.
char narrow_prompt_buffer[kPromptLength + 1];
WCHAR wide_prompt_buffer[kPromptLength + 1];

}  // namespace

HANDLE open_console_device(const char* device_name) {
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof(security);
  security.lpSecurityDescriptor = nullptr;
  // The handle is inheritable and opened with read and write sharing so that other openers of the
  // console are not shut out; on failure CreateFileA gives INVALID_HANDLE_VALUE.
  security.bInheritHandle = TRUE;
  return CreateFileA(device_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &security, OPEN_EXISTING, 0, nullptr);
}

int console_query_buffer_info(CONSOLE_SCREEN_BUFFER_INFO* info) {
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return 0;
  // 1 only when both the open and the query succeed; 0 otherwise.
  return GetConsoleScreenBufferInfo(console.get(), info) ? 1 : 0;
}

void console_clear_to_eol() {
  // A terminal blanks the rest of the row itself, wherever its cursor stands.
  if (platform_clear_to_eol()) return;
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console.get(), &info)) return;
  // Cells from the cursor to the buffer's right edge: a width of 80 with the cursor in 0-based
  // column 30 blanks 50 cells, and the cursor stays put.
  const DWORD count = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
  DWORD written = 0;
  FillConsoleOutputCharacterA(console.get(), kBlank, count, info.dwCursorPosition, &written);
  FillConsoleOutputAttribute(console.get(), info.wAttributes, count, info.dwCursorPosition,
                             &written);
}

void console_print_and_clear_to_eol(const char* text, std::size_t length) {
  // A single text becomes a span with one length.
  console_print_each_and_clear_to_eol(text, std::span(&length, 1));
}

void console_print_each_and_clear_to_eol(const char* texts, std::span<const std::size_t> lengths) {
  // When the platform call returns true it has already written and cleared, so nothing more is
  // done.
  if (platform_print_and_clear_to_eol(texts, lengths)) return;
  if (lengths.size() > 1 && !platform_standard_output_is_console()) {
    // Writing to a file or a pipe does not move the console's cursor, where
    // the clearing acts: clearing once after all the texts leaves the screen
    // as clearing after each would.
    std::size_t total = 0;
    for (const std::size_t length : lengths) total += length;
    std::fwrite(texts, 1, total, stdout);
    console_clear_to_eol();
    return;
  }
  // texts holds the texts back to back and each length takes the next part: lengths {3, 5} write
  // bytes 0 to 2, clear, then write bytes 3 to 7, and clear again.
  for (const std::size_t length : lengths) {
    std::fwrite(texts, 1, length, stdout);
    console_clear_to_eol();
    texts += length;
  }
}

void console_write_text(const char* text) {
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return;
  DWORD written = 0;
  // Writes through the console device itself, so the text reaches the console even when standard
  // output is redirected.
  WriteConsoleA(console.get(), text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
}

void console_write_text_wide(const WCHAR* text) {
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return;
  DWORD written = 0;
  WriteConsoleW(console.get(), text, static_cast<DWORD>(lstrlenW(text)), &written, nullptr);
}

int console_get_text_info(ConsoleTextInfo* info) {
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  if (!console_query_buffer_info(&buffer)) return 0;
  // Only the low eight bits are kept: a buffer 300 columns wide is reported as 44.
  const auto low_byte = [](int value) { return static_cast<unsigned char>(value & 0xFF); };
  // Window corners and cursor become 1-based; the screen's height and width are counts and are not
  // shifted.
  info->window_left = low_byte(buffer.srWindow.Left + 1);
  info->window_top = low_byte(buffer.srWindow.Top + 1);
  info->window_right = low_byte(buffer.srWindow.Right + 1);
  info->window_bottom = low_byte(buffer.srWindow.Bottom + 1);
  info->current_attribute = low_byte(buffer.wAttributes);
  info->normal_attribute = low_byte(kNormalAttribute);
  // A fixed value, not queried from the console.
  info->screen_mode = kScreenMode;
  info->screen_height = low_byte(buffer.dwSize.Y);
  info->screen_width = low_byte(buffer.dwSize.X);
  info->cursor_column = low_byte(buffer.dwCursorPosition.X + 1);
  info->cursor_row = low_byte(buffer.dwCursorPosition.Y + 1);
  return 1;
}

void console_reset_screen() {
  // The attribute is set first because console_clear_screen fills with the current attribute;
  // shape 2 is the visible normal cursor.
  console_normal_attribute();
  console_clear_screen();
  console_set_cursor_shape(2);
}

void console_noop() {}

int console_cursor_column() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // 1-based; 1 when the query fails, and likewise for the row below.
  return console_query_buffer_info(&info) ? info.dwCursorPosition.X + 1 : 1;
}

int console_cursor_row() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return console_query_buffer_info(&info) ? info.dwCursorPosition.Y + 1 : 1;
}

void console_move_cursor(int column, int row) {
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return;
  // Column and row are taken 1-based.
  SetConsoleCursorPosition(console.get(), {to_console(column), to_console(row)});
}

void console_set_cursor_shape(int shape) {
  CONSOLE_CURSOR_INFO cursor{};
  // Shape 0 hides the cursor, 1 shows a block and 2 shows the normal size; any other value changes
  // nothing and opens no device.
  switch (shape) {
    case 0:
      cursor = {kNormalCursorSize, FALSE};
      break;
    case 1:
      cursor = {kBlockCursorSize, TRUE};
      break;
    case 2:
      cursor = {kNormalCursorSize, TRUE};
      break;
    default:
      return;
  }
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return;
  SetConsoleCursorInfo(console.get(), &cursor);
}

void console_high_intensity() {
  // Sets the attribute's 8 bit: 0x07 becomes 0x0F, and console_low_intensity turns 0x0F back into
  // 0x07.
  change_attribute([](unsigned current) { return current | 8u; });
}

void console_low_intensity() {
  change_attribute([](unsigned current) { return current & ~8u; });
}

void console_normal_attribute() {
  console_set_attribute(kNormalAttribute);
}

void console_set_attribute(int attribute) {
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return;
  SetConsoleTextAttribute(console.get(), static_cast<WORD>(static_cast<unsigned>(attribute)));
}

void console_set_background(int colour) {
  change_attribute([colour](unsigned current) {
    // The colour goes into the upper four bits and the foreground is kept: current 0x17 with
    // colour 4 gives 0x47.
    return (static_cast<unsigned>(colour) << 4) | (current & 0x0Fu);
  });
}

void console_set_foreground(int colour) {
  // The background is kept: current 0x17 with colour 14 gives 0x1E.
  change_attribute(
      [colour](unsigned current) { return static_cast<unsigned>(colour) | (current & 0xF0u); });
}

void console_clear_screen() {
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console.get(), &info)) return;
  // Counts every cell of the buffer, not only the window: an 80 by 300 buffer gives 24000 cells.
  const DWORD count = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD origin = {0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterA(console.get(), kBlank, count, origin, &written);
  FillConsoleOutputAttribute(console.get(), info.wAttributes, count, origin, &written);
  SetConsoleCursorPosition(console.get(), origin);
}

void console_delete_line() {
  // Rows below the cursor move up one, overwriting the cursor's row, and the window's bottom row
  // becomes blank.
  scroll_window_rows(true, -1);
}

void console_insert_line() {
  // Rows from the cursor's row down move one lower, and the cursor's row becomes blank.
  scroll_window_rows(false, 1);
}

int console_copy_block(int left, int top, int right, int bottom, int destination_column,
                       int destination_row) {
  Block block{};
  if (!make_block(left, top, right, bottom, &block)) return 0;
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console.get(), &info)) return 0;
  CellBuffer cells = make_cell_buffer(block.cells);
  if (cells == nullptr) return 0;
  SMALL_RECT read_region = block.region;
  // The call shrinks read_region to the part of the block that was actually read.
  if (!ReadConsoleOutputA(console.get(), cells.get(), block.size, {0, 0}, &read_region)) return 0;
  // Only the cells that were read are written: where the block runs off the
  // buffer, the destination keeps its own cells.
  const SHORT skipped_columns = static_cast<SHORT>(read_region.Left - block.region.Left);
  const SHORT skipped_rows = static_cast<SHORT>(read_region.Top - block.region.Top);
  const SHORT first_column = static_cast<SHORT>(to_console(destination_column) + skipped_columns);
  const SHORT first_row = static_cast<SHORT>(to_console(destination_row) + skipped_rows);
  // Nothing was read: reported as success with nothing written.
  if (read_region.Right < read_region.Left || read_region.Bottom < read_region.Top) return 1;
  // The write region has the size of what was read, moved by the skipped offset: a block reaching
  // one column past the buffer's left edge has skipped_columns 1, so writing starts one column
  // right of the destination.
  SMALL_RECT write_region = {
      first_column, first_row,
      static_cast<SHORT>(first_column + read_region.Right - read_region.Left),
      static_cast<SHORT>(first_row + read_region.Bottom - read_region.Top)};
  return WriteConsoleOutputA(console.get(), cells.get(), block.size,
                             {skipped_columns, skipped_rows}, &write_region)
             ? 1
             : 0;
}

int console_save_block(int left, int top, int right, int bottom, char* cells) {
  Block block{};
  if (!make_block(left, top, right, bottom, &block)) return 0;
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return 0;
  CellBuffer work = make_cell_buffer(block.cells);
  if (work == nullptr) return 0;
  SMALL_RECT read_region = block.region;
  if (!ReadConsoleOutputA(console.get(), work.get(), block.size, {0, 0}, &read_region)) return 0;
  // Cells of the block that lie off the buffer were not read; their bytes in
  // the caller's buffer stay as they were.
  for (int row = read_region.Top; row <= read_region.Bottom; ++row) {
    for (int column = read_region.Left; column <= read_region.Right; ++column) {
      const std::size_t index = static_cast<std::size_t>(row - block.region.Top) * block.size.X +
                                static_cast<std::size_t>(column - block.region.Left);
      // The caller's buffer holds two bytes per cell, character then the attribute's low byte, row
      // after row, so it needs 2 × width × height bytes.
      cells[2 * index] = work[index].Char.AsciiChar;
      cells[2 * index + 1] = static_cast<char>(work[index].Attributes & 0xFF);
    }
  }
  return 1;
}

int console_save_block_wide(int left, int top, int right, int bottom, CHAR_INFO* cells) {
  Block block{};
  if (!make_block(left, top, right, bottom, &block)) return 0;
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return 0;
  SMALL_RECT read_region = block.region;
  // Reads straight into the caller's cells, which must hold width × height entries.
  return ReadConsoleOutputW(console.get(), cells, block.size, {0, 0}, &read_region) ? 1 : 0;
}

int console_restore_block(int left, int top, int right, int bottom, const char* cells) {
  Block block{};
  if (!make_block(left, top, right, bottom, &block)) return 0;
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return 0;
  CellBuffer work = make_cell_buffer(block.cells);
  if (work == nullptr) return 0;
  // Every cell is taken from the caller's bytes; attributes get only eight bits, so their upper
  // bits come back zero.
  for (std::size_t i = 0; i < block.cells; ++i) {
    work[i].Char.AsciiChar = cells[2 * i];
    work[i].Attributes = static_cast<unsigned char>(cells[2 * i + 1]);
  }
  SMALL_RECT write_region = block.region;
  return WriteConsoleOutputA(console.get(), work.get(), block.size, {0, 0}, &write_region) ? 1 : 0;
}

int console_restore_block_wide(int left, int top, int right, int bottom, const CHAR_INFO* cells) {
  Block block{};
  if (!make_block(left, top, right, bottom, &block)) return 0;
  ConsoleDevice console("CONOUT$");
  if (!console.is_open()) return 0;
  SMALL_RECT write_region = block.region;
  // The caller's width × height cells are written exactly as given.
  return WriteConsoleOutputW(console.get(), cells, block.size, {0, 0}, &write_region) ? 1 : 0;
}

char* console_prompt_hidden(const char* prompt) {
  // Narrow form: console_write_text for output, and ReadConsoleA one character at a time.
  return prompt_hidden(narrow_prompt_buffer, prompt, "\r\n", console_write_text,
                       [](HANDLE input, char* slot, DWORD* read) {
                         return ReadConsoleA(input, slot, 1, read, nullptr) != FALSE;
                       });
}

WCHAR* console_prompt_hidden_wide(const WCHAR* prompt) {
  // Wide form: console_write_text_wide for output, and ReadConsoleW one character at a time.
  return prompt_hidden(wide_prompt_buffer, prompt, kWideLineEnd, console_write_text_wide,
                       [](HANDLE input, WCHAR* slot, DWORD* read) {
                         return ReadConsoleW(input, slot, 1, read, nullptr) != FALSE;
                       });
}
