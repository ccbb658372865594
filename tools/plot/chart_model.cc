#include "tools/plot/chart_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "tools/plot/recent_rate.h"

namespace {

// The colours of the chart's series; the first five also stand for the
// view's runs, in plain console colours that read on light and dark
// terminals. Blue, faint on many dark themes, is not the first earlier run's.
constexpr std::array<RunColour, 10> kRunColours = {{
    {"#2ca02c", 0x02},  // green
    {"#9467bd", 0x05},  // purple, magenta
    {"#1f77b4", 0x01},  // blue
    {"#ff7f0e", 0x06},  // orange, dark yellow
    {"#7f7f7f", 0x08},  // grey
    {"#d62728", 0x04},
    {"#8c564b", 0x06},
    {"#e377c2", 0x05},
    {"#17becf", 0x03},
    {"#bcbd22", 0x06},
}};

// The round step, 1, 2 or 5 times a power of ten, at least `raw`.
double round_step(double raw) {
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / power;
  return (fraction <= 1.0 ? 1.0 : fraction <= 2.0 ? 2.0 : fraction <= 5.0 ? 5.0 : 10.0) * power;
}

// A span finer than the log's resolution, or than the numbers can tell
// apart, is widened: the step and its labels stay finite.
void widen_tiny_span(double* low, double* high) {
  if (*high - *low > std::max(std::max(std::abs(*low), std::abs(*high)) * 1e-9, 0.01)) return;
  const double pad = std::max(std::abs(*high) * 0.1, 1.0);
  *low -= pad;
  *high += pad;
}

int decimals_of(double step) {
  return std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
}

// Headroom above the highest value, as a share of the span.
constexpr double kHeadroom = 0.05;

}  // namespace

RunPoints run_points(const LogRun& run) {
  RunPoints points;
  if (run.rows.empty()) return points;
  points.has_baseline = !run.rows.front().estimate_measured;
  const std::vector<RecentRate> rates = recent_rates(run);
  const double start = run.rows.front().uptime;
  for (std::size_t i = 0; i < run.rows.size(); ++i) {
    const LogRow& row = run.rows[i];
    if (before_baseline(run, row)) continue;
    const double time = row.uptime - start;
    points.mpts.push_back({time, row.mpts});
    if (row.estimate_measured) points.estimate.push_back({time, row.estimate});
    if (rates[i].known) points.recent.push_back({time, rates[i].kpts_per_second});
  }
  return points;
}

double latest_time(const std::vector<ChartPoint>& points) {
  double latest = 0;
  for (const ChartPoint& point : points) latest = std::max(latest, point.time);
  return latest;
}

std::vector<double> ChartAxis::ticks() const {
  std::vector<double> values;
  const double first = std::ceil(low / step - 1e-9);
  for (double i = first; (i - 1e-9) * step <= high; ++i) values.push_back(i * step);
  return values;
}

std::string ChartAxis::label(double value) const {
  if (std::abs(value) < step / 2) value = 0.0;  // no "-0"
  // Room for the longest double in fixed notation.
  char text[400];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

double ChartAxis::map(double value, double from, double to) const {
  return from + (value - low) / (high - low) * (to - from);
}

ChartAxis fitted_value_axis(double low, double high, bool include_zero, int max_ticks) {
  if (include_zero) {
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  widen_tiny_span(&low, &high);
  high += (high - low) * kHeadroom;
  return span_axis(low, high, max_ticks);
}

ChartAxis value_axis(double low, double high, bool include_zero, int max_ticks) {
  ChartAxis axis = fitted_value_axis(low, high, include_zero, max_ticks);
  axis.low = std::floor(axis.low / axis.step) * axis.step;
  axis.high = std::ceil(axis.high / axis.step) * axis.step;
  return axis;
}

ChartAxis span_axis(double first, double last, int max_ticks) {
  widen_tiny_span(&first, &last);
  const double step = round_step((last - first) / std::max(max_ticks, 1));
  return {first, last, step, decimals_of(step)};
}

const RunColour& run_colour(std::size_t index) {
  return kRunColours[index % kRunColours.size()];
}

std::string recent_window_words(bool in_full) {
  const long long minutes = std::llround(kRecentWindowSeconds / 60);
  const bool hours = minutes % 60 == 0;
  const long long count = hours ? minutes / 60 : minutes;
  if (!in_full) return std::to_string(count) + (hours ? "h" : "m");
  return std::to_string(count) + (hours ? " hour" : " minute") + (count == 1 ? "" : "s");
}

std::string slow_share_words() {
  if (kSlowShare == 0.5) return "half";
  return std::to_string(std::lround(kSlowShare * 100)) + "%";
}

std::string late_words() {
  return std::to_string(std::lround(kLateSpacings)) + " spacings";
}
