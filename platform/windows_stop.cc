// Stop requests on Windows: Ctrl+C, Ctrl+Break and the closing of the console.
//
// The system calls the handler on a thread of its own. One state word,
// changed only by compare-and-swap, decides between the handler and the
// program: the handler ends the process only when it finds the word at "at
// once" and turns it to "ending"; the program takes it back to "held" before
// it writes anything that a stop must not cut. A request that finds the word
// held sets an event that cuts the program's sleep short, and the handler
// waits: the program ends the process when it has done what must not be lost
// (returning would end it at once after a close, or let it go on after
// Ctrl+C). The system gives a closing console a few seconds.
#include <atomic>

#include "platform/stop.h"
#include "platform/win32_types.h"
#include "platform/windows_service_stop.h"

namespace {

enum StopState : int { kHeld, kAtOnce, kEnding };

std::atomic<int> g_state{kHeld};
std::atomic<bool> g_requested{false};
// Set before the handler is installed and never changed after.
bool g_output_is_console = false;
HANDLE g_wake = nullptr;  // a manual-reset event
// A service reports that it stopped before its process ends.
void (*g_report_stopped)() = nullptr;

// Standard output is unbuffered, so nothing waits in its stream. The line end
// goes straight to the console, and the process ends without the runtime's
// clean-up: on the handler's thread, the stream's lock or the heap's may be
// held by the main thread, which ExitProcess would stop first and the
// clean-up then wait for.
[[noreturn]] void end_process() {
  // What the system's own handler ends a process with; a service that has
  // reported that it stopped ends as asked.
  UINT exit_code = STATUS_CONTROL_C_EXIT;
  if (g_report_stopped != nullptr) {
    g_report_stopped();
    exit_code = 0;
  } else if (g_output_is_console) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "\r\n", 2, &written, nullptr);
  }
  TerminateProcess(GetCurrentProcess(), exit_code);
  ExitProcess(exit_code);  // should the system let this thread go on
}

// Ends the process at once when the program allows it; otherwise wakes the
// program's sleep and returns.
void request_stop() {
  g_requested.store(true);
  int at_once = kAtOnce;
  if (g_state.compare_exchange_strong(at_once, kEnding)) end_process();
  SetEvent(g_wake);
}

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  request_stop();
  for (;;) Sleep(INFINITE);
}

}  // namespace

void platform_catch_stop_requests() {
  DWORD mode = 0;
  g_output_is_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  g_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void platform_catch_stop_requests_beside_keys() {}

void platform_allow_stop_at_once() {
  g_state.store(kAtOnce);
  // A request that came while the stop was held waits for the program.
  if (g_requested.load()) platform_hold_stop();
}

void platform_hold_stop() {
  int at_once = kAtOnce;
  if (g_state.compare_exchange_strong(at_once, kHeld) || at_once == kHeld) return;
  // The handler is ending the process on its own thread.
  for (;;) Sleep(INFINITE);
}

bool platform_stop_requested() {
  return g_requested.load();
}

bool platform_sleep_unless_stopped(std::uint32_t milliseconds) {
  if (g_wake == nullptr) {
    Sleep(milliseconds);
  } else {
    WaitForSingleObject(g_wake, milliseconds);
  }
  return !platform_stop_requested();
}

void platform_end_by_stop() {
  g_state.store(kEnding);
  end_process();
}

void service_end_stops_with(void (*report_stopped)()) {
  g_report_stopped = report_stopped;
}

void service_request_stop() {
  request_stop();
}
