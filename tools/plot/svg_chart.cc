#include "tools/plot/svg_chart.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "tools/plot/recent_rate.h"
#include "tools/plot/utf8_text.h"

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

constexpr std::array<std::string_view, 10> kSeriesColours = {
    "#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
    "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

struct Panel {
  std::string_view column;  // names the panel in the document
  std::string_view title;   // the y axis title, with its unit
  double top;
  double bottom;
  bool include_zero;
  double LogRow::*field;
  bool measured_estimates_only;  // rows that carry an earlier estimate are no points
  bool with_recent_rate;         // the run's recent rate drawn beside the field
};

constexpr std::array<Panel, 2> kPanels = {{
    {"estimate", "Estimate (kpts/sec)", 80, 320, true, &LogRow::estimate, true, true},
    {"mpts", "Mpts in file", 390, 630, false, &LogRow::mpts, false, false},
}};

// The time axis counts uptime in the largest unit of which the axis spans at
// least two.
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

// One run of one log, drawn in its own colour.
struct Series {
  const LogRun* run;
  std::size_t log;  // index into the logs
  std::string_view colour;
  double shift;                    // seconds added to the uptime for the time axis
  bool after_reboot;               // starts at a lower uptime than the run before it ended
  std::vector<RecentRate> recent;  // the recent rate at each row
};

bool is_point(const Panel& panel, const LogRun& run, const LogRow& row) {
  return !before_baseline(run, row) && (!panel.measured_estimates_only || row.estimate_measured);
}

// A row that carries an earlier estimate (the baseline's) is marked by a
// dashed line where it stands in the panel of the estimate.
bool is_baseline_mark(const Panel& panel, const LogRun& run, const LogRow& row) {
  return !before_baseline(run, row) && !is_point(panel, run, row);
}

// A linear axis with round tick values that cover [low, high].
struct Axis {
  double low;
  double high;
  double step;
  int decimals;  // for the tick labels

  double ticks() const { return std::round((high - low) / step); }
  double tick(double i) const { return (std::round(low / step) + i) * step; }
  // Maps a value onto [from, to].
  double map(double value, double from, double to) const {
    return from + (value - low) / (high - low) * (to - from);
  }
};

Axis make_axis(double low, double high, bool include_zero) {
  if (include_zero) {
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  // A span finer than the log's resolution, or than the numbers can tell
  // apart, is widened: the step and its tick labels stay finite.
  if (high - low <= std::max(std::max(std::abs(low), std::abs(high)) * 1e-9, 0.01)) {
    const double pad = std::max(std::abs(high) * 0.1, 1.0);
    low -= pad;
    high += pad;
  }
  const double raw = (high - low) / 5.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / power;
  const double nice = fraction <= 1.0 ? 1.0 : fraction <= 2.0 ? 2.0 : fraction <= 5.0 ? 5.0 : 10.0;
  const double step = nice * power;
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step,
          std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)))};
}

// The time axis over [first, last] seconds of uptime, counted in `unit`.
Axis make_time_axis(double first, double last, const TimeUnit& unit) {
  return make_axis(first / unit.seconds, last / unit.seconds, false);
}

const TimeUnit& choose_time_unit(double first, double last) {
  const Axis in_seconds = make_time_axis(first, last, kTimeUnits[0]);
  const TimeUnit* chosen = &kTimeUnits[0];
  for (const TimeUnit& unit : kTimeUnits) {
    if (in_seconds.high - in_seconds.low >= 2 * unit.seconds) chosen = &unit;
  }
  return *chosen;
}

void append_number(std::string& out, double value, int decimals) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  out.append(text, result.ptr);
}

// Coordinates carry two decimals: far below a pixel, and the points stay
// close enough to the data for a reader to take them back.
void append_coordinate(std::string& out, double value) {
  append_number(out, value, 2);
}

std::string tick_label(const Axis& axis, double i) {
  double value = axis.tick(i);
  if (std::abs(value) < axis.step / 2) value = 0.0;  // no "-0"
  std::string label;
  append_number(label, value, axis.decimals);
  return label;
}

// Text for an XML attribute or element: markup characters escaped, UTF-8
// characters kept, and every other byte outside printable ASCII replaced,
// since a file name need not be UTF-8 and the SVG says it is.
std::string escape_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += c;
        } else if (const std::size_t length = utf8_character_length(text.substr(i)); length > 1) {
          out += text.substr(i, length);
          i += length - 1;
        } else {
          out += '?';
        }
    }
  }
  return out;
}

std::string legend_name(std::string_view name) {
  if (name.size() <= kLegendNameLength) return escape_text(name);
  std::size_t start = name.size() - (kLegendNameLength - 3);
  // The cut falls between characters, not inside one.
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xc0) == 0x80) ++start;
  return "..." + escape_text(name.substr(start));
}

