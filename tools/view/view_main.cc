// riravuvavu-view: shows the monitor's benchmark log live in the terminal or
// the Windows console, following it as it grows.
//
// Usage: riravuvavu-view [LOG]   (default: benchcsv.log)
// Exit status: 0, also for the one summary line written when standard output
// is not the console; 1 when that line cannot be made because the log cannot
// be read; 2 for a bad command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/console_keys.h"
#include "platform/standard_output.h"
#include "platform/start.h"
#include "platform/win32_timing.h"
#include "tools/view/view_log.h"
#include "tools/view/view_screen.h"

namespace {

// Between two looks at the log the view sleeps in the wait for a key: a new
// row shows within this time, and an idle view costs a few wake-ups a second.
constexpr DWORD kPollMilliseconds = 500;
constexpr int kCtrlC = 3;
constexpr int kEscape = 27;

void print_usage(std::FILE* stream) {
  std::fputs(
      "usage: riravuvavu-view [LOG]\n"
      "Shows the monitor's benchmark log live: the latest throughput estimate, the\n"
      "Mpts in the results file, the time since the baseline and since the last\n"
      "growth, and a chart of the estimate for every run. Follows the log as it\n"
      "grows, is truncated or replaced. q, Esc or Ctrl+C ends it. Without a\n"
      "terminal it prints one line about the latest row.\n"
      "  LOG  the monitor's benchmark log (default: benchcsv.log)\n",
      stream);
  std::fputs(platform_has_man_pages() ? "Manual: man riravuvavu-view\n"
                                      : "Manual: README.txt, beside riravuvavu-view.exe\n",
             stream);
}

// Seconds since the machine started, from the clock whose readings the
// monitor writes into the log's first column.
double uptime_now() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER count{};
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0) {
    return GetTickCount() * 0.001;
  }
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int print_summary(const std::string& path) {
  LogFollower follower;
  follower.path = path;
  ViewLog log;
  log_follower_poll(&follower, &log);
  if (follower.state != LogFileState::kPresent) {
    std::fprintf(stderr, "riravuvavu-view: cannot read '%s': %s\n", path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::printf("%s\n", view_summary_line(log, path).c_str());
  return 0;
}

// Where the frame goes: the console window's top-left cell (1-based) and
// its size.
struct Window {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  bool operator==(const Window&) const = default;
};

Window console_window() {
  Window window;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!console_query_buffer_info(&info)) return window;
  window.left = info.srWindow.Left + 1;
  window.top = info.srWindow.Top + 1;
  window.columns = info.srWindow.Right - info.srWindow.Left + 1;
  window.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return window;
}

bool same_cell(const CHAR_INFO& a, const CHAR_INFO& b) {
  return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

// Writes the rows of the frame that differ from what is shown, as one block
// from the first to the last of them: nothing is cleared first, so nothing
// flickers, and a frame like the one shown writes nothing.
void show(const ViewFrame& frame, const Window& window, ViewFrame* shown) {
  const bool whole = shown->columns != frame.columns || shown->rows != frame.rows;
  int first = frame.rows;
  int last = -1;
  for (int row = 0; row < frame.rows; ++row) {
    const auto begin = frame.cells.begin() + static_cast<std::ptrdiff_t>(row) * frame.columns;
    if (!whole && std::equal(begin, begin + frame.columns,
                             shown->cells.begin() + (begin - frame.cells.begin()), same_cell)) {
      continue;
    }
    first = std::min(first, row);
    last = row;
  }
  if (last >= first) {
    console_restore_block_wide(
        window.left, window.top + first, window.left + frame.columns - 1, window.top + last,
        frame.cells.data() + static_cast<std::size_t>(first) * frame.columns);
  }
  *shown = frame;
}

int run_view(const std::string& path) {
  if (!platform_console_keys_begin()) return print_summary(path);
  console_set_cursor_shape(0);
  LogFollower follower;
  follower.path = path;
  ViewLog log;
  ViewFrame shown;
  Window shown_window;
  ViewChartCache chart;
  for (;;) {
    log_follower_poll(&follower, &log);
    const Window window = console_window();
    if (!(window == shown_window)) shown = ViewFrame{};
    shown_window = window;
    show(render_view(log, follower, uptime_now(), window.columns, window.rows, &chart), window,
         &shown);

    const int key = platform_console_read_key(kPollMilliseconds);
    if (key == 'q' || key == 'Q' || key == kEscape || key == kCtrlC) break;
    // Any other key draws the whole window again, as after a resize: the
    // way to mend a screen that something else wrote over.
    if (key != kConsoleNoKey) shown = ViewFrame{};
  }
  platform_console_keys_end();
  // The last frame stays; the prompt comes below it.
  if (shown_window.rows > 0) {
    console_move_cursor(shown_window.left, shown_window.top + shown_window.rows - 1);
    console_write_text("\r\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform_start_process();
  std::string path = "benchcsv.log";
  bool path_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help" ||
        (platform_slash_switches() && argument == "/?")) {
      print_usage(stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("riravuvavu-view %s\n", RIRAVUVAVU_VERSION);
      return 0;
    }
    if (path_given || argument.empty() || argument[0] == '-') {
      print_usage(stderr);
      return 2;
    }
    path = argument;
    path_given = true;
  }
  if (!platform_standard_output_is_console()) return print_summary(path);
  return run_view(path);
}
