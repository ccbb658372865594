#include "tools/plot/svg_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "tools/plot/chart_model.h"
#include "tools/plot/svg_writer.h"

namespace {

// Page layout in SVG user units (pixels at 100 % zoom).
constexpr double kWidth = 1000;
constexpr double kHeight = 700;
constexpr double kPlotLeft = 90;
constexpr double kPlotRight = 760;
constexpr double kLegendLeft = 785;
constexpr double kLegendTop = 90;
constexpr double kLegendRowHeight = 20;
constexpr std::size_t kLegendMaxRows = 28;
// Longer log names are shortened from the front to fit beside the plot.
constexpr std::size_t kLegendNameLength = 32;
// Series with at most this many points also get a dot per point: a lone point
// would otherwise draw nothing.
constexpr std::size_t kMaxPointsWithDots = 60;
constexpr int kTimeTicks = 8;
constexpr int kValueTicks = 5;
constexpr std::string_view kNeutral = "#555";

// One run of one log, drawn in its own colour.
struct Series {
  const LogRun* run;
  std::size_t log;  // index into the logs
  std::string_view colour;
  RunPoints points;
  double start;       // where the run's baseline stands on the time axis, in seconds
  bool after_reboot;  // starts at a lower uptime than the run before it ended
};

struct Panel {
  std::string_view column;  // names the panel in the document
  std::string_view title;   // the y axis title, with its unit
  double top;
  double bottom;
  bool include_zero;
  std::vector<ChartPoint> RunPoints::*line;
  bool with_recent_and_baselines;  // the recent rate beside the line, a mark at each baseline
};

constexpr std::array<Panel, 2> kPanels = {{
    {"estimate", "Estimate (kpts/sec)", 80, 320, true, &RunPoints::estimate, true},
    {"mpts", "Mpts in file", 390, 630, false, &RunPoints::mpts, false},
}};

// The time axis counts in the largest unit of which the data span at least two.
struct TimeUnit {
  std::string_view name;
  double seconds;
};

constexpr std::array<TimeUnit, 4> kTimeUnits = {{
    {"seconds", 1},
    {"minutes", 60},
    {"hours", 3600},
    {"days", 86400},
}};

const TimeUnit& choose_time_unit(double span) {
  const TimeUnit* chosen = &kTimeUnits[0];
  for (const TimeUnit& unit : kTimeUnits) {
    if (span >= 2 * unit.seconds) chosen = &unit;
  }
  return *chosen;
}

// The time axis, in its unit, and where a point of a series stands on the page.
struct TimeScale {
  TimeUnit unit;
  ChartAxis axis;
  double x(const Series& one, double time) const {
    return axis.map((one.start + time) / unit.seconds, kPlotLeft, kPlotRight);
  }
};

std::string legend_name(std::string_view name) {
  if (name.size() <= kLegendNameLength) return std::string(name);
  return "..." + std::string(name.substr(name.size() - (kLegendNameLength - 3)));
}

ChartAxis panel_axis(const Panel& panel, const std::vector<Series>& series) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const Series& one : series) {
    for (const auto* line : {&(one.points.*panel.line), &one.points.recent}) {
      if (line == &one.points.recent && !panel.with_recent_and_baselines) continue;
      for (const ChartPoint& point : *line) {
        low = std::min(low, point.value);
        high = std::max(high, point.value);
      }
    }
  }
  if (low > high) low = high = 0.0;  // no run has a point in this panel
  return value_axis(low, high, panel.include_zero, kValueTicks);
}

// Grid lines and tick labels; a label stands exactly at its tick's coordinate.
void draw_grid(SvgWriter& svg, const Panel& panel, const TimeScale& time, const ChartAxis& y) {
  svg.open("g", {{"class", "grid"}, {"stroke", "#e4e4e4"}, {"stroke-width", "1"}});
  for (const double tick : time.axis.ticks()) {
    const double x = time.axis.map(tick, kPlotLeft, kPlotRight);
    svg.element("line", {{"x1", x}, {"y1", panel.top}, {"x2", x}, {"y2", panel.bottom}});
  }
  for (const double tick : y.ticks()) {
    const double at = y.map(tick, panel.bottom, panel.top);
    svg.element("line", {{"x1", kPlotLeft}, {"y1", at}, {"x2", kPlotRight}, {"y2", at}});
  }
  svg.close();
  svg.open("g", {{"font-size", "12"}, {"fill", "#333"}});
  for (const double tick : time.axis.ticks()) {
    svg.element("text",
                {{"class", "xtick"},
                 {"text-anchor", "middle"},
                 {"x", time.axis.map(tick, kPlotLeft, kPlotRight)},
                 {"y", panel.bottom + 18}},
                time.axis.label(tick));
  }
  for (const double tick : y.ticks()) {
    svg.element("text",
                {{"class", "ytick"},
                 {"text-anchor", "end"},
                 {"dominant-baseline", "middle"},
                 {"x", kPlotLeft - 8},
                 {"y", y.map(tick, panel.bottom, panel.top)}},
                y.label(tick));
  }
  svg.close();
}

