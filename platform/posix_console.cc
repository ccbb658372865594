// The Win32 console calls on POSIX. A handle names "CONOUT$" or "CONIN$" of
// the console chosen when it was opened (posix_console.h); each call checks
// the handle and its arguments and hands the work to that console.
#include "platform/posix_console.h"

#include <cstring>
#include <new>

#include "platform/standard_output.h"
#include "platform/win32_console.h"

namespace {

// Which of the two console names a handle was opened on; calls for output refuse an input handle,
// and calls for input refuse an output handle.
enum class Device { kOutput, kInput };

// What a HANDLE points at: allocated by CreateFileA and freed by CloseHandle. It keeps the console
// chosen at open, so a later install_console does not move handles already open.
struct ConsoleHandle {
  Device device;
  PosixConsole* console;
};

// Null until install_console is given a console; null again returns current_console to the
// terminal.
PosixConsole* g_installed = nullptr;

// The one place where the console is chosen.
PosixConsole& current_console() {
  return g_installed != nullptr ? *g_installed : terminal_console();
}

// The console behind a handle opened for the device asked. It is null for a null or invalid
// handle, or for one of the other device, and callers turn that into FALSE.
PosixConsole* console_of(HANDLE handle, Device device) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  const auto* opened = static_cast<const ConsoleHandle*>(handle);
  return opened->device == device ? opened->console : nullptr;
}

// Win32 callers may pass null for a count they do not want.
void set_count(DWORD* count, DWORD value) {
  if (count != nullptr) *count = value;
}

BOOL as_bool(bool value) {
  return value ? TRUE : FALSE;
}

}  // namespace

// Only handles opened afterwards use the console given here.
void install_console(PosixConsole* console) {
  g_installed = console;
}

// Only "CONOUT$" and "CONIN$" open anything; any other name, or a console that fails to open,
// gives INVALID_HANDLE_VALUE. The access, sharing, disposition and flags are not read.
HANDLE CreateFileA(LPCSTR file_name, DWORD /*desired_access*/, DWORD /*share_mode*/,
                   SECURITY_ATTRIBUTES* security_attributes, DWORD /*creation_disposition*/,
                   DWORD /*flags_and_attributes*/, HANDLE /*template_file*/) {
  Device device;
  if (std::strcmp(file_name, "CONOUT$") == 0) {
    device = Device::kOutput;
  } else if (std::strcmp(file_name, "CONIN$") == 0) {
    device = Device::kInput;
  } else {
    return INVALID_HANDLE_VALUE;
  }
  PosixConsole& console = current_console();
  // Only bInheritHandle of the security attributes is read; with no attributes the console is
  // opened not inheritable.
  const bool inheritable = security_attributes != nullptr && security_attributes->bInheritHandle;
  if (!console.open(inheritable)) return INVALID_HANDLE_VALUE;
  auto* handle = new (std::nothrow) ConsoleHandle{device, &console};
  // The console opened above is closed again, so a failed allocation leaves no open behind it.
  if (handle == nullptr) {
    console.close();
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Closes the console that the handle was opened on, which may differ from the current one.
BOOL CloseHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
  auto* opened = static_cast<ConsoleHandle*>(handle);
  opened->console->close();
  delete opened;
  return TRUE;
}

// The short-circuit keeps the console from being asked when info is null.
BOOL GetConsoleScreenBufferInfo(HANDLE handle, CONSOLE_SCREEN_BUFFER_INFO* info) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  return as_bool(console != nullptr && info != nullptr && console->buffer_info(info));
}

BOOL FillConsoleOutputCharacterA(HANDLE handle, CHAR character, DWORD length, COORD start,
                                 DWORD* cells_written) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  if (console == nullptr) return FALSE;
  // Through unsigned char, a byte from 0x80 on keeps its value: '\xE9' becomes 233 rather than a
  // sign-extended negative.
  const WCHAR wide = static_cast<unsigned char>(character);
  // TRUE whatever the console filled; the count it returns goes to cells_written.
  set_count(cells_written, console->fill_characters(wide, length, start));
  return TRUE;
}

BOOL FillConsoleOutputAttribute(HANDLE handle, WORD attribute, DWORD length, COORD start,
                                DWORD* cells_written) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  if (console == nullptr) return FALSE;
  set_count(cells_written, console->fill_attributes(attribute, length, start));
  return TRUE;
}

BOOL SetConsoleCursorPosition(HANDLE handle, COORD position) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  return as_bool(console != nullptr && console->set_cursor_position(position));
}

BOOL SetConsoleCursorInfo(HANDLE handle, const CONSOLE_CURSOR_INFO* cursor_info) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  if (console == nullptr || cursor_info == nullptr) return FALSE;
  // Win32 cursor sizes run from 1 to 100 percent of the cell; 0 or 101 fails before the console
  // sees it.
  if (cursor_info->dwSize < 1 || cursor_info->dwSize > 100) return FALSE;
  return as_bool(console->set_cursor_info(*cursor_info));
}

BOOL SetConsoleTextAttribute(HANDLE handle, WORD attribute) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  return as_bool(console != nullptr && console->set_attribute(attribute));
}

BOOL ScrollConsoleScreenBufferA(HANDLE handle, const SMALL_RECT* scroll_rectangle,
                                const SMALL_RECT* clip_rectangle, COORD destination_origin,
                                const CHAR_INFO* fill) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  if (console == nullptr || scroll_rectangle == nullptr || fill == nullptr) return FALSE;
  // Only the fill's narrow character is taken, widened through unsigned char as in
  // FillConsoleOutputCharacterA, together with its attributes.
  const ModelCell fill_cell{static_cast<WCHAR>(static_cast<unsigned char>(fill->Char.AsciiChar)),
                            fill->Attributes};
  // A null clip rectangle is passed on as it stands.
  return as_bool(console->scroll(*scroll_rectangle, clip_rectangle, destination_origin, fill_cell));
}

