// Restoring the terminal when a signal ends the process.
#include "platform/posix_terminal_restore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/posix_terminal.h"
#include "platform/posix_vt.h"

namespace {

// Read by the signal handler: the termios to put back while ours is in force,
// and whether the cursor or the colours were changed.
termios g_saved_termios;
volatile std::sig_atomic_t g_termios_changed = 0;
volatile std::sig_atomic_t g_looks_changed = 0;
// The looks put back, built before any handler can need them.
char g_looks_reset[32];
std::size_t g_looks_reset_length = 0;

extern "C" void restore_terminal_and_reraise(int signal_number) {
  const int saved_errno = errno;
  terminal_restore_after_signal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  errno = saved_errno;
}

// Takes over the signals that would end the process, unless the program has
// a plan of its own for them (a handler, or ignoring them). The monitor's own
// handler (posix_stop.cc) restores the terminal itself.
void arm_signal_restore() {
  static bool armed = false;
  if (armed) return;
  armed = true;
  const std::string reset =
      vt(Vt::kGraphicRendition, {0}) + vt(Vt::kShowCursor) + vt(Vt::kCursorShape, {0});
  g_looks_reset_length = std::min(reset.size(), sizeof g_looks_reset);
  std::memcpy(g_looks_reset, reset.data(), g_looks_reset_length);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction ours {};
    ours.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&ours.sa_mask);
    sigaction(signal_number, &ours, nullptr);
  }
}

}  // namespace

const termios* termios_as_found() {
  return g_termios_changed != 0 ? &g_saved_termios : nullptr;
}

void termios_changing(const termios& current) {
  // Kept before the change, so a signal in between finds it.
  if (g_termios_changed == 0) g_saved_termios = current;
  arm_signal_restore();
  g_termios_changed = 1;
}

void termios_back_as_found() {
  g_termios_changed = 0;
}

void looks_changing() {
  arm_signal_restore();
  g_looks_changed = 1;
}

void terminal_restore_after_signal() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (g_termios_changed) tcsetattr(fd, TCSANOW, &g_saved_termios);
  if (g_looks_changed) {
    [[maybe_unused]] const ssize_t ignored = write(fd, g_looks_reset, g_looks_reset_length);
  }
  close(fd);
}