void draw_axes(SvgWriter& svg, const Panel& panel, const TimeScale& time,
               std::string_view time_title) {
  svg.element("path", {{"stroke", "#000"},
                       {"stroke-width", "1"},
                       {"fill", "none"},
                       {"d", std::string("M")
                                 .append(svg_number(kPlotLeft))
                                 .append(",")
                                 .append(svg_number(panel.top))
                                 .append("V")
                                 .append(svg_number(panel.bottom))
                                 .append("H")
                                 .append(svg_number(kPlotRight))}});
  svg.element("text",
              {{"class", "ytitle"},
               {"font-size", "13"},
               {"text-anchor", "middle"},
               {"transform", std::string("translate(24,")
                                 .append(svg_number((panel.top + panel.bottom) / 2))
                                 .append(") rotate(-90)")}},
              panel.title);
  svg.element("text",
              {{"class", "xtitle"},
               {"font-size", "13"},
               {"text-anchor", "middle"},
               {"x", (kPlotLeft + kPlotRight) / 2},
               {"y", panel.bottom + 40}},
              std::string(time_title) + " (" + std::string(time.unit.name) + ")");
}

// One dashed mark where each run's baseline stands. Runs whose baselines
// stand at one place (every run, on the axis of the time since the
// baseline) share one mark in a neutral colour, rather than stacking their
// colours into the last one's.
void draw_baselines(SvgWriter& svg, const Panel& panel, const TimeScale& time,
                    std::span<const ChartedLog> logs, const std::vector<Series>& series) {
  std::vector<const Series*> marked;
  for (const Series& one : series) {
    if (one.points.has_baseline) marked.push_back(&one);
  }
  for (std::size_t i = 0; i < marked.size(); ++i) {
    const double x = time.x(*marked[i], 0);
    const auto same_place = [&](const Series* other) {
      return std::abs(time.x(*other, 0) - x) < 1;
    };
    if (std::any_of(marked.begin(), marked.begin() + i, same_place)) continue;
    const bool shared = std::any_of(marked.begin() + i + 1, marked.end(), same_place);
    const Series& one = *marked[i];
    const std::string run = std::to_string(one.run->number);
    const SvgAttributes common = {
        {"stroke-width", "1"}, {"stroke-dasharray", "4 3"}, {"x1", x}, {"y1", panel.top}, {"x2", x},
        {"y2", panel.bottom}};
    if (shared) {
      svg.open("g", {{"class", "baseline-shared"}, {"stroke", kNeutral}});
    } else {
      svg.open("g", {{"class", "baseline"},
                     {"data-log", logs[one.log].name},
                     {"data-run", run},
                     {"stroke", one.colour}});
    }
    svg.element("line", common);
    svg.close();
  }
}

// A series' line, with a dot at each point while they are few.
void draw_line(SvgWriter& svg, const TimeScale& time, const ChartAxis& y, const Panel& panel,
               const Series& one, const std::vector<ChartPoint>& points, std::string_view kind,
               std::string_view log_name) {
  if (points.empty()) return;
  std::vector<SvgPoint> places;
  for (const ChartPoint& point : points) {
    places.push_back({time.x(one, point.time), y.map(point.value, panel.bottom, panel.top)});
  }
  const bool recent = kind == "recent";
  svg.element("polyline", {{"class", kind},
                           {"data-log", log_name},
                           {"data-run", std::to_string(one.run->number)},
                           {"fill", "none"},
                           {"stroke-width", recent ? "1.5" : "2"},
                           {"stroke-dasharray", recent ? "6 3" : "none"},
                           {"stroke-linejoin", "round"},
                           {"stroke", one.colour},
                           {"points", svg_point_list(places)}});
  if (recent || places.size() > kMaxPointsWithDots) return;
  svg.open("g", {{"fill", one.colour}});
  for (const SvgPoint& place : places) {
    svg.element("circle", {{"r", "3"}, {"cx", place.x}, {"cy", place.y}});
  }
  svg.close();
}

