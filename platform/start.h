#ifndef RIRAVUVAVU_PLATFORM_START_H_
#define RIRAVUVAVU_PLATFORM_START_H_

// Process start-up, called first thing in main on every platform: sets the
// floating-point precision to a 64-bit significand with rounding to nearest,
// makes standard output unbuffered so that each text reaches the console at
// once, and arranges for the terminal to be restored when a signal ends the
// process.
void platform_start_process();

// Whether the platform's commands take switches that begin with "/", as
// "/?" for help on Windows.
bool platform_slash_switches();

#endif  // RIRAVUVAVU_PLATFORM_START_H_
