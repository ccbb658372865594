// The terminal's size, and the shadow fitted to it.
//
// The size is asked for (an ioctl) only when it may have changed: after a
// SIGWINCH, which a resize sends to the terminal's foreground process group,
// and at most 100 ms after the last asking, since a process in the background
// gets no SIGWINCH. A progress line would otherwise pay for asking at every
// text twice, once for standard output and once for the row's blanking.
#include <sys/ioctl.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>

#include "platform/posix_clock.h"
#include "platform/posix_terminal_state.h"

namespace {

constexpr std::int64_t kSizeRecheckNanoseconds = 100'000'000;
volatile std::sig_atomic_t g_resized = 1;
std::int64_t g_size_asked_at = 0;  // monotonic_nanoseconds()

extern "C" void note_resize(int) {
  g_resized = 1;
}

// Listens for SIGWINCH, unless the program has a plan of its own for it; then
// the size is asked for every time.
bool arm_resize_notice() {
  static const bool armed = [] {
    struct sigaction current {};
    if (sigaction(SIGWINCH, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return false;
    struct sigaction ours {};
    ours.sa_handler = note_resize;
    ours.sa_flags = SA_RESTART;
    sigemptyset(&ours.sa_mask);
    return sigaction(SIGWINCH, &ours, nullptr) == 0;
  }();
  return armed;
}

}  // namespace

bool terminal_fit(int fd) {
  Terminal& state = terminal();
  const bool sized = state.shadow.columns > 0;
  const bool resizes_noticed = arm_resize_notice();
  const std::int64_t now = monotonic_nanoseconds();
  if (resizes_noticed && sized && !g_resized && now - g_size_asked_at < kSizeRecheckNanoseconds) {
    return true;
  }
  g_resized = 0;
  g_size_asked_at = now;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  const int columns = std::min<int>(size.ws_col, SHRT_MAX);
  const int rows = std::min<int>(size.ws_row, SHRT_MAX);
  if (!sized) {
    model_reset(state.shadow, columns, rows,
                {0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)});
    state.forget_rows();
  } else if (columns != state.shadow.columns || rows != state.shadow.rows) {
    // Terminals move the cursor and the text in their own ways when resized.
    model_resize(state.shadow, columns, rows);
    state.cursor.forget();
    state.forget_rows();
  }
  return true;
}
