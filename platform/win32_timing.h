// The Win32 timing calls that the uptime clock uses, and Sleep. On Windows
// they are the real API; elsewhere a stand-in of our own. The sampling loop
// does not sleep with Sleep: it waits in platform_sleep_unless_stopped
// (platform/stop.h), which a stop request cuts short.
#ifndef RIRAVUVAVU_PLATFORM_WIN32_TIMING_H_
#define RIRAVUVAVU_PLATFORM_WIN32_TIMING_H_

#include "platform/win32_types.h"

#if !defined(_WIN32)

// Timing: the counter counts nanoseconds since system start (CLOCK_BOOTTIME,
// or CLOCK_MONOTONIC where that is missing); the tick count is milliseconds
// since start, wrapping at 2^32.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
DWORD GetTickCount();
// Sleeps the whole count, resuming after a signal interrupts it.
void Sleep(DWORD milliseconds);

#endif  // !_WIN32

#endif  // RIRAVUVAVU_PLATFORM_WIN32_TIMING_H_
