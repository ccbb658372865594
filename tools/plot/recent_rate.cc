#include "tools/plot/recent_rate.h"

#include <algorithm>

namespace {

// The Mpts that row i added to the row before it; a fall adds nothing.
double rise(const LogRun& run, std::size_t i) {
  return std::max(0.0, run.rows[i].mpts - run.rows[i - 1].mpts);
}

bool before_window(const LogRun& run, std::size_t row, std::size_t end) {
  return run.rows[row].uptime <= run.rows[end].uptime - kRecentWindowSeconds;
}

struct Window {
  std::size_t start;
  bool whole;
};

// `reach`: the latest row at least a window before row `end`, or `end` itself
// when there is none.
Window window_of(std::size_t reach, std::size_t end) {
  Window window{reach, reach != end};
  if (!window.whole) window.start = 0;
  if (end + 1 >= kRecentWindowRows)
    window.start = std::min(window.start, end + 1 - kRecentWindowRows);
  return window;
}

RecentRate rate_of(const LogRun& run, Window window, std::size_t end, double work) {
  RecentRate rate;
  rate.whole = window.whole;
  rate.seconds = run.rows[end].uptime - run.rows[window.start].uptime;
  // The log's clock counts whole seconds: a shorter window is rows of one
  // second, and over it the rate of edited fractions would know no bound.
  if (window.start == end || !(rate.seconds >= 1)) return rate;
  rate.known = true;
  rate.kpts_per_second = 1000.0 * work / rate.seconds;
  return rate;
}

}  // namespace

RecentRate recent_rate(const LogRun& run) {
  if (run.rows.empty()) return {};
  const std::size_t end = run.rows.size() - 1;
  std::size_t reach = end;
  for (std::size_t row = end; row-- > 0;) {
    if (before_window(run, row, end)) {
      reach = row;
      break;
    }
  }
  const Window window = window_of(reach, end);
  double work = 0;
  for (std::size_t i = window.start + 1; i <= end; ++i) work += rise(run, i);
  return rate_of(run, window, end, work);
}

std::vector<RecentRate> recent_rates(const LogRun& run) {
  // risen[i]: the Mpts that the rows up to row i added.
  std::vector<double> risen(run.rows.size(), 0.0);
  for (std::size_t i = 1; i < run.rows.size(); ++i) risen[i] = risen[i - 1] + rise(run, i);
  std::vector<RecentRate> rates;
  rates.reserve(run.rows.size());
  // Rows before the window stay before it as the window moves on.
  std::size_t before = 0;
  for (std::size_t end = 0; end < run.rows.size(); ++end) {
    while (before < end && before_window(run, before, end)) ++before;
    const Window window = window_of(before == 0 ? end : before - 1, end);
    rates.push_back(rate_of(run, window, end, risen[end] - risen[window.start]));
  }
  return rates;
}

bool recent_rate_is_slow(const RecentRate& rate, double estimate) {
  return rate.known && rate.whole && estimate > 0 && rate.kpts_per_second < kSlowShare * estimate;
}
