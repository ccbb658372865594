// The console behind the Win32 console calls on POSIX: one interface, with
// the controlling terminal as the console of a running program
// (posix_terminal_console.cc), and, for tests, an in-memory screen buffer and a
// console that is absent or whose calls fail (posix_test_console.cc).
//
// posix_console.cc turns each Win32 call into one call of the console chosen
// when the handle was opened: the terminal unless a test installed another.
// Coordinates are 0-based, as in the Win32 calls; arguments arrive checked
// for null pointers and for the device they need.
//
// Internal to platform/.
#ifndef RIRAVUVAVU_PLATFORM_POSIX_CONSOLE_H_
#define RIRAVUVAVU_PLATFORM_POSIX_CONSOLE_H_

#include <cstddef>
#include <span>

#include "platform/posix_screen_model.h"
#include "platform/win32_types.h"

class PosixConsole {
 public:
  virtual ~PosixConsole() = default;

  // Called when "CONOUT$" or "CONIN$" is opened; false when the console
  // cannot be had, and the open fails. `inheritable` as the caller asked.
  virtual bool open(bool inheritable) = 0;
  // Called when a handle is closed.
  virtual void close() {}

  // The screen buffer.
  virtual bool buffer_info(CONSOLE_SCREEN_BUFFER_INFO* info) = 0;
  // Return the number of cells filled.
  virtual DWORD fill_characters(WCHAR character, DWORD length, COORD start) = 0;
  virtual DWORD fill_attributes(WORD attribute, DWORD length, COORD start) = 0;
  virtual bool set_cursor_position(COORD position) = 0;
  // REQUIRES: a size from 1 to 100.
  virtual bool set_cursor_info(const CONSOLE_CURSOR_INFO& cursor_info) = 0;
  virtual bool set_attribute(WORD attribute) = 0;
  virtual bool scroll(const SMALL_RECT& scroll, const SMALL_RECT* clip, COORD destination,
                      ModelCell fill) = 0;
  // Rectangles of cells, clipped as model_read_region and model_write_region
  // clip them.
  virtual bool read_region(CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                           SMALL_RECT* region, bool wide) = 0;
  virtual bool write_region(const CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                            SMALL_RECT* region, bool wide) = 0;
  // Text at the cursor: bytes of the console's code page, or UTF-16 units.
  virtual bool write_text(const char* bytes, std::size_t length) = 0;
  virtual bool write_wide_text(const WCHAR* units, std::size_t length) = 0;

  // The input buffer.
  virtual bool input_mode(DWORD* mode) = 0;
  virtual bool set_input_mode(DWORD mode) = 0;
  virtual bool flush_input() = 0;
  // Up to to_read keys, their number in *read (0 at the end of input);
  // false when the read fails.
  virtual bool read_keys(char* keys, DWORD to_read, DWORD* read) = 0;
  virtual bool read_wide_keys(WCHAR* units, DWORD to_read, DWORD* read) = 0;

  // The rest of the cursor's row blanked in the current attribute by the
  // console itself, as a terminal does; false, with nothing done, where the
  // two fills of console_clear_to_eol must do it.
  virtual bool clear_to_eol() { return false; }
  // Standard output's texts, each followed by the blanking of the console
  // row behind it, in one write, where that console is standard output's
  // own; false, with nothing written, elsewhere.
  virtual bool print_and_clear_to_eol(const char* /*texts*/,
                                      std::span<const std::size_t> /*lengths*/) {
    return false;
  }
};

// The controlling terminal.
PosixConsole& terminal_console();

// Makes the console calls act on `console` from the next opened handle on;
// null gives the terminal back. For tests.
void install_console(PosixConsole* console);

#endif  // RIRAVUVAVU_PLATFORM_POSIX_CONSOLE_H_