void append_line(std::string& out, double x1, double y1, double x2, double y2) {
  out += "x1=\"";
  append_coordinate(out, x1);
  out += "\" y1=\"";
  append_coordinate(out, y1);
  out += "\" x2=\"";
  append_coordinate(out, x2);
  out += "\" y2=\"";
  append_coordinate(out, y2);
  out += "\"";
}

void append_panel(std::string& out, const Panel& panel, const Axis& x_axis,
                  const TimeUnit& time_unit, std::string_view time_title,
                  std::span<const ChartedLog> logs, const std::vector<Series>& series) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const Series& one : series) {
    for (std::size_t i = 0; i < one.run->rows.size(); ++i) {
      const LogRow& row = one.run->rows[i];
      if (is_point(panel, *one.run, row)) {
        low = std::min(low, row.*panel.field);
        high = std::max(high, row.*panel.field);
      }
      if (panel.with_recent_rate && one.recent[i].known && !before_baseline(*one.run, row)) {
        low = std::min(low, one.recent[i].kpts_per_second);
        high = std::max(high, one.recent[i].kpts_per_second);
      }
    }
  }
  if (low > high) low = high = 0.0;  // no run has a point in this panel
  const Axis y_axis = make_axis(low, high, panel.include_zero);
  const auto x_of = [&](const Series& one, const LogRow& row) {
    return x_axis.map((row.uptime + one.shift) / time_unit.seconds, kPlotLeft, kPlotRight);
  };
  const auto y_of = [&](double value) { return y_axis.map(value, panel.bottom, panel.top); };

  out += "<g class=\"panel\" data-column=\"";
  out += panel.column;
  out += "\">\n";
  // Grid and tick labels; a label stands exactly at its tick's coordinate.
  out += "<g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
  for (double i = 0; i <= x_axis.ticks(); ++i) {
    const double x = x_axis.map(x_axis.tick(i), kPlotLeft, kPlotRight);
    out += "<line ";
    append_line(out, x, panel.top, x, panel.bottom);
    out += "/>\n";
  }
  for (double i = 0; i <= y_axis.ticks(); ++i) {
    const double y = y_axis.map(y_axis.tick(i), panel.bottom, panel.top);
    out += "<line ";
    append_line(out, kPlotLeft, y, kPlotRight, y);
    out += "/>\n";
  }
  out += "</g>\n";
  out += "<g font-size=\"12\" fill=\"#333\">\n";
  for (double i = 0; i <= x_axis.ticks(); ++i) {
    out += "<text class=\"xtick\" text-anchor=\"middle\" x=\"";
    append_coordinate(out, x_axis.map(x_axis.tick(i), kPlotLeft, kPlotRight));
    out += "\" y=\"";
    append_coordinate(out, panel.bottom + 18);
    out += "\">" + tick_label(x_axis, i) + "</text>\n";
  }
  for (double i = 0; i <= y_axis.ticks(); ++i) {
    out += "<text class=\"ytick\" text-anchor=\"end\" dominant-baseline=\"middle\" x=\"";
    append_coordinate(out, kPlotLeft - 8);
    out += "\" y=\"";
    append_coordinate(out, y_axis.map(y_axis.tick(i), panel.bottom, panel.top));
    out += "\">" + tick_label(y_axis, i) + "</text>\n";
  }
  out += "</g>\n";
  // Axis lines and titles.
  out += "<path stroke=\"#000\" stroke-width=\"1\" fill=\"none\" d=\"M";
  append_coordinate(out, kPlotLeft);
  out += ",";
  append_coordinate(out, panel.top);
  out += "V";
  append_coordinate(out, panel.bottom);
  out += "H";
  append_coordinate(out, kPlotRight);
  out += "\"/>\n";
  const double middle = (panel.top + panel.bottom) / 2;
  out += "<text class=\"ytitle\" font-size=\"13\" text-anchor=\"middle\" transform=\"translate(24,";
  append_coordinate(out, middle);
  out += ") rotate(-90)\">";
  out += panel.title;
  out += "</text>\n";
  out += "<text class=\"xtitle\" font-size=\"13\" text-anchor=\"middle\" x=\"";
  append_coordinate(out, (kPlotLeft + kPlotRight) / 2);
  out += "\" y=\"";
  append_coordinate(out, panel.bottom + 40);
  out += "\">";
  out += time_title;
  out += " (";
  out += time_unit.name;
  out += ")</text>\n";

  for (const Series& one : series) {
    const std::string data = " data-log=\"" + escape_text(logs[one.log].name) + "\" data-run=\"" +
                             std::to_string(one.run->number) + "\"";
    for (const LogRow& row : one.run->rows) {
      if (!is_baseline_mark(panel, *one.run, row)) continue;
      out += "<line class=\"baseline\"" + data + " stroke-width=\"1\" stroke-dasharray=\"4 3\" ";
      out += "stroke=\"";
      out += one.colour;
      out += "\" ";
      append_line(out, x_of(one, row), panel.top, x_of(one, row), panel.bottom);
      out += "/>\n";
    }
    if (panel.with_recent_rate) {
      std::string recent;
      for (std::size_t i = 0; i < one.run->rows.size(); ++i) {
        const LogRow& row = one.run->rows[i];
        if (!one.recent[i].known || before_baseline(*one.run, row)) continue;
        append_coordinate(recent, x_of(one, row));
        recent += ',';
        append_coordinate(recent, y_of(one.recent[i].kpts_per_second));
        recent += ' ';
      }
      if (!recent.empty()) {
        recent.pop_back();
        out += "<polyline class=\"recent\"" + data +
               " fill=\"none\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\" stroke=\"";
        out += one.colour;
        out += "\" points=\"" + recent + "\"/>\n";
      }
    }
    std::string points;
    std::size_t count = 0;
    for (const LogRow& row : one.run->rows) {
      if (!is_point(panel, *one.run, row)) continue;
      append_coordinate(points, x_of(one, row));
      points += ',';
      append_coordinate(points, y_of(row.*panel.field));
      points += ' ';
      ++count;
    }
    if (count == 0) continue;
    points.pop_back();
    out += "<polyline class=\"series\"" + data +
           " fill=\"none\" stroke-width=\"2\" stroke-linejoin=\"round\" stroke=\"";
    out += one.colour;
    out += "\" points=\"" + points + "\"/>\n";
    if (count > kMaxPointsWithDots) continue;
    out += "<g fill=\"";
    out += one.colour;
    out += "\">\n";
    for (const LogRow& row : one.run->rows) {
      if (!is_point(panel, *one.run, row)) continue;
      out += "<circle r=\"3\" cx=\"";
      append_coordinate(out, x_of(one, row));
      out += "\" cy=\"";
      append_coordinate(out, y_of(row.*panel.field));
      out += "\"/>\n";
    }
    out += "</g>\n";
  }
  out += "</g>\n";
}

