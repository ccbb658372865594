// Stop requests: SIGINT, SIGTERM and SIGHUP on POSIX (each unless it was
// ignored when the process started), Ctrl+C, Ctrl+Break and the closing of
// the console on Windows.
//
// While the program allows it (platform_allow_stop_at_once), a request ends the
// process at once, as the platform's default action would. Otherwise the
// request waits: it cuts short platform_sleep_unless_stopped, and the program
// looks for it with platform_stop_requested, does what must not be lost, and
// ends the process with platform_end_by_stop. Nothing of this runs in the
// signal handler but atomic loads and stores, write() and re-raising the signal.
//
// Where standard output is the console, a stop first writes a line end, so
// that what comes after the monitor (the shell's prompt) starts on a row of
// its own rather than on the status text that waits for the next sample.
#ifndef RIRAVUVAVU_PLATFORM_STOP_H_
#define RIRAVUVAVU_PLATFORM_STOP_H_

#include <cstdint>

// Takes over the stop requests; called once, early in main.
void platform_catch_stop_requests();
// For a program that reads the console's keys itself: takes over the stop
// requests that come other than by its keys, SIGINT, SIGTERM and SIGHUP from
// another process on POSIX. On Windows, where Ctrl+C reaches such a program
// as a key, nothing is taken over.
void platform_catch_stop_requests_beside_keys();

// From now on a request ends the process at once, unless one is already
// waiting.
void platform_allow_stop_at_once();
// From now on a request waits for the program. Does not return when a request
// is ending the process at once on another thread.
void platform_hold_stop();
// Whether a request is waiting for the program.
bool platform_stop_requested();

// Sleeps the count of milliseconds; returns false when a stop request cut
// the sleep short. The sleep is a wait on the stop requests' own wake-up, not
// nanosleep or Sleep: poll() on the read end of a pipe that the signal
// handler writes to on POSIX, WaitForSingleObject on an event that the
// console handler sets on Windows.
bool platform_sleep_unless_stopped(std::uint32_t milliseconds);

// Ends the process as the waiting request's default action would: by the same signal on POSIX (a
// shell sees 128 + its number), with STATUS_CONTROL_C_EXIT (0xC000013A) on Windows.
[[noreturn]] void platform_end_by_stop();

#endif  // RIRAVUVAVU_PLATFORM_STOP_H_
