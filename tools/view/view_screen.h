// What the view shows, worked out as a frame of console cells: the latest
// estimate in large digits, the Mpts in the file, the times since the
// baseline and since the last growth, and a chart of the estimate against
// the time since each run's baseline.
#ifndef RIRAVUVAVU_TOOLS_VIEW_VIEW_SCREEN_H_
#define RIRAVUVAVU_TOOLS_VIEW_VIEW_SCREEN_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_types.h"
#include "tools/plot/recent_rate.h"
#include "tools/view/view_log.h"

// The attributes the view draws with, made from the console's own: text
// stays in the console's colours on its background, whatever its theme, and
// colour marks only what means something (a state, a run).
struct ViewColours {
  WORD normal;
  WORD dim;      // axes and notes
  WORD title;    // the title row
  WORD notice;   // the log is missing, truncated, replaced, waited for
  WORD warning;  // stalled, slow: stands out on any background
  WORD current_run;
  WORD recent;
  WORD earlier_runs[4];  // the latest first; further runs take them again
};

// console_attribute is the console's attribute as the view found it; without
// colour (NO_COLOR) every text is in it, and the title and warnings stand out
// in reverse video.
ViewColours view_colours(WORD console_attribute, bool colour);

// Cells row by row from the top-left one, as the console's block writes take
// them; characters are UTF-16 units.
struct ViewFrame {
  int columns = 0;
  int rows = 0;
  std::vector<CHAR_INFO> cells;
};

// The chart's cells as last drawn. Drawing the chart walks every row of the
// log, so a frame takes them from here while the log and the window's size
// are the same, and the times alone change from one frame to the next.
struct ViewChartCache {
  bool valid = false;
  std::uint64_t revision = 0;
  int columns = 0;
  int rows = 0;
  int top = 0;
  std::vector<CHAR_INFO> cells;  // the frame's rows from top to its end
};

// What the log says about its machine now, from its current run, the log's
// last one. While that run has no measured estimate yet (the monitor was
// started again), the estimate and the recent rate are the last ones of the
// latest earlier run that has them, so that a restart does not blank them.
struct ViewFacts {
  int run_number = 0;  // 1-based; 0 without any run
  const LogRun* run = nullptr;
  int shown_run = 0;                 // the run of `measured` and `recent`; 0 without one
  const LogRow* latest = nullptr;    // the last row of the latest run that has one
  const LogRow* measured = nullptr;  // the shown run's last row with a measured estimate
  const LogRow* baseline = nullptr;  // the current run's baseline row, where the log holds it
  double spacing = 0;                // the rows' usual spacing in seconds; 0 when unknown
  RecentRate recent;                 // the shown run's recent rate
  bool slow = false;                 // the current run's recent rate is well below its estimate
  double since_growth = -1;          // seconds since the latest row; -1 without one
  bool late = false;                 // no growth for several usual spacings: most likely stalled
};

// now_uptime is the machine's uptime in seconds, the clock of the log's
// first column. A log of another machine counts its rows on that machine's
// clock: for it, log_age is the seconds since the log file was last written,
// which is when its last row came, and the times since are taken from it.
// Negative: the log is this machine's.
ViewFacts view_facts(const ViewLog& log, double now_uptime, double log_age = -1);

// The frame for a window of the given size. `keys` names the keys in the
// title row.
// `name` names the log in the title row.
ViewFrame render_view(const ViewLog& log, const LogFollower& follower, std::string_view name,
                      double now_uptime, int columns, int rows, const ViewColours& colours,
                      ViewChartCache* chart, std::string_view keys = "q: quit",
                      double log_age = -1);

// One log of the overview of several.
struct OverviewLog {
  std::string name;
  const ViewLog* log;
  const LogFollower* follower;
  double age;  // as view_facts takes it
};

// The overview's order of the logs, as indexes into `logs`: a stalled
// benchmark first, then slowed ones, then logs without a row or without their
// file, then the others; within each, the lowest recent rate against the
// estimate first, then by name.
std::vector<std::size_t> overview_order(std::span<const OverviewLog> logs, double now_uptime);

// One row for each log in `order`, numbered from 1 for the keys that open
// them.
ViewFrame render_overview(std::span<const OverviewLog> logs, std::span<const std::size_t> order,
                          double now_uptime, int columns, int rows, const ViewColours& colours);

// One line without a line end about the log's latest row, for output to a
// file or a pipe: its estimate, Mpts, uptime, run and rows, the recent rate
// and the state as the overview words it.
std::string view_summary_line(const OverviewLog& entry, double now_uptime);

// Whether the log is stalled or slow: it needs a look.
bool view_needs_a_look(const OverviewLog& entry, double now_uptime);

#endif  // RIRAVUVAVU_TOOLS_VIEW_VIEW_SCREEN_H_