// What each kind of line stands for, in the legend's first rows.
struct LineKey {
  std::string_view look;  // the line's attributes
  std::string_view meaning;
  bool upright;
};

constexpr std::array<LineKey, 3> kLineKeys = {{
    {"stroke-width=\"3\"", "estimate (run's average)", false},
    {"stroke-width=\"1.5\" stroke-dasharray=\"6 3\"", "recent rate (last hour)", false},
    {"stroke-width=\"1\" stroke-dasharray=\"4 3\"", "baseline (no estimate)", true},
}};

// The legend: the kinds of lines, then each log's name and a line in its
// colour for each of its runs.
void append_legend(std::string& out, std::span<const ChartedLog> logs,
                   const std::vector<Series>& series) {
  out += "<g class=\"legend\" font-size=\"12\">\n";
  std::size_t row = 0;
  const auto y_of_row = [&] { return kLegendTop + static_cast<double>(row) * kLegendRowHeight; };
  for (const LineKey& key : kLineKeys) {
    out += "<line stroke=\"#555\" ";
    out += key.look;
    out += " ";
    if (key.upright) {
      append_line(out, kLegendLeft + 19, y_of_row() - 8, kLegendLeft + 19, y_of_row() + 8);
    } else {
      append_line(out, kLegendLeft + 8, y_of_row(), kLegendLeft + 30, y_of_row());
    }
    out += "/>\n<text class=\"legend-key\" dominant-baseline=\"middle\" x=\"";
    append_coordinate(out, kLegendLeft + 38);
    out += "\" y=\"";
    append_coordinate(out, y_of_row());
    out += "\">";
    out += key.meaning;
    out += "</text>\n";
    ++row;
  }
  ++row;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const Series& one = series[i];
    const bool first_of_log = i == 0 || series[i - 1].log != one.log;
    // A row stays free for the count of runs left out, unless this run is the last.
    const std::size_t needed = (first_of_log ? 2 : 1) + (i + 1 < series.size() ? 1 : 0);
    if (row + needed > kLegendMaxRows) {
      out += "<text dominant-baseline=\"middle\" x=\"";
      append_coordinate(out, kLegendLeft);
      out += "\" y=\"";
      append_coordinate(out, y_of_row());
      out += "\">and " + std::to_string(series.size() - i) + " more runs</text>\n";
      break;
    }
    if (first_of_log) {
      out += "<text class=\"legend-log\" font-weight=\"bold\" dominant-baseline=\"middle\" x=\"";
      append_coordinate(out, kLegendLeft);
      out += "\" y=\"";
      append_coordinate(out, y_of_row());
      out += "\">" + legend_name(logs[one.log].name) + "</text>\n";
      ++row;
    }
    out += "<line stroke-width=\"3\" stroke=\"";
    out += one.colour;
    out += "\" ";
    append_line(out, kLegendLeft + 8, y_of_row(), kLegendLeft + 30, y_of_row());
    out += "/>\n<text class=\"legend-entry\" dominant-baseline=\"middle\" x=\"";
    append_coordinate(out, kLegendLeft + 38);
    out += "\" y=\"";
    append_coordinate(out, y_of_row());
    const std::size_t rows = one.run->rows.size();
    out += "\">run " + std::to_string(one.run->number) + " (" + std::to_string(rows) +
           (rows == 1 ? " row" : " rows") + (one.after_reboot ? ", rebooted" : "") + ")</text>\n";
    ++row;
  }
  out += "</g>\n";
}

