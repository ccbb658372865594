// riravuvavu-view: shows the monitor's benchmark log live in the terminal or
// the Windows console, following it as it grows; several logs, one per
// machine, side by side in an overview.
//
// Usage: riravuvavu-view [LOG | FOLDER]...   (default: benchcsv.log)
// Exit status: 0 when the view was ended or the summary lines were written;
// 1 when a log cannot be read for its summary line, or a folder holds no
// log; 2 for a bad command line; 3 when a summary line says STALLED or SLOW.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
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
#include "tools/plot/log_folder.h"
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
      "usage: riravuvavu-view [LOG | FOLDER]...\n"
      "Shows the monitor's benchmark log live: the latest throughput estimate, the\n"
      "recent rate (over the last hour), the Mpts in the results file, the time\n"
      "since the baseline and since the last growth, and a chart of the estimate\n"
      "for every run. Follows the log as it grows, is truncated or replaced.\n"
      "Several logs show as one row each, the one that needs a look first; 1-9\n"
      "opens one, b goes back. q, Esc or Ctrl+C ends it. Without a terminal it\n"
      "prints one line about the latest row of each log, and exits with 3 when one\n"
      "is stalled or slow.\n"
      "  LOG     a benchmark log of the monitor (default: benchcsv.log)\n"
      "  FOLDER  its *.log files and the benchcsv.log of each folder in it\n",
      stream);
  platform_print(stream, "Manual: %s\n", platform_manual("riravuvavu-view").c_str());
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

// The logs the command line names, and the folders among them, whose logs
// are looked for again as the view runs: a machine's log may come later.
struct Watch {
  std::vector<std::string> folders;
  std::vector<std::string> paths;  // in the order found; none is ever dropped
  std::vector<WatchedLog> logs;    // one per path
  std::vector<std::string> names;
};

// Adds the logs that appeared in the folders; true when there are new ones.
bool look_for_new_logs(Watch* watch) {
  bool added = false;
  for (const std::string& folder : watch->folders) {
    for (std::string& path : logs_in_folder(folder)) {
      if (std::find(watch->paths.begin(), watch->paths.end(), path) != watch->paths.end()) continue;
      watch->paths.push_back(std::move(path));
      added = true;
    }
  }
  if (!added) return false;
  watch->logs.resize(watch->paths.size());
  for (std::size_t i = 0; i < watch->paths.size(); ++i)
    watch->logs[i].follower.path = watch->paths[i];
  watch->names = log_names(watch->paths);
  return true;
}

// The overview's record of each log, with the time since its last row.
// Several logs are most likely several machines', on their own clocks; so is
// one whose last row lies ahead of this machine's uptime: their time since
// growth is the time since the file was last written.
std::vector<OverviewLog> overview_of(Watch& watch, bool several, double now) {
  std::vector<OverviewLog> overview;
  for (std::size_t i = 0; i < watch.logs.size(); ++i) {
    WatchedLog& one = watch.logs[i];
    const double age = several || ahead_of(one.log, now) ? file_age(one.follower.path) : -1;
    overview.push_back({watch.names[i], &one.log, &one.follower, age});
  }
  return overview;
}

// One line for each log. Returns 1 when a log cannot be read, else 3 when a
// log is stalled or slow, else 0.
int print_summary(Watch& watch) {
  const double now = uptime_seconds();
  // Why each log could not be read, taken at once, before other calls set errno.
  std::vector<int> reasons;
  for (WatchedLog& one : watch.logs) {
    errno = 0;
    log_follower_poll(&one.follower, &one.log);
    reasons.push_back(errno);
  }
  const std::vector<OverviewLog> overview =
      overview_of(watch, watch.logs.size() > 1 || !watch.folders.empty(), now);
  int status = 0;
  bool needs_a_look = false;
  for (std::size_t i = 0; i < overview.size(); ++i) {
    if (watch.logs[i].follower.state != LogFileState::kPresent) {
      platform_print(stderr, "riravuvavu-view: cannot read '%s': %s\n", watch.paths[i].c_str(),
                     std::strerror(reasons[i]));
      status = 1;
      continue;
    }
    // Scripts find the log by its path.
    OverviewLog by_path = overview[i];
    by_path.name = watch.paths[i];
    platform_print(stdout, "%s\n", view_summary_line(by_path, now).c_str());
    needs_a_look = needs_a_look || view_needs_a_look(overview[i], now);
  }
  return status != 0 ? status : needs_a_look ? 3 : 0;
}

