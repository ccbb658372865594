// What the chart and the live view both draw from a log, worked out once:
// each run's points, axes with round ticks, the runs' colours, and the words
// that name the rules behind the lines and the states.
#ifndef RIRAVUVAVU_TOOLS_PLOT_CHART_MODEL_H_
#define RIRAVUVAVU_TOOLS_PLOT_CHART_MODEL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/plot/parsed_log.h"

// A benchmark that has not grown for this many of its rows' usual spacing
// has most likely stalled.
constexpr double kLateSpacings = 3.0;

// time: seconds since the run's first row, its baseline.
struct ChartPoint {
  double time;
  double value;
};

// A run's lines; rows before its baseline are left out.
struct RunPoints {
  std::vector<ChartPoint> estimate;  // the measured estimates (kpts/sec)
  std::vector<ChartPoint> recent;    // the recent rate where it is known (kpts/sec)
  std::vector<ChartPoint> mpts;      // every row's Mpts in the file
  bool has_baseline = false;         // the first row carries no measured estimate
};

RunPoints run_points(const LogRun& run);

// The latest time among the points; 0 for none.
double latest_time(const std::vector<ChartPoint>& points);

// A linear axis whose ticks are round numbers: 1, 2 or 5 times a power of ten.
struct ChartAxis {
  double low;
  double high;
  double step;   // between ticks
  int decimals;  // of the tick labels

  // The ticks within [low, high], from low up.
  std::vector<double> ticks() const;
  std::string label(double value) const;
  // Maps a value of [low, high] onto [from, to].
  double map(double value, double from, double to) const;
};

// An axis for values in [low, high] with at most about max_ticks steps: its
// ends are ticks, and there is room above the highest value, so that a line
// at it stays off the plot's border. With include_zero it starts at 0 or
// below.
ChartAxis value_axis(double low, double high, bool include_zero, int max_ticks);

// The same with ends that are the values' own, the room above included, and
// round ticks inside: for a plot a few rows high, where ends at ticks would
// leave most rows empty.
ChartAxis fitted_value_axis(double low, double high, bool include_zero, int max_ticks);

// An axis that ends where the data do, [first, last], its round ticks inside.
ChartAxis span_axis(double first, double last, int max_ticks);

// A run's colour, in the chart and as a console colour (bits 1 blue, 2 green,
// 4 red, 8 bright). Index 0 is the current run's; the earlier runs, counted
// back from it, take the next ones, and the colours come round again.
struct RunColour {
  std::string_view svg;
  int console;
};
const RunColour& run_colour(std::size_t index);
// How many different colours the view's runs take before they come round.
constexpr std::size_t kConsoleRunColours = 5;

// The recent rate's window in words: "1h", or in full "1 hour".
std::string recent_window_words(bool in_full);
// The slow share of the estimate in words: "half", or "40%".
std::string slow_share_words();
// The stall rule in words: "3 spacings".
std::string late_words();

#endif  // RIRAVUVAVU_TOOLS_PLOT_CHART_MODEL_H_
