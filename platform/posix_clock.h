// The POSIX backend's own clock for waits and timeouts.
#ifndef RIRAVUVAVU_PLATFORM_POSIX_CLOCK_H_
#define RIRAVUVAVU_PLATFORM_POSIX_CLOCK_H_

#include <cstdint>

// CLOCK_MONOTONIC in nanoseconds: never set back, stopped while suspended.
std::int64_t monotonic_nanoseconds();

#endif  // RIRAVUVAVU_PLATFORM_POSIX_CLOCK_H_
