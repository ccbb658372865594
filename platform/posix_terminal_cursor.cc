// The cursor's account: asking the terminal where its cursor is (DSR), when
// the account cannot know.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/posix_clock.h"
#include "platform/posix_terminal_restore.h"
#include "platform/posix_terminal_state.h"
#include "platform/posix_vt.h"

namespace {

// Long enough for a round trip over a slow network link; paid at most once
// when the terminal never answers.
constexpr std::int64_t kReportTimeoutNanoseconds = 1'000'000'000;

// Asks the terminal where its cursor is, waiting a short while for the
// answer with echo and line editing off; the terminal's mode is put back at
// once.
bool ask_cursor_position(int fd, int* column, int* row) {
  termios before{};
  if (tcgetattr(fd, &before) != 0) return false;
  termios quiet = before;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  const bool was_changed = termios_as_found() != nullptr;
  termios_changing(before);
  bool answered = false;
  if (tcsetattr(fd, TCSANOW, &quiet) == 0 && terminal_send(fd, vt(Vt::kReportCursor))) {
    std::string reply;
    const std::int64_t deadline = monotonic_nanoseconds() + kReportTimeoutNanoseconds;
    for (;;) {
      const std::int64_t left = deadline - monotonic_nanoseconds();
      if (left <= 0) break;
      pollfd ready{fd, POLLIN, 0};
      const int polled = poll(&ready, 1, static_cast<int>((left + 999'999) / 1'000'000));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) break;
      char byte = 0;
      if (read(fd, &byte, 1) != 1) continue;
      reply += byte;
      if (byte != 'R') continue;
      // Keys typed meanwhile may precede the answer; the answer is the tail.
      const std::size_t start_of_answer = reply.rfind("\x1b[");
      if (start_of_answer == std::string::npos) continue;
      if (std::sscanf(reply.c_str() + start_of_answer, "\x1b[%d;%dR", row, column) == 2) {
        answered = true;
        break;
      }
    }
  }
  tcsetattr(fd, TCSANOW, &before);
  if (!was_changed) termios_back_as_found();
  return answered;
}

}  // namespace

void terminal_locate_cursor(int fd) {
  Terminal& state = terminal();
  if (state.cursor.whole() || state.cursor.report_unanswered) return;
  // Only the foreground process may read the terminal: a background one
  // would be stopped. It asks once it is in the foreground again.
  if (tcgetpgrp(fd) != getpgrp()) return;
  int column = 0;
  int row = 0;
  if (!ask_cursor_position(fd, &column, &row)) {
    state.cursor.report_unanswered = true;
    return;
  }
  state.shadow.cursor.X = static_cast<SHORT>(std::clamp(column - 1, 0, state.shadow.columns - 1));
  state.shadow.cursor.Y = static_cast<SHORT>(std::clamp(row - 1, 0, state.shadow.rows - 1));
  state.shadow.wrap_pending = false;
  state.cursor.column_known = true;
  state.cursor.row_known = true;
}