void draw_panel(SvgWriter& svg, const Panel& panel, const TimeScale& time,
                std::string_view time_title, std::span<const ChartedLog> logs,
                const std::vector<Series>& series) {
  const ChartAxis y = panel_axis(panel, series);
  svg.open("g", {{"class", "panel"}, {"data-column", panel.column}});
  draw_grid(svg, panel, time, y);
  draw_axes(svg, panel, time, time_title);
  if (panel.with_recent_and_baselines) draw_baselines(svg, panel, time, logs, series);
  for (const Series& one : series) {
    const std::string& name = logs[one.log].name;
    if (panel.with_recent_and_baselines) {
      draw_line(svg, time, y, panel, one, one.points.recent, "recent", name);
    }
    draw_line(svg, time, y, panel, one, one.points.*panel.line, "series", name);
  }
  svg.close();
}

// What each kind of line stands for, in the legend's first rows.
void draw_line_keys(SvgWriter& svg, std::size_t* row) {
  struct LineKey {
    std::string_view width;
    std::string_view dashes;
    std::string meaning;
    bool upright;
  };
  const LineKey keys[] = {
      {"3", "none", "estimate (run's average)", false},
      {"1.5", "6 3", "recent rate (last " + recent_window_words(true) + ")", false},
      {"1", "4 3", "baseline (no estimate)", true},
  };
  for (const LineKey& key : keys) {
    const double y = kLegendTop + static_cast<double>(*row) * kLegendRowHeight;
    const double x1 = key.upright ? kLegendLeft + 19 : kLegendLeft + 8;
    const double x2 = key.upright ? kLegendLeft + 19 : kLegendLeft + 30;
    svg.element("line", {{"stroke", kNeutral},
                         {"stroke-width", key.width},
                         {"stroke-dasharray", key.dashes},
                         {"x1", x1},
                         {"y1", key.upright ? y - 8 : y},
                         {"x2", x2},
                         {"y2", key.upright ? y + 8 : y}});
    svg.element("text",
                {{"class", "legend-key"},
                 {"dominant-baseline", "middle"},
                 {"x", kLegendLeft + 38},
                 {"y", y}},
                key.meaning);
    ++*row;
  }
}

// The legend: the kinds of lines, then each log's name and a line in its
// colour for each of its runs.
void draw_legend(SvgWriter& svg, std::span<const ChartedLog> logs,
                 const std::vector<Series>& series) {
  svg.open("g", {{"class", "legend"}, {"font-size", "12"}});
  std::size_t row = 0;
  draw_line_keys(svg, &row);
  ++row;
  const auto y = [&] { return kLegendTop + static_cast<double>(row) * kLegendRowHeight; };
  for (std::size_t i = 0; i < series.size(); ++i) {
    const Series& one = series[i];
    const bool first_of_log = i == 0 || series[i - 1].log != one.log;
    // A row stays free for the count of runs left out, unless this run is the last.
    const std::size_t needed = (first_of_log ? 2 : 1) + (i + 1 < series.size() ? 1 : 0);
    if (row + needed > kLegendMaxRows) {
      svg.element("text", {{"dominant-baseline", "middle"}, {"x", kLegendLeft}, {"y", y()}},
                  "and " + std::to_string(series.size() - i) + " more runs");
      break;
    }
    if (first_of_log) {
      svg.element("text",
                  {{"class", "legend-log"},
                   {"font-weight", "bold"},
                   {"dominant-baseline", "middle"},
                   {"x", kLegendLeft},
                   {"y", y()}},
                  legend_name(logs[one.log].name));
      ++row;
    }
    svg.element("line", {{"stroke-width", "3"},
                         {"stroke", one.colour},
                         {"x1", kLegendLeft + 8},
                         {"y1", y()},
                         {"x2", kLegendLeft + 30},
                         {"y2", y()}});
    const std::size_t rows = one.run->rows.size();
    svg.element("text",
                {{"class", "legend-entry"},
                 {"dominant-baseline", "middle"},
                 {"x", kLegendLeft + 38},
                 {"y", y()}},
                "run " + std::to_string(one.run->number) + " (" + std::to_string(rows) +
                    (rows == 1 ? " row" : " rows") + (one.after_reboot ? ", rebooted" : "") + ")");
    ++row;
  }
  svg.close();
}

std::string chart_title(std::span<const ChartedLog> logs) {
  std::string title = "RiravUvavu throughput: ";
  if (logs.size() > 3) return title + std::to_string(logs.size()) + " logs";
  for (std::size_t i = 0; i < logs.size(); ++i) title += (i == 0 ? "" : ", ") + logs[i].name;
  return title;
}

