// Stop requests from the service manager, for the service: handled as a
// console's Ctrl+C is (platform/stop.h), but the process ends the way a
// service must end.
#ifndef RIRAVUVAVU_PLATFORM_WINDOWS_SERVICE_STOP_H_
#define RIRAVUVAVU_PLATFORM_WINDOWS_SERVICE_STOP_H_

// From now on, a stop ends the process by calling report_stopped (on
// whichever thread ends it) and then ending with exit code 0, rather than
// with a line end on the console and STATUS_CONTROL_C_EXIT. Called before
// the service can receive a control.
void service_end_stops_with(void (*report_stopped)());
// A stop request: ends the process at once, when the program allows it, or
// wakes the program's sleep and returns, so that the service manager's
// thread goes on.
void service_request_stop();

#endif  // RIRAVUVAVU_PLATFORM_WINDOWS_SERVICE_STOP_H_
