// For tests only: the POSIX console stand-in switched from the controlling
// terminal to an in-memory screen buffer, or to no console at all, with the
// model's cells, keys and failures at the test's command. Production code
// never includes this header.
#ifndef RIRAVUVAVU_PLATFORM_CONSOLE_TEST_HOOKS_H_
#define RIRAVUVAVU_PLATFORM_CONSOLE_TEST_HOOKS_H_

#include "platform/win32_console.h"

#if !defined(_WIN32)

// The console calls act on an in-memory screen buffer with the
// Windows console's rules instead of the controlling terminal. The model
// starts with blank cells in attribute 7, the cursor at column 0, row 0, a
// cursor of size 25 and the input mode of processed, line and echo input.
// Coordinates are 0-based, as in the Win32 calls.
void platform_use_screen_model(int columns, int rows, SMALL_RECT window);
// No console at all: CreateFileA fails for both devices.
void platform_use_no_console();
// Back to the controlling terminal (the default).
void platform_use_terminal();
// Makes the model's calls named in the mask fail, until the next setting.
constexpr unsigned kModelFailBufferInfo = 1;  // GetConsoleScreenBufferInfo
constexpr unsigned kModelFailGetMode = 2;     // GetConsoleMode
constexpr unsigned kModelFailSetMode = 4;     // SetConsoleMode
constexpr unsigned kModelFailReadOutput = 8;  // ReadConsoleOutputA/W
constexpr unsigned kModelFailWriteOutput = 16;
constexpr unsigned kModelFailReadConsole = 32;  // ReadConsoleA/W
void platform_model_fail_calls(unsigned calls);
// A cell of the model, the character in UnicodeChar.
CHAR_INFO platform_model_cell(int column, int row);
CONSOLE_CURSOR_INFO platform_model_cursor_info();
// Keys already typed: a flush of the input buffer discards them.
void platform_model_type_ahead(const WCHAR* keys);
// Keys the user types once a read waits for input; a read that finds no key
// and none to come fails.
void platform_model_type_while_reading(const WCHAR* keys);
// Keys typed and not yet read or discarded.
int platform_model_pending_keys();

#endif  // !_WIN32

#endif  // RIRAVUVAVU_PLATFORM_CONSOLE_TEST_HOOKS_H_