// The runs with rows, each in its colour: the last one the current run's, as
// in the view, and the others counted back from it.
std::vector<Series> make_series(std::span<const ChartedLog> logs) {
  std::vector<Series> series;
  for (std::size_t log = 0; log < logs.size(); ++log) {
    for (const LogRun& run : logs[log].log.runs) {
      if (run.rows.empty()) continue;  // a start that never saw the file grow
      series.push_back({&run, log, {}, run_points(run), 0.0, false});
    }
  }
  for (std::size_t i = 0; i < series.size(); ++i) {
    series[i].colour = run_colour(series.size() - 1 - i).svg;
  }
  return series;
}

// Where each run starts on the time axis: at 0 when the runs start together,
// else at its uptime; a run after a reboot goes on from where the one before
// it ended. Returns whether there was such a run.
bool place_runs(std::vector<Series>& series, bool since_baseline) {
  bool any_reboot = false;
  for (std::size_t i = 0; i < series.size(); ++i) {
    Series& one = series[i];
    const double uptime = one.run->rows.front().uptime;
    one.start = since_baseline ? 0.0 : uptime;
    if (i == 0 || series[i - 1].log != one.log) continue;
    const Series& before = series[i - 1];
    double before_end = -std::numeric_limits<double>::infinity();
    for (const LogRow& row : before.run->rows) before_end = std::max(before_end, row.uptime);
    one.after_reboot = uptime < before_end;
    if (one.after_reboot && !since_baseline) {
      one.start = before_end + (before.start - before.run->rows.front().uptime);
      any_reboot = true;
    }
  }
  return any_reboot;
}

TimeScale make_time_scale(const std::vector<Series>& series) {
  double first = std::numeric_limits<double>::infinity();
  double last = -first;
  for (const Series& one : series) {
    for (const ChartPoint& point : one.points.mpts) {
      first = std::min(first, one.start + point.time);
      last = std::max(last, one.start + point.time);
    }
  }
  const TimeUnit& unit = choose_time_unit(last - first);
  return {unit, span_axis(first / unit.seconds, last / unit.seconds, kTimeTicks)};
}

std::string chart_note(const std::vector<Series>& series, bool since_baseline, bool any_reboot) {
  std::size_t rows = 0;
  std::size_t rows_before_baseline = 0;
  for (const Series& one : series) {
    rows += one.run->rows.size();
    for (const LogRow& row : one.run->rows) rows_before_baseline += before_baseline(*one.run, row);
  }
  std::string note =
      std::to_string(series.size()) + (series.size() == 1 ? " run, " : " runs, ") +
      std::to_string(rows) + (rows == 1 ? " row" : " rows") +
      (since_baseline ? "; every run's time counts from its baseline, so the runs start together"
                      : "; uptime is the machine's clock since it started") +
      (any_reboot ? "; a run after a reboot goes on from where the run before it ended" : "");
  if (rows_before_baseline > 0) {
    note += "; " + std::to_string(rows_before_baseline) +
            (rows_before_baseline == 1 ? " row before its run's baseline is not drawn"
                                       : " rows before their run's baseline are not drawn");
  }
  return note;
}

}  // namespace

std::string render_throughput_svg(std::span<const ChartedLog> logs, ChartTime time) {
  std::vector<Series> series = make_series(logs);
  const bool since_baseline = time == ChartTime::kSinceBaseline && series.size() > 1;
  const bool any_reboot = place_runs(series, since_baseline);
  const TimeScale scale = make_time_scale(series);
  const std::string title = chart_title(logs);

  SvgWriter svg;
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The page in user units, which are pixels at 100 % zoom.
  const std::string width = std::to_string(static_cast<int>(kWidth));
  const std::string height = std::to_string(static_cast<int>(kHeight));
  svg.open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                   {"width", width},
                   {"height", height},
                   {"viewBox", "0 0 " + width + " " + height},
                   {"font-family", "DejaVu Sans, Arial, Helvetica, sans-serif"}});
  svg.element("title", {}, title);
  svg.element("rect", {{"width", width}, {"height", height}, {"fill", "#fff"}});
  svg.element("text", {{"font-size", "18"}, {"font-weight", "bold"}, {"x", "90"}, {"y", "32"}},
              title);
  svg.element("text", {{"font-size", "12"}, {"fill", "#555"}, {"x", "90"}, {"y", "52"}},
              chart_note(series, since_baseline, any_reboot));
  const std::string_view time_title = since_baseline ? "Time since the run's baseline" : "Uptime";
  for (const Panel& panel : kPanels) draw_panel(svg, panel, scale, time_title, logs, series);
  draw_legend(svg, logs, series);
  return document + svg.finish();
}
