// The uptime clock: seconds since the machine started, as a double. The
// monitor stamps its samples with it and the live view reads it to tell how
// long ago a row was written.
#ifndef RIRAVUVAVU_PLATFORM_UPTIME_CLOCK_H_
#define RIRAVUVAVU_PLATFORM_UPTIME_CLOCK_H_

// Seconds since system start, from the high-resolution counter where there is
// one and from the millisecond tick count otherwise; chosen at the first call.
double uptime_seconds();

#endif  // RIRAVUVAVU_PLATFORM_UPTIME_CLOCK_H_