namespace {

// Shared by the A and W forms, which differ only in `wide`, passed to the console as it stands.
BOOL read_output(HANDLE handle, CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                 SMALL_RECT* read_region, bool wide) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  if (console == nullptr || buffer == nullptr || read_region == nullptr) return FALSE;
  return as_bool(console->read_region(buffer, buffer_size, buffer_coord, read_region, wide));
}

BOOL write_output(HANDLE handle, const CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                  SMALL_RECT* write_region, bool wide) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  if (console == nullptr || buffer == nullptr || write_region == nullptr) return FALSE;
  return as_bool(console->write_region(buffer, buffer_size, buffer_coord, write_region, wide));
}

}  // namespace

BOOL ReadConsoleOutputA(HANDLE handle, CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                        SMALL_RECT* read_region) {
  return read_output(handle, buffer, buffer_size, buffer_coord, read_region, false);
}

BOOL ReadConsoleOutputW(HANDLE handle, CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                        SMALL_RECT* read_region) {
  return read_output(handle, buffer, buffer_size, buffer_coord, read_region, true);
}

BOOL WriteConsoleOutputA(HANDLE handle, const CHAR_INFO* buffer, COORD buffer_size,
                         COORD buffer_coord, SMALL_RECT* write_region) {
  return write_output(handle, buffer, buffer_size, buffer_coord, write_region, false);
}

BOOL WriteConsoleOutputW(HANDLE handle, const CHAR_INFO* buffer, COORD buffer_size,
                         COORD buffer_coord, SMALL_RECT* write_region) {
  return write_output(handle, buffer, buffer_size, buffer_coord, write_region, true);
}

// A null buffer is accepted only with length 0. written is length when the console takes all the
// text, and 0 otherwise.
BOOL WriteConsoleA(HANDLE handle, const void* buffer, DWORD length, DWORD* written,
                   void* /*reserved*/) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  if (console == nullptr || (buffer == nullptr && length > 0)) return FALSE;
  const bool done = console->write_text(static_cast<const char*>(buffer), length);
  set_count(written, done ? length : 0);
  return as_bool(done);
}

BOOL WriteConsoleW(HANDLE handle, const void* buffer, DWORD length, DWORD* written,
                   void* /*reserved*/) {
  PosixConsole* console = console_of(handle, Device::kOutput);
  if (console == nullptr || (buffer == nullptr && length > 0)) return FALSE;
  const bool done = console->write_wide_text(static_cast<const WCHAR*>(buffer), length);
  set_count(written, done ? length : 0);
  return as_bool(done);
}

// Null counts as an empty string of length 0.
int lstrlenA(LPCSTR text) {
  return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

// Counts UTF-16 units up to the terminating 0.
int lstrlenW(LPCWSTR text) {
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Output handles report a fixed mode without asking the console; input handles report the
// console's input mode.
BOOL GetConsoleMode(HANDLE handle, DWORD* mode) {
  if (mode == nullptr) return FALSE;
  if (console_of(handle, Device::kOutput) != nullptr) {
    // Processed output with wrapping at the end of a row, as text is shown.
    *mode = 0x0003;
    return TRUE;
  }
  PosixConsole* console = console_of(handle, Device::kInput);
  return as_bool(console != nullptr && console->input_mode(mode));
}

// Setting an output handle's mode succeeds and changes nothing; only the input mode reaches the
// console.
BOOL SetConsoleMode(HANDLE handle, DWORD mode) {
  if (console_of(handle, Device::kOutput) != nullptr) return TRUE;
  PosixConsole* console = console_of(handle, Device::kInput);
  return as_bool(console != nullptr && console->set_input_mode(mode));
}

// An output handle fails here: only input can be flushed.
BOOL FlushConsoleInputBuffer(HANDLE handle) {
  PosixConsole* console = console_of(handle, Device::kInput);
  return as_bool(console != nullptr && console->flush_input());
}

BOOL ReadConsoleA(HANDLE handle, void* buffer, DWORD to_read, DWORD* read,
                  void* /*input_control*/) {
  PosixConsole* console = console_of(handle, Device::kInput);
  // A read of zero keys fails at once instead of waiting. read is set only after the console's
  // read succeeds, and is left alone on failure.
  if (console == nullptr || buffer == nullptr || to_read == 0) return FALSE;
  DWORD got = 0;
  if (!console->read_keys(static_cast<char*>(buffer), to_read, &got)) return FALSE;
  set_count(read, got);
  return TRUE;
}

BOOL ReadConsoleW(HANDLE handle, void* buffer, DWORD to_read, DWORD* read,
                  void* /*input_control*/) {
  PosixConsole* console = console_of(handle, Device::kInput);
  if (console == nullptr || buffer == nullptr || to_read == 0) return FALSE;
  DWORD got = 0;
  if (!console->read_wide_keys(static_cast<WCHAR*>(buffer), to_read, &got)) return FALSE;
  set_count(read, got);
  return TRUE;
}

// Acts on the current console without a handle, so no open or close brackets it.
bool platform_clear_to_eol() {
  return current_console().clear_to_eol();
}

bool platform_print_and_clear_to_eol(const char* texts, std::span<const std::size_t> lengths) {
  return current_console().print_and_clear_to_eol(texts, lengths);
}