std::string chart_title(std::span<const ChartedLog> logs) {
  std::string title = "RiravUvavu throughput: ";
  if (logs.size() > 3) return title + std::to_string(logs.size()) + " logs";
  for (std::size_t i = 0; i < logs.size(); ++i) {
    title += (i == 0 ? "" : ", ") + escape_text(logs[i].name);
  }
  return title;
}

}  // namespace

std::string render_throughput_svg(std::span<const ChartedLog> logs, ChartTime time) {
  std::vector<Series> series;
  for (std::size_t log = 0; log < logs.size(); ++log) {
    for (const LogRun& run : logs[log].log.runs) {
      if (run.rows.empty()) continue;  // a start that never saw the file grow
      series.push_back({&run, log, kSeriesColours[series.size() % kSeriesColours.size()], 0.0,
                        false, recent_rates(run)});
    }
  }
  const bool since_baseline = time == ChartTime::kSinceBaseline && series.size() > 1;
  std::size_t rows = 0;
  std::size_t rows_before_baseline = 0;
  bool any_reboot = false;
  double first = std::numeric_limits<double>::infinity();
  double last = -first;
  for (std::size_t i = 0; i < series.size(); ++i) {
    Series& one = series[i];
    const double start = one.run->rows.front().uptime;
    // The run before in the same log, where it ended on the time axis.
    const Series* before = i > 0 && series[i - 1].log == one.log ? &series[i - 1] : nullptr;
    double before_end = -std::numeric_limits<double>::infinity();
    if (before != nullptr) {
      for (const LogRow& row : before->run->rows) before_end = std::max(before_end, row.uptime);
      one.after_reboot = start < before_end;
      before_end += before->shift;
    }
    if (since_baseline) {
      one.shift = -start;
    } else if (one.after_reboot) {
      // The clock started again: the run goes on from where the one before ended.
      one.shift = before_end - start;
      any_reboot = true;
    }
    rows += one.run->rows.size();
    for (const LogRow& row : one.run->rows) {
      if (before_baseline(*one.run, row)) {
        ++rows_before_baseline;
        continue;
      }
      first = std::min(first, row.uptime + one.shift);
      last = std::max(last, row.uptime + one.shift);
    }
  }
  const std::string_view time_title = since_baseline ? "Time since the run's baseline" : "Uptime";
  const TimeUnit& time_unit = choose_time_unit(first, last);
  const Axis x_axis = make_time_axis(first, last, time_unit);
  const std::string title = chart_title(logs);

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  std::string size;  // the page in user units, which are pixels at 100 % zoom
  size += "width=\"";
  append_number(size, kWidth, 0);
  size += "\" height=\"";
  append_number(size, kHeight, 0);
  size += "\"";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + " viewBox=\"0 0 ";
  append_number(out, kWidth, 0);
  out += " ";
  append_number(out, kHeight, 0);
  out += "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
  out += "<title>" + title + "</title>\n";
  out += "<rect " + size + " fill=\"#fff\"/>\n";
  out += "<text font-size=\"18\" font-weight=\"bold\" x=\"90\" y=\"32\">" + title + "</text>\n";
  out += "<text font-size=\"12\" fill=\"#555\" x=\"90\" y=\"52\">" + std::to_string(series.size()) +
         (series.size() == 1 ? " run, " : " runs, ") + std::to_string(rows) +
         (rows == 1 ? " row" : " rows") +
         (since_baseline ? "; every run's time counts from its baseline, so the runs start together"
                         : "; uptime is the machine's clock since it started") +
         (any_reboot ? "; a run after a reboot goes on from where the run before it ended" : "");
  if (rows_before_baseline > 0) {
    out += "; " + std::to_string(rows_before_baseline) +
           (rows_before_baseline == 1 ? " row before its run's baseline is not drawn"
                                      : " rows before their run's baseline are not drawn");
  }
  out += "</text>\n";
  for (const Panel& panel : kPanels) {
    append_panel(out, panel, x_axis, time_unit, time_title, logs, series);
  }
  append_legend(out, logs, series);
  out += "</svg>\n";
  return out;
}
