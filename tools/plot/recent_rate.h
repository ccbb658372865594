// The recent rate: how fast the results file grew over the last hour of a
// run, where the estimate averages over the whole run and hardly moves once
// the run is days old. The view, the chart and the documentation share this
// one rule.
//
// The window of a run's row ends at that row and starts at the latest row of
// the run at least kRecentWindowSeconds before it, or at the run's first row
// (its baseline) while the run is younger than that. It holds at least
// kRecentWindowRows rows where the run has them, so that a long interval
// still gives a rate of a few samples. The work in the window is the sum of
// the rises of the Mpts column between its neighbouring rows: a fall (the
// results file was shortened or replaced) adds nothing, and the growth after
// it counts again. The rate is 1000 x that work / the seconds between the
// window's first and last rows, in kpts/sec. A window of one row, or whose
// rows stand less than a second apart, has no rate.
#ifndef RIRAVUVAVU_TOOLS_PLOT_RECENT_RATE_H_
#define RIRAVUVAVU_TOOLS_PLOT_RECENT_RATE_H_

#include <cstddef>
#include <vector>

#include "tools/plot/parsed_log.h"

constexpr double kRecentWindowSeconds = 3600;
constexpr std::size_t kRecentWindowRows = 4;
// The recent rate is slow below this share of the run's estimate, once its
// window is whole: the run has slowed for a whole window at least.
constexpr double kSlowShare = 0.5;

struct RecentRate {
  bool known = false;  // false: a window of one row, or of rows in one second
  double kpts_per_second = 0;
  double seconds = 0;  // from the window's first row to its last
  bool whole = false;  // the window reaches back kRecentWindowSeconds
};

// The recent rate at the run's last row; unknown for a run without rows.
RecentRate recent_rate(const LogRun& run);

// The recent rate at every row of the run, in the rows' order.
std::vector<RecentRate> recent_rates(const LogRun& run);

// Whether the rate is well below the run's estimate: a whole window under
// kSlowShare of a positive estimate.
bool recent_rate_is_slow(const RecentRate& rate, double estimate);

#endif  // RIRAVUVAVU_TOOLS_PLOT_RECENT_RATE_H_
