// riravuvavu-view: shows the monitor's benchmark log live in the terminal or
// the Windows console, following it as it grows; several logs, one per
// machine, side by side in an overview.
//
// Usage: riravuvavu-view [LOG... | FOLDER]   (default: benchcsv.log)
// Exit status: 0, also for the summary lines written when standard output is
// not the console; 1 when such a line cannot be made because a log cannot be
// read, or a folder holds no log; 2 for a bad command line.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "platform/command_switches.h"
#include "platform/console_keys.h"
#include "platform/files.h"
#include "platform/standard_output.h"
#include "platform/start.h"
#include "platform/stop.h"
#include "platform/uptime_clock.h"
#include "platform/win32_types.h"
#include "tools/plot/log_names.h"
#include "tools/view/view_log.h"
#include "tools/view/view_screen.h"

namespace {

// Between two looks at the log the view sleeps in the wait for a key: a new
// row shows within this time, and an idle view costs a few wake-ups a second.
constexpr DWORD kPollMilliseconds = 500;
constexpr int kCtrlC = 3;
constexpr int kEscape = 27;
constexpr int kEnter = 13;
constexpr int kBackspace = 8;
constexpr int kDelete = 127;  // what a terminal's backspace key sends

void print_usage(std::FILE* stream) {
  std::fputs(
      "usage: riravuvavu-view [LOG... | FOLDER]\n"
      "Shows the monitor's benchmark log live: the latest throughput estimate, the\n"
      "recent rate (over the last hour), the Mpts in the results file, the time\n"
      "since the baseline and since the last growth, and a chart of the estimate\n"
      "for every run. Follows the log as it grows, is truncated or replaced.\n"
      "Several logs show as one row each, the one that needs a look first; 1-9\n"
      "opens one, b goes back. q, Esc or Ctrl+C ends it. Without a terminal it\n"
      "prints one line about the latest row of each log.\n"
      "  LOG     a benchmark log of the monitor (default: benchcsv.log)\n"
      "  FOLDER  its *.log files and the benchcsv.log of each folder in it\n",
      stream);
  platform_print(stream, "Manual: %s\n", platform_manual("riravuvavu-view").c_str());
}

int print_summary(const std::vector<std::string>& paths) {
  int status = 0;
  for (const std::string& path : paths) {
    LogFollower follower;
    follower.path = path;
    ViewLog log;
    log_follower_poll(&follower, &log);
    if (follower.state != LogFileState::kPresent) {
      platform_print(stderr, "riravuvavu-view: cannot read '%s': %s\n", path.c_str(),
                     std::strerror(errno));
      status = 1;
      continue;
    }
    platform_print(stdout, "%s\n", view_summary_line(log, path).c_str());
  }
  return status;
}

// The logs of a folder, as a shared folder holds them for several machines:
// its *.log files, and the benchcsv.log of each folder in it; by name.
std::vector<std::string> logs_in_folder(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(platform_path(folder), error)) {
    const std::filesystem::path& path = entry.path();
    std::error_code kind_error;
    if (entry.is_directory(kind_error)) {
      const std::filesystem::path log = path / "benchcsv.log";
      if (std::filesystem::is_regular_file(log, kind_error)) {
        paths.push_back(platform_path_text(log));
      }
    } else if (path.extension() == ".log") {
      paths.push_back(platform_path_text(path));
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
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

struct WatchedLog {
  LogFollower follower;
  ViewLog log;
  ViewChartCache chart;
};

// Whether the log's last row lies after the uptime `now`.
bool ahead_of(const ViewLog& log, double now) {
  const std::vector<LogRun>& runs = log.parsed.runs;
  return !runs.empty() && !runs.back().rows.empty() && runs.back().rows.back().uptime > now;
}

// Seconds since the file was last written; -1 where that cannot be told.
double file_age(const std::string& path) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(platform_path(path), error);
  if (error) return -1;
  const std::chrono::duration<double> age = std::filesystem::file_time_type::clock::now() - written;
  return std::max(0.0, age.count());
}

int run_view(const std::vector<std::string>& paths) {
  if (!platform_console_keys_begin()) return print_summary(paths);
  // A stop request (SIGTERM, SIGHUP, SIGINT) waits for the loop, which ends
  // the view as q does before the request ends the process.
  platform_catch_stop_requests_beside_keys();
  console_set_cursor_shape(0);
  std::vector<WatchedLog> watched(paths.size());
  std::vector<OverviewLog> overview;
  const std::vector<std::string> names = log_names(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    watched[i].follower.path = paths[i];
    overview.push_back({names[i], &watched[i].log, &watched[i].follower, -1});
  }
  const bool several = paths.size() > 1;
  // The log shown whole; none while the overview of several is shown.
  std::size_t open = several ? paths.size() : 0;
  ViewFrame shown;
  Window shown_window;
  for (;;) {
    for (WatchedLog& one : watched) log_follower_poll(&one.follower, &one.log);
    const Window window = console_window();
    if (!(window == shown_window)) shown = ViewFrame{};
    shown_window = window;
    // The uptime, the clock of the log's first column.
    const double now = uptime_seconds();
    // Several logs are most likely several machines', on their own clocks;
    // so is one whose last row lies ahead of this machine's uptime.
    for (std::size_t i = 0; i < watched.size(); ++i) {
      overview[i].age =
          several || ahead_of(watched[i].log, now) ? file_age(watched[i].follower.path) : -1;
    }
    std::vector<std::size_t> order;
    if (open < watched.size()) {
      WatchedLog& one = watched[open];
      show(render_view(one.log, one.follower, now, window.columns, window.rows, &one.chart,
                       several ? "b: back  q: quit" : "q: quit", overview[open].age),
           window, &shown);
    } else {
      order = overview_order(overview, now);
      show(render_overview(overview, order, now, window.columns, window.rows), window, &shown);
    }

    const int key = platform_console_read_key(kPollMilliseconds);
    if (platform_stop_requested()) break;
    if (key == 'q' || key == 'Q' || key == kEscape || key == kCtrlC) break;
    if (open == watched.size() && key >= '1' && key <= '9' &&
        static_cast<std::size_t>(key - '1') < order.size()) {
      open = order[key - '1'];
    } else if (open == watched.size() && key == kEnter && !order.empty()) {
      open = order.front();
    } else if (several && (key == 'b' || key == 'B' || key == kBackspace || key == kDelete)) {
      open = watched.size();
    }
    // Any other key draws the whole window again, as after a resize: the
    // way to mend a screen that something else wrote over.
    if (key != kConsoleNoKey) shown = ViewFrame{};
  }
  platform_console_keys_end();
  // The last frame stays; the prompt comes below it. A stop writes its own
  // line end where standard output is the console.
  const bool stopped = platform_stop_requested();
  if (shown_window.rows > 0) {
    console_move_cursor(shown_window.left, shown_window.top + shown_window.rows - 1);
    if (!stopped || !platform_standard_output_is_console()) console_write_text("\r\n");
  }
  if (stopped) platform_end_by_stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform_start_process();
  argv = platform_arguments(argc, argv);
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    switch (platform_command_switch(argument)) {
      case CommandSwitch::kHelp:
        print_usage(stdout);
        return 0;
      case CommandSwitch::kVersion:
        std::printf("riravuvavu-view %s\n", RIRAVUVAVU_VERSION);
        return 0;
      case CommandSwitch::kNone:
        break;
    }
    if (argument.empty() || argument[0] == '-') {
      print_usage(stderr);
      return 2;
    }
    std::error_code error;
    if (std::filesystem::is_directory(platform_path(argument), error)) {
      const std::vector<std::string> logs = logs_in_folder(std::string(argument));
      if (logs.empty()) {
        platform_print(stderr,
                       "riravuvavu-view: '%s' holds no *.log file and no folder with a "
                       "benchcsv.log\n",
                       argv[i]);
        return 1;
      }
      paths.insert(paths.end(), logs.begin(), logs.end());
    } else {
      paths.emplace_back(argument);
    }
  }
  if (paths.empty()) paths.emplace_back("benchcsv.log");
  if (!platform_standard_output_is_console()) return print_summary(paths);
  return run_view(paths);
}
