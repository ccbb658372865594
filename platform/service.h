// The monitor as a Windows service. The service manager starts the program
// with the switch --service; the service's settings are the values of its
// key HKLM\SYSTEM\CurrentControlSet\Services\NAME\Parameters, where NAME is
// the service's name (RiravUvavu, or another for a second folder):
//
//   Folder       the benchmark's folder (REG_SZ or REG_EXPAND_SZ), required
//   Interval     seconds between samples, as the command line takes them
//                (REG_SZ, or a whole number as REG_DWORD); 300 without it
//   MetricsFile  the metrics file (REG_SZ or REG_EXPAND_SZ); none without it
//
// The service reports running at once and works in the folder; Stop and
// Shutdown reach the program as a stop request does (platform/stop.h), and
// the service reports stopped when the process ends. What the program writes
// to standard error goes to the Application event log, source RiravUvavu, a
// warning for each line; standard output goes nowhere. The service's
// recovery actions, when it has none, are set to restart it after a failure.
#ifndef RIRAVUVAVU_PLATFORM_SERVICE_H_
#define RIRAVUVAVU_PLATFORM_SERVICE_H_

#include <string>

struct ServiceSettings {
  std::string interval;      // as the command line's argument; empty: none given
  std::string metrics_file;  // empty: none
};

// Runs `monitor` as the service that the service manager started this
// process for, in the service's folder, and returns its exit status once the
// service has stopped; a stop request ends the process without returning.
// Returns -1 at once when the service manager did not start the process (it
// was started from a console), and on POSIX, which has no service manager.
int platform_run_service(int (*monitor)(const ServiceSettings& settings));

#endif  // RIRAVUVAVU_PLATFORM_SERVICE_H_
