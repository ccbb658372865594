// What the view shows, worked out as a frame of console cells: the latest
// estimate in large digits, the Mpts in the file, the times since the
// baseline and since the last growth, and a chart of the estimate against
// the time since each run's baseline.
#ifndef RIRAVUVAVU_TOOLS_VIEW_VIEW_SCREEN_H_
#define RIRAVUVAVU_TOOLS_VIEW_VIEW_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_types.h"
#include "tools/view/view_log.h"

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

// The frame for a window of the given size. now_uptime is the machine's
// uptime in seconds, the clock of the log's first column.
ViewFrame render_view(const ViewLog& log, const LogFollower& follower, double now_uptime,
                      int columns, int rows, ViewChartCache* chart);

// One line without a line end about the log's latest row, for output to a
// file or a pipe.
std::string view_summary_line(const ViewLog& log, std::string_view log_name);

#endif  // RIRAVUVAVU_TOOLS_VIEW_VIEW_SCREEN_H_