// The console's attributes as found; the view draws its text in them.
WORD console_attribute() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return console_query_buffer_info(&info) ? info.wAttributes : 0x07;
}

// Colour unless the user asked for none (https://no-color.org).
bool colour_wanted() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour == nullptr || no_colour[0] == '\0';
}

// Folders are looked at again every this many looks at the logs.
constexpr int kFolderPolls = 4;

int run_view(Watch& watch) {
  if (!platform_console_keys_begin()) return print_summary(watch);
  // A stop request (SIGTERM, SIGHUP, SIGINT) waits for the loop, which ends
  // the view as q does before the request ends the process.
  platform_catch_stop_requests_beside_keys();
  const ViewColours colours = view_colours(console_attribute(), colour_wanted());
  console_set_cursor_shape(0);
  const bool several = watch.logs.size() > 1 || !watch.folders.empty();
  // The log shown whole; none while the overview of several is shown.
  std::optional<std::size_t> open;
  if (!several) open = 0;
  ViewFrame shown;
  Window shown_window;
  for (int poll = 1;; ++poll) {
    if (poll % kFolderPolls == 0 && look_for_new_logs(&watch)) shown = ViewFrame{};
    for (WatchedLog& one : watch.logs) log_follower_poll(&one.follower, &one.log);
    const Window window = console_window();
    if (!(window == shown_window)) shown = ViewFrame{};
    shown_window = window;
    // The uptime, the clock of the log's first column.
    const double now = uptime_seconds();
    const std::vector<OverviewLog> overview = overview_of(watch, several, now);
    std::vector<std::size_t> order;
    if (open) {
      WatchedLog& one = watch.logs[*open];
      show(render_view(one.log, one.follower, watch.names[*open], now, window.columns, window.rows,
                       colours, &one.chart, several ? "b: back  q: quit" : "q: quit",
                       overview[*open].age),
           window, &shown);
    } else {
      order = overview_order(overview, now);
      show(render_overview(overview, order, now, window.columns, window.rows, colours), window,
           &shown);
    }

    const int key = platform_console_read_key(kPollMilliseconds);
    if (platform_stop_requested()) break;
    if (key == 'q' || key == 'Q' || key == kEscape || key == kCtrlC) break;
    if (!open && key >= '1' && key <= '9' && static_cast<std::size_t>(key - '1') < order.size()) {
      open = order[key - '1'];
    } else if (!open && key == kEnter && !order.empty()) {
      open = order.front();
    } else if (several && (key == 'b' || key == 'B' || key == kBackspace || key == kDelete)) {
      open.reset();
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

// A bad command line: what was wrong, then the usage.
int usage_error(const std::string& reason) {
  platform_print(stderr, "riravuvavu-view: %s\n", reason.c_str());
  print_usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform_start_process();
  argv = platform_arguments(argc, argv);
  Watch watch;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (platform_answer_command_switch(argument, print_usage,
                                       "riravuvavu-view " RIRAVUVAVU_VERSION "\n")) {
      return 0;
    }
    if (argument.empty()) return usage_error("an empty argument names no log");
    if (argument[0] == '-') return usage_error("unknown option '" + std::string(argument) + "'");
    const std::string path(argument);
    if (is_log_folder(path)) {
      const std::vector<std::string> logs = logs_in_folder(path);
      if (logs.empty()) {
        platform_print(stderr,
                       "riravuvavu-view: '%s' holds no *.log file and no folder with a "
                       "benchcsv.log\n",
                       argv[i]);
        return 1;
      }
      watch.folders.push_back(path);
    } else {
      watch.paths.push_back(path);
    }
  }
  if (watch.paths.empty() && watch.folders.empty()) watch.paths.emplace_back("benchcsv.log");
  watch.logs.resize(watch.paths.size());
  for (std::size_t i = 0; i < watch.paths.size(); ++i) watch.logs[i].follower.path = watch.paths[i];
  watch.names = log_names(watch.paths);
  look_for_new_logs(&watch);
  if (!platform_standard_output_is_console()) return print_summary(watch);
  return run_view(watch);
}
