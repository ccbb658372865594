// The uptime clock: seconds since the machine started, as a double.
#ifndef RIRAVUVAVU_MONITOR_UPTIME_CLOCK_H_
#define RIRAVUVAVU_MONITOR_UPTIME_CLOCK_H_

// Seconds since system start, from the high-resolution counter where there is
// one and from the millisecond tick count otherwise; chosen at the first call.
double uptime_seconds();

#endif  // RIRAVUVAVU_MONITOR_UPTIME_CLOCK_H_
