// The terminal as the process found it, put back when a signal ends the
// process: its termios while the layer's own is in force, and the cursor and
// colours once the layer changed them.
//
// Internal to platform/.
#ifndef RIRAVUVAVU_PLATFORM_POSIX_TERMINAL_RESTORE_H_
#define RIRAVUVAVU_PLATFORM_POSIX_TERMINAL_RESTORE_H_

#include <termios.h>

// The termios as found, while the layer's own is in force; null otherwise.
const termios* termios_as_found();
// The layer is about to set a termios of its own over `current`: `current`
// is kept as found unless one is kept already, and a signal puts it back.
void termios_changing(const termios& current);
// The terminal has the termios as found again.
void termios_back_as_found();
// The layer is about to hide the cursor, change its shape or colour text: a
// signal shows the cursor in the terminal's own shape and colours.
void looks_changing();

#endif  // RIRAVUVAVU_PLATFORM_POSIX_TERMINAL_RESTORE_H_
