// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP.
//
// One state word, changed only by compare-and-swap, decides between the
// handler and the program: the handler ends the process only when it finds the
// word at "at once" and turns it to "ending"; the program takes it back to
// "held" before it writes anything that a stop must not cut. So the process
// never ends in the middle of a log write, and a request that finds the word
// held waits for the program, woken from its sleep through a pipe of our own
// (the handler may run on any thread, where a signal would not cut the
// sleep short).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>

#include "platform/posix_clock.h"
#include "platform/posix_terminal.h"
#include "platform/stop.h"

namespace {

enum StopState : int { kHeld, kAtOnce, kEnding };

std::atomic<int> g_state{kHeld};
std::atomic<int> g_requested{0};  // the first request's signal, 0 for none
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// Set before the handler is installed and never changed after.
bool g_output_is_terminal = false;
int g_wake_read = -1;
int g_wake_write = -1;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void end_by_signal(int signal_number) {
  if (g_output_is_terminal) {
    while (write(STDOUT_FILENO, "\n", 1) < 0 && errno == EINTR) {
    }
  }
  terminal_restore_after_signal();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Inside the handler the signal is blocked until it returns: let it through
  // now, on this thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // only if the signal did not end the process
}

extern "C" void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  int none = 0;
  g_requested.compare_exchange_strong(none, signal_number);
  int at_once = kAtOnce;
  if (g_state.compare_exchange_strong(at_once, kEnding)) end_by_signal(g_requested.load());
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = write(g_wake_write, &byte, 1);
  errno = saved_errno;
}

bool make_wake_pipe() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  for (const int end : ends) {
    fcntl(end, F_SETFD, FD_CLOEXEC);
    fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
  }
  g_wake_read = ends[0];
  g_wake_write = ends[1];
  return true;
}

}  // namespace

void platform_catch_stop_requests() {
  g_output_is_terminal = isatty(STDOUT_FILENO) != 0;
  make_wake_pipe();
  struct sigaction ours {};
  ours.sa_handler = on_stop_signal;
  // Reads and writes interrupted by a request that waits simply go on.
  ours.sa_flags = SA_RESTART;
  sigemptyset(&ours.sa_mask);
  for (const int signal_number : kStopSignals) sigaddset(&ours.sa_mask, signal_number);
  for (const int signal_number : kStopSignals) {
    struct sigaction current {};
    // A signal ignored at start (nohup, a background job) stays ignored.
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &ours, nullptr);
  }
}

void platform_catch_stop_requests_beside_keys() {
  platform_catch_stop_requests();
}

void platform_allow_stop_at_once() {
  g_state.store(kAtOnce);
  // A request that came while the stop was held waits for the program.
  if (g_requested.load() != 0) platform_hold_stop();
}

void platform_hold_stop() {
  int at_once = kAtOnce;
  if (g_state.compare_exchange_strong(at_once, kHeld) || at_once == kHeld) return;
  // The handler is ending the process on another thread.
  for (;;) pause();
}

bool platform_stop_requested() {
  return g_requested.load() != 0;
}

bool platform_sleep_unless_stopped(std::uint32_t milliseconds) {
  const std::int64_t deadline =
      monotonic_nanoseconds() + static_cast<std::int64_t>(milliseconds) * 1000000;
  for (;;) {
    if (platform_stop_requested()) return false;
    const std::int64_t remaining = deadline - monotonic_nanoseconds();
    if (remaining <= 0) return true;
    // Whole milliseconds, rounded up so that the sleep is never short.
    const std::int64_t wait = (remaining + 999999) / 1000000;
    pollfd wake{g_wake_read, POLLIN, 0};
    const int ready =
        poll(&wake, g_wake_read >= 0 ? 1 : 0, static_cast<int>(wait < INT_MAX ? wait : INT_MAX));
    if (ready > 0) {
      char bytes[16];
      while (read(g_wake_read, bytes, sizeof bytes) > 0) {
      }
    }
  }
}

void platform_end_by_stop() {
  g_state.store(kEnding);
  const int signal_number = g_requested.load();
  end_by_signal(signal_number != 0 ? signal_number : SIGTERM);
}
