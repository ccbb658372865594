// Single keys from the console, for a program that draws the whole window
// and waits for a key or for some time to pass, whichever comes first.
#ifndef RIRAVUVAVU_PLATFORM_CONSOLE_KEYS_H_
#define RIRAVUVAVU_PLATFORM_CONSOLE_KEYS_H_

#include "platform/win32_types.h"

constexpr int kConsoleNoKey = -1;     // no key came in time
constexpr int kConsoleOtherKey = -2;  // a key without a character: an arrow, a function key

// Takes the console's input for single keys: no echo, no line editing, and
// Ctrl+C arrives as a key (3) instead of ending the process. The input mode,
// the current colours and the cursor's look found here are put back by
// platform_console_keys_end, and also when the process is ended from outside
// (SIGINT, SIGTERM, SIGHUP; Ctrl+Break or closing the console's window).
// False, with nothing changed, where there is no console.
bool platform_console_keys_begin();
void platform_console_keys_end();

// Waits up to `milliseconds` for a key. Returns its character as a UTF-16
// unit (Esc 27, Enter 13, Ctrl+C 3), kConsoleOtherKey, or kConsoleNoKey when
// none came in time or the wait was cut short (the window changed size).
int platform_console_read_key(DWORD milliseconds);

#endif  // RIRAVUVAVU_PLATFORM_CONSOLE_KEYS_H_
