#include "tools/view/view_screen.h"

#include "tools/plot/chart_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

namespace {

// Console attributes: bits 0-3 the foreground, 4-7 the background (1 blue,
// 2 green, 4 red, 8 bright). Colours are the plain ones, not the bright:
// they read on a light background as on a dark one.
constexpr WORD kForeground = 0x0F;
constexpr WORD kBackground = 0xF0;
constexpr WORD kGrey = 0x08;
constexpr WORD kCyan = 0x03;
constexpr WORD kMagenta = 0x05;
constexpr WORD kBlackOnGrey = 0x70;
constexpr WORD kBrightWhiteOnRed = 0x4F;
constexpr WORD kReverseVideo = 0x4000;  // COMMON_LVB_REVERSE_VIDEO

constexpr WCHAR kBlank = u' ';
constexpr WCHAR kBlock = u'\u2588';
constexpr WCHAR kCurrentMark = u'\u25CF';  // black circle
constexpr WCHAR kEarlierMark = u'\u2022';  // bullet
constexpr WCHAR kRecentMark = u'\u00B7';   // middle dot
constexpr WCHAR kAxisVertical = u'\u2502';
constexpr WCHAR kAxisHorizontal = u'\u2500';
constexpr WCHAR kAxisCorner = u'\u2514';

// Spacing taken from the last rows of the run only: the interval may have
// been different at an earlier start.
constexpr std::size_t kSpacingRows = 21;
// Where a fact's value starts, from its label's column.
constexpr int kValueColumn = 15;

// Large digits, five cells high; '#' is a full block.
struct Glyph {
  char symbol;
  const char* rows[5];
};
constexpr Glyph kFont[] = {
    {'0', {"###", "# #", "# #", "# #", "###"}}, {'1', {" # ", "## ", " # ", " # ", "###"}},
    {'2', {"###", "  #", "###", "#  ", "###"}}, {'3', {"###", "  #", "###", "  #", "###"}},
    {'4', {"# #", "# #", "###", "  #", "  #"}}, {'5', {"###", "#  ", "###", "  #", "###"}},
    {'6', {"###", "#  ", "###", "# #", "###"}}, {'7', {"###", "  #", "  #", "  #", "  #"}},
    {'8', {"###", "# #", "###", "# #", "###"}}, {'9', {"###", "# #", "###", "  #", "###"}},
    {'.', {" ", " ", " ", " ", "#"}},           {'-', {"   ", "   ", "###", "   ", "   "}},
};
constexpr int kFontHeight = 5;

const Glyph* glyph_of(char symbol) {
  for (const Glyph& glyph : kFont) {
    if (glyph.symbol == symbol) return &glyph;
  }
  return nullptr;
}

int glyph_width(const Glyph& glyph) {
  return static_cast<int>(std::char_traits<char>::length(glyph.rows[0]));
}

int large_text_width(std::string_view text) {
  int width = 0;
  for (const char symbol : text) {
    if (const Glyph* glyph = glyph_of(symbol)) width += glyph_width(*glyph) + 1;
  }
  return width > 0 ? width - 1 : 0;
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Whole seconds as "59s", "4m 05s", "3h 02m 01s" or "2d 03h 04m".
std::string format_duration(double seconds) {
  if (!(seconds >= 0) || seconds > 1e12) return "-";
  const long long whole = static_cast<long long>(seconds);
  const long long days = whole / 86400, hours = whole / 3600 % 24, minutes = whole / 60 % 60,
                  secs = whole % 60;
  char text[64];
  if (days > 0) {
    std::snprintf(text, sizeof text, "%lldd %02lldh %02lldm", days, hours, minutes);
  } else if (hours > 0) {
    std::snprintf(text, sizeof text, "%lldh %02lldm %02llds", hours, minutes, secs);
  } else if (minutes > 0) {
    std::snprintf(text, sizeof text, "%lldm %02llds", minutes, secs);
  } else {
    std::snprintf(text, sizeof text, "%llds", secs);
  }
  return text;
}

class Canvas {
 public:
  Canvas(int columns, int rows, WORD normal) {
    frame_.columns = std::max(columns, 0);
    frame_.rows = std::max(rows, 0);
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = kBlank;
    blank.Attributes = normal;
    frame_.cells.assign(static_cast<std::size_t>(frame_.columns) * frame_.rows, blank);
  }

  int columns() const { return frame_.columns; }
  int rows() const { return frame_.rows; }

  void put(int column, int row, WCHAR character, WORD attribute) {
    if (column < 0 || row < 0 || column >= frame_.columns || row >= frame_.rows) return;
    CHAR_INFO& cell = frame_.cells[static_cast<std::size_t>(row) * frame_.columns + column];
    cell.Char.UnicodeChar = character;
    cell.Attributes = attribute;
  }

  // Plain ASCII text; returns the column after it.
  int text(int column, int row, std::string_view text, WORD attribute) {
    for (const char character : text) {
      put(column++, row, static_cast<WCHAR>(static_cast<unsigned char>(character)), attribute);
    }
    return column;
  }

  void paint_row(int row, WORD attribute) {
    for (int column = 0; column < frame_.columns; ++column) put(column, row, kBlank, attribute);
  }

  // Text in large digits with its top-left cell at column, row.
  void large_text(int column, int row, std::string_view text, WORD attribute) {
    for (const char symbol : text) {
      const Glyph* glyph = glyph_of(symbol);
      if (glyph == nullptr) continue;
      const int width = glyph_width(*glyph);
      for (int y = 0; y < kFontHeight; ++y) {
        for (int x = 0; x < width; ++x) {
          if (glyph->rows[y][x] == '#') put(column + x, row + y, kBlock, attribute);
        }
      }
      column += width + 1;
    }
  }

  ViewFrame take() { return std::move(frame_); }

 private:
  ViewFrame frame_;
};

// The median of the gaps between the run's last rows.
double usual_spacing(const LogRun& run) {
  const std::size_t count = std::min(run.rows.size(), kSpacingRows);
  if (count < 2) return 0;
  std::vector<double> gaps;
  for (std::size_t i = run.rows.size() - count + 1; i < run.rows.size(); ++i) {
    gaps.push_back(run.rows[i].uptime - run.rows[i - 1].uptime);
  }
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return gaps[gaps.size() / 2];
}

const LogRow* last_measured(const LogRun& run) {
  for (auto row = run.rows.rbegin(); row != run.rows.rend(); ++row) {
    if (row->estimate_measured) return &*row;
  }
  return nullptr;
}

}  // namespace

ViewColours view_colours(WORD console_attribute, bool colour) {
  const WORD normal = console_attribute & (kForeground | kBackground);
  if (!colour) {
    const WORD reverse = normal | kReverseVideo;
    return {normal,  normal, reverse, normal,
            reverse, normal, normal,  {normal, normal, normal, normal}};
  }
  // A colour on the console's own background.
  const auto on_background = [&](WORD foreground) -> WORD {
    return (normal & kBackground) | foreground;
  };
  return {normal,
          on_background(kGrey),
          kBlackOnGrey,
          on_background(kMagenta),
          kBrightWhiteOnRed,
          on_background(run_colour(0).console),
          on_background(kCyan),
          {on_background(run_colour(1).console), on_background(run_colour(2).console),
           on_background(run_colour(3).console), on_background(run_colour(4).console)}};
}

ViewFacts view_facts(const ViewLog& log, double now_uptime, double log_age) {
  ViewFacts facts;
  const std::vector<LogRun>& runs = log.parsed.runs;
  if (runs.empty()) return facts;
  facts.run_number = static_cast<int>(runs.size());
  facts.run = &runs.back();
  // The first row is the baseline unless it carries a measured estimate: a
  // log whose start was cut off.
  if (!facts.run->rows.empty() && !facts.run->rows.front().estimate_measured) {
    facts.baseline = &facts.run->rows.front();
  }
  const LogRun* latest_run = nullptr;
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (latest_run == nullptr && !run->rows.empty()) latest_run = &*run;
    if (const LogRow* measured = last_measured(*run)) {
      facts.shown_run = static_cast<int>(runs.rend() - run);
      facts.measured = measured;
      facts.recent = recent_rate(*run);
      break;
    }
  }
  if (latest_run == nullptr) return facts;
  facts.latest = &latest_run->rows.back();
  facts.spacing = usual_spacing(*latest_run);
  facts.slow = facts.shown_run == facts.run_number &&
               recent_rate_is_slow(facts.recent, facts.measured->estimate);
  facts.since_growth = log_age >= 0 ? log_age : now_uptime - facts.latest->uptime;
  facts.late = facts.spacing > 0 && facts.since_growth > kLateSpacings * facts.spacing;
  return facts;
}

namespace {

// The title row: the program, what it shows, and the keys at the right end.
// A subject too long for the row is cut at its front, for its end names the
// machine.
void title_row(Canvas& canvas, const ViewColours& c, std::string_view subject,
               std::string_view keys) {
  canvas.paint_row(0, c.title);
  const int columns = canvas.columns();
  int room = columns - 2;
  if (columns > 40) {
    canvas.text(columns - 1 - static_cast<int>(keys.size()), 0, keys, c.title);
    room -= static_cast<int>(keys.size()) + 2;
  }
  std::string title = "riravuvavu-view  " + std::string(subject);
  if (static_cast<int>(title.size()) > room && room > 20) {
    title = "riravuvavu-view  ..." + title.substr(title.size() - (room - 20));
  }
  canvas.text(1, 0, title.substr(0, std::max(room, 0)), c.title);
}

std::string status_text(const ViewLog& log, const LogFollower& follower, const ViewColours& c,
                        WORD* attribute) {
  *attribute = c.notice;
  const std::string& path = follower.path;
  switch (follower.state) {
    case LogFileState::kNeverSeen:
      return "Waiting for " + path + " to appear";
    case LogFileState::kMissing:
      return path + " is missing; waiting for it to come back";
    case LogFileState::kPresent:
      break;
  }
  if (follower.event == LogFileEvent::kTruncated) {
    return path + " was truncated; read again from its start";
  }
  if (follower.event == LogFileEvent::kReplaced) {
    return path + " was replaced; read again from the new file's start";
  }
  *attribute = c.dim;
  const std::size_t runs = log.parsed.runs.size();
  std::string text = "Following " + path + ": " + std::to_string(log.rows) +
                     (log.rows == 1 ? " row in " : " rows in ") + std::to_string(runs) +
                     (runs == 1 ? " run" : " runs");
  const std::size_t skipped = log.parsed.skipped.size();
  if (skipped > 0) text += ", " + std::to_string(skipped) + " other lines";
  const std::size_t early = log.rows_before_baseline;
  if (early > 0) text += ", " + std::to_string(early) + " not drawn (before baseline)";
  return text;
}

// A label and its value; returns the column after the value.
int fact(Canvas& canvas, const ViewColours& c, int column, int row, std::string_view label,
         std::string_view value, WORD attribute) {
  canvas.text(column, row, label, c.normal);
  return canvas.text(column + kValueColumn, row, value, attribute);
}

// The recent rate, with the span of its window while that is shorter than a
// whole one.
std::string recent_text(const RecentRate& recent) {
  if (!recent.known) return "none yet";
  std::string text = format("%.2f", recent.kpts_per_second) + " kpts/sec";
  if (!recent.whole) text += " (" + format_duration(recent.seconds) + ")";
  return text;
}

// The plot's cells, and a point's place among them in fractions of a cell.
struct PlotArea {
  int left;
  int right;
  int top;
  int bottom;
};

struct Place {
  double column;
  double row;
};

// Cuts the line from *a to *b to the part inside the area (Liang-Barsky), so
// that what is walked afterwards is never longer than the area is wide and
// high, wherever the points lie. False when no part is inside.
bool clip_line(const PlotArea& area, Place* a, Place* b) {
  const double dx = b->column - a->column;
  const double dy = b->row - a->row;
  // Each edge as (-d, distance to the low edge) and (d, distance to the high edge).
  const double sides[4][2] = {{-dx, a->column - (area.left - 0.5)},
                              {dx, (area.right + 0.5) - a->column},
                              {-dy, a->row - (area.top - 0.5)},
                              {dy, (area.bottom + 0.5) - a->row}};
  double enter = 0;
  double leave = 1;
  for (const auto& [p, q] : sides) {
    if (p == 0) {
      if (q < 0) return false;
      continue;
    }
    const double t = q / p;
    if (p < 0) {
      enter = std::max(enter, t);
    } else {
      leave = std::min(leave, t);
    }
  }
  if (!(enter <= leave)) return false;
  *b = {a->column + leave * dx, a->row + leave * dy};
  *a = {a->column + enter * dx, a->row + enter * dy};
  return true;
}

// The cell of a place inside the area; the clamp takes up what rounding on
// far-off points' lines may have moved.
std::pair<int, int> cell_of(const PlotArea& area, Place place) {
  return {std::clamp(static_cast<int>(std::lround(place.column)), area.left, area.right),
          std::clamp(static_cast<int>(std::lround(place.row)), area.top, area.bottom)};
}

// A line of marks: one per column, and the rows between two columns' marks
// filled so that steep rises show.
void mark_line(Canvas& canvas, const PlotArea& area, Place from, Place to, WCHAR mark,
               WORD colour) {
  if (!clip_line(area, &from, &to)) return;
  auto [column_from, row_from] = cell_of(area, from);
  auto [column_to, row_to] = cell_of(area, to);
  if (column_to < column_from) {
    std::swap(column_from, column_to);
    std::swap(row_from, row_to);
  }
  int last_row = row_from;
  for (int column = column_from; column <= column_to; ++column) {
    const int row =
        column_to == column_from
            ? row_to
            : row_from +
                  static_cast<int>(std::lround(static_cast<double>(row_to - row_from) *
                                               (column - column_from) / (column_to - column_from)));
    for (int r = std::min(last_row, row); r <= std::max(last_row, row); ++r) {
      if (r == last_row && column != column_from && r != row) continue;
      canvas.put(column, r, mark, colour);
    }
    last_row = row;
  }
}

// The earlier runs' colours, the latest first.
WORD run_attribute(const ViewColours& c, int number, int current) {
  return number == current ? c.current_run
                           : c.earlier_runs[(current - 1 - number) % std::size(c.earlier_runs)];
}

// The legend row: the current run first, then the earlier ones while they fit.
void draw_legend(Canvas& canvas, const ViewColours& c, int current, int row) {
  int column = canvas.text(1, row, "kpts/sec", c.normal) + 3;
  const std::string recent_entry = "recent " + recent_window_words(false);
  for (int number = current; number >= 1; --number) {
    const bool is_current = number == current;
    const WORD colour = run_attribute(c, number, current);
    const std::string entry = "run " + std::to_string(number) + (is_current ? " (now)" : "");
    if (column + 2 + static_cast<int>(entry.size()) > canvas.columns()) break;
    canvas.put(column, row, is_current ? kCurrentMark : kEarlierMark, colour);
    column = canvas.text(column + 2, row, entry, colour) + 3;
    if (is_current && column + 2 + static_cast<int>(recent_entry.size()) <= canvas.columns()) {
      canvas.put(column, row, kRecentMark, c.recent);
      column = canvas.text(column + 2, row, recent_entry, c.recent) + 3;
    }
  }
}

// The estimate's axis for the plot's rows.
ChartAxis estimate_axis(const std::vector<RunPoints>& runs, double span, int plot_rows) {
  double low = 0;
  double high = 0;
  for (const RunPoints& run : runs) {
    for (const auto* line : {&run.estimate, &run.recent}) {
      if (line == &run.recent && &run != &runs.back()) continue;
      for (const ChartPoint& point : *line) {
        if (point.time > span) continue;
        low = std::min(low, point.value);
        high = std::max(high, point.value);
      }
    }
  }
  // A tick every other row at most.
  return fitted_value_axis(low, high, true, std::max(1, (plot_rows - 1) / 2));
}

// The vertical axis with its tick labels; returns the axis's column.
int draw_value_axis(Canvas& canvas, const ViewColours& c, const ChartAxis& axis, int top,
                    int bottom) {
  const std::vector<double> ticks = axis.ticks();
  int label_width = 0;
  for (const double tick : ticks) {
    label_width = std::max(label_width, static_cast<int>(axis.label(tick).size()));
  }
  const int column = label_width + 1;
  for (const double tick : ticks) {
    const std::string label = axis.label(tick);
    const int row = static_cast<int>(std::lround(axis.map(tick, bottom, top)));
    canvas.text(column - 1 - static_cast<int>(label.size()), row, label, c.normal);
  }
  for (int row = top; row <= bottom; ++row) canvas.put(column, row, kAxisVertical, c.dim);
  return column;
}

// The time axis below the plot: from 0 to the span, and its name between.
void draw_time_axis(Canvas& canvas, const ViewColours& c, int axis, int row, double span) {
  const int plot_left = axis + 1;
  const int plot_right = canvas.columns() - 2;
  canvas.put(axis, row, kAxisCorner, c.dim);
  for (int x = axis + 1; x < canvas.columns(); ++x) canvas.put(x, row, kAxisHorizontal, c.dim);
  canvas.text(plot_left, row + 1, "0", c.normal);
  const std::string end = format_duration(span);
  canvas.text(plot_right + 1 - static_cast<int>(end.size()), row + 1, end, c.normal);
  constexpr std::string_view kAxisName = "time since the run's baseline";
  const int name_column = (plot_left + plot_right - static_cast<int>(kAxisName.size())) / 2;
  if (name_column > plot_left + 2 && name_column + static_cast<int>(kAxisName.size()) <
                                         plot_right - static_cast<int>(end.size())) {
    canvas.text(name_column, row + 1, kAxisName, c.dim);
  }
}

// The runs' lines: earlier runs first, then the current run's recent rate,
// so that the current run's estimate is drawn over them.
void draw_runs(Canvas& canvas, const ViewColours& c, const std::vector<RunPoints>& runs,
               const PlotArea& area, const ChartAxis& axis, double span) {
  const auto place_of = [&](const ChartPoint& point) {
    return Place{area.left + point.time / span * (area.right - area.left),
                 axis.map(point.value, area.bottom, area.top)};
  };
  const auto draw_line = [&](const std::vector<ChartPoint>& points, WCHAR mark, WORD colour) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Place place = place_of(points[i]);
      mark_line(canvas, area, i == 0 ? place : place_of(points[i - 1]), place, mark, colour);
    }
  };
  const int current = static_cast<int>(runs.size());
  for (int number = 1; number <= current; ++number) {
    const bool is_current = number == current;
    if (is_current) draw_line(runs.back().recent, kRecentMark, c.recent);
    draw_line(runs[number - 1].estimate, is_current ? kCurrentMark : kEarlierMark,
              run_attribute(c, number, current));
  }
}

// The chart in rows top to bottom of the canvas: a legend row, the plot and
// the time axis below it.
void draw_chart(Canvas& canvas, const ViewColours& c, const ViewLog& log, int top, int bottom) {
  const int plot_top = top + 1;
  const int plot_bottom = bottom - 2;
  if (plot_bottom - plot_top + 1 < 3 || canvas.columns() < 24 || log.parsed.runs.empty()) return;
  std::vector<RunPoints> runs;
  for (const LogRun& run : log.parsed.runs) runs.push_back(run_points(run));
  // The time axis spans the current run, or the longest earlier one while
  // the current run has nothing to draw, and at least a second; earlier runs
  // are cut at its end.
  double span = latest_time(runs.back().estimate);
  if (span <= 0) {
    for (const RunPoints& run : runs) span = std::max(span, latest_time(run.estimate));
  }
  span = std::max(span, 1.0);
  const ChartAxis axis = estimate_axis(runs, span, plot_bottom - plot_top + 1);
  draw_legend(canvas, c, static_cast<int>(runs.size()), top);
  const int axis_column = draw_value_axis(canvas, c, axis, plot_top, plot_bottom);
  draw_time_axis(canvas, c, axis_column, bottom - 1, span);
  const PlotArea area{axis_column + 1, canvas.columns() - 2, plot_top, plot_bottom};
  if (area.right >= area.left) draw_runs(canvas, c, runs, area, axis, span);
}

// The facts under the title: the estimate, large where there is room, the
// recent rate, the Mpts, the times since, and the status line. Returns the
// row after them.
int draw_facts(Canvas& canvas, const ViewColours& c, const ViewLog& log,
               const LogFollower& follower, const ViewFacts& facts) {
  // An estimate from an earlier run is marked with its run wherever it shows.
  const bool earlier = facts.measured != nullptr && facts.shown_run != facts.run_number;
  const std::string of_run = earlier ? " (run " + std::to_string(facts.shown_run) + ")" : "";
  int row = 2;
  const std::string estimate = facts.measured ? format("%.2f", facts.measured->estimate) : "";
  const int large_width = large_text_width(estimate);
  if (facts.measured != nullptr && canvas.rows() >= 18 &&
      canvas.columns() >= 2 + large_width + 12) {
    canvas.large_text(2, row, estimate, c.normal);
    canvas.text(2 + large_width + 2, row + kFontHeight - 1, "kpts/sec" + of_run, c.normal);
    row += kFontHeight + 1;
  }

  std::string estimate_text = "none yet";
  if (facts.measured != nullptr) {
    estimate_text = estimate + " kpts/sec" + of_run;
  } else if (facts.latest != nullptr) {
    estimate_text = "none yet: baseline only";
  } else if (facts.run != nullptr) {
    estimate_text = "none yet: no row in run " + std::to_string(facts.run_number);
  }
  const std::string mpts = facts.latest != nullptr ? format("%.1f", facts.latest->mpts) : "-";
  // The log's uptimes are those of this machine since its last start; one
  // from before a restart, or from another machine, gives no time since.
  const double since_baseline =
      facts.baseline && facts.since_growth >= 0
          ? facts.since_growth + (facts.latest->uptime - facts.baseline->uptime)
          : -1;
  const bool late = facts.late;
  std::string growth_text = format_duration(facts.since_growth);
  const std::string usual = " (usually " + format_duration(facts.spacing) + ")";

  const bool two_columns = canvas.columns() >= 80;
  fact(canvas, c, 1, row, "Estimate", estimate_text, c.normal);
  // An earlier run's rate is marked with its run in place of its span: the
  // row has no room for both.
  const std::string recent =
      earlier && facts.recent.known
          ? format("%.2f", facts.recent.kpts_per_second) + " kpts/sec" + of_run
          : recent_text(facts.recent);
  const int after_recent =
      fact(canvas, c, 1, row + 1, "Recent " + recent_window_words(true), recent, c.normal);
  if (facts.slow) canvas.text(after_recent + 1, row + 1, "SLOW", c.warning);
  fact(canvas, c, 1, row + 2, "Mpts in file", mpts, c.normal);
  const int right = two_columns ? 44 : 1;
  const int right_row = two_columns ? row : row + 3;
  // The usual spacing only where it fits whole: the colour says it already.
  if (late && right + kValueColumn + growth_text.size() + usual.size() <=
                  static_cast<std::size_t>(canvas.columns())) {
    growth_text += usual;
  }
  fact(canvas, c, right, right_row, "Since baseline", format_duration(since_baseline), c.normal);
  fact(canvas, c, right, right_row + 1, "Since growth", growth_text, late ? c.warning : c.normal);
  row = std::max(row + 3, right_row + 2);

  WORD status_attribute = c.normal;
  std::string status = status_text(log, follower, c, &status_attribute);
  if (earlier && status_attribute != c.notice) {
    status = "Run " + std::to_string(facts.run_number) + " started, without an estimate yet; run " +
             std::to_string(facts.shown_run) + "'s last one shows";
    status_attribute = c.notice;
  }
  canvas.text(1, row, status, status_attribute);
  row += 2;
  return row;
}

}  // namespace

ViewFrame render_view(const ViewLog& log, const LogFollower& follower, std::string_view name,
                      double now_uptime, int columns, int rows, const ViewColours& c,
                      ViewChartCache* chart, std::string_view keys, double log_age) {
  Canvas canvas(columns, rows, c.normal);
  if (columns <= 0 || rows <= 0) return canvas.take();
  const ViewFacts facts = view_facts(log, now_uptime, log_age);

  title_row(canvas, c, name, keys);

  int row = draw_facts(canvas, c, log, follower, facts);

  // The chart's rows; none in a window too small for more than the facts.
  row = std::min(row, rows);
  ViewFrame frame;
  if (chart->valid && chart->revision == log.revision && chart->columns == columns &&
      chart->rows == rows && chart->top == row) {
    frame = canvas.take();
    std::copy(chart->cells.begin(), chart->cells.end(),
              frame.cells.begin() + static_cast<std::ptrdiff_t>(row) * columns);
    return frame;
  }
  draw_chart(canvas, c, log, row, rows - 1);
  frame = canvas.take();
  *chart = {true, log.revision, columns, rows, row, {}};
  chart->cells.assign(frame.cells.begin() + static_cast<std::ptrdiff_t>(row) * columns,
                      frame.cells.end());
  return frame;
}

namespace {

// How much a log needs a look, the most first.
enum class Concern { kStalled, kSlow, kNoRow, kNone };

struct OverviewFacts {
  ViewFacts facts;
  Concern concern;
  double share;  // the recent rate against the estimate; 1 where either is unknown
};

OverviewFacts overview_facts(const OverviewLog& entry, double now_uptime) {
  OverviewFacts o{view_facts(*entry.log, now_uptime, entry.age), Concern::kNone, 1.0};
  const ViewFacts& f = o.facts;
  if (f.late) {
    o.concern = Concern::kStalled;
  } else if (f.slow) {
    o.concern = Concern::kSlow;
  } else if (f.latest == nullptr || entry.follower->state != LogFileState::kPresent) {
    o.concern = Concern::kNoRow;
  }
  if (f.recent.known && f.measured != nullptr && f.measured->estimate > 0) {
    o.share = f.recent.kpts_per_second / f.measured->estimate;
  }
  return o;
}

// The state of a log in a word or a few, and how it looks.
struct OverviewState {
  std::string text;
  enum { kPlain, kNotice, kWarning } look;
};

OverviewState overview_state(const OverviewLog& entry, const OverviewFacts& o) {
  if (o.concern == Concern::kStalled) return {"STALLED", OverviewState::kWarning};
  if (o.concern == Concern::kSlow) return {"SLOW", OverviewState::kWarning};
  switch (entry.follower->state) {
    case LogFileState::kNeverSeen:
      return {"waiting for the log", OverviewState::kNotice};
    case LogFileState::kMissing:
      return {"log missing", OverviewState::kNotice};
    case LogFileState::kPresent:
      break;
  }
  if (o.facts.latest == nullptr) return {"no row yet", OverviewState::kNotice};
  const std::string run = "run " + std::to_string(o.facts.run_number);
  if (o.facts.run->rows.empty()) return {run + " started, no row yet", OverviewState::kNotice};
  if (o.facts.shown_run != o.facts.run_number) {
    return {o.facts.run_number > 1 ? run + " started, baseline only" : "baseline only",
            OverviewState::kPlain};
  }
  return {"ok", OverviewState::kPlain};
}

// Text in a field of `width` cells, cut at its end where it is longer: the
// front of a log's name is its machine's folder.
std::string fit(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  if (width < 4) return std::string(text.substr(0, width));
  return std::string(text.substr(0, width - 3)) + "...";
}

std::string right_aligned(std::string_view text, std::size_t width) {
  return text.size() >= width ? std::string(text)
                              : std::string(width - text.size(), ' ') + std::string(text);
}

}  // namespace

std::vector<std::size_t> overview_order(std::span<const OverviewLog> logs, double now_uptime) {
  std::vector<OverviewFacts> facts;
  for (const OverviewLog& entry : logs) facts.push_back(overview_facts(entry, now_uptime));
  std::vector<std::size_t> order(logs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (facts[a].concern != facts[b].concern) return facts[a].concern < facts[b].concern;
    if (facts[a].share != facts[b].share) return facts[a].share < facts[b].share;
    return logs[a].name < logs[b].name;
  });
  return order;
}

ViewFrame render_overview(std::span<const OverviewLog> logs, std::span<const std::size_t> order,
                          double now_uptime, int columns, int rows, const ViewColours& c) {
  Canvas canvas(columns, rows, c.normal);
  if (columns <= 0 || rows <= 0) return canvas.take();
  constexpr std::string_view kKeys = "1-9: open  q: quit";
  title_row(canvas, c, std::to_string(logs.size()) + (logs.size() == 1 ? " log" : " logs"), kKeys);

  // Columns: number, name, estimate, recent rate, time since growth, state.
  constexpr int kNumberWidth = 3;
  constexpr int kRateWidth = 10;
  constexpr int kGrowthWidth = 14;
  constexpr int kStateWidth = 8;
  std::size_t longest = 3;
  for (const OverviewLog& entry : logs) longest = std::max(longest, entry.name.size());
  const int fixed = 1 + kNumberWidth + 2 * (kRateWidth + 1) + 2 + kGrowthWidth + kStateWidth;
  const std::size_t name_width =
      std::min(static_cast<std::size_t>(std::max(columns - fixed - 2, 8)), longest);
  const int name_column = 1 + kNumberWidth;
  const int estimate_column = name_column + static_cast<int>(name_width) + 1;
  const int recent_column = estimate_column + kRateWidth + 1;
  const int growth_column = recent_column + kRateWidth + 2;
  const int state_column = growth_column + kGrowthWidth;

  canvas.text(estimate_column, 2, right_aligned("Estimate", kRateWidth), c.normal);
  canvas.text(recent_column, 2, right_aligned("Recent " + recent_window_words(false), kRateWidth),
              c.normal);
  canvas.text(estimate_column, 3, right_aligned("kpts/sec", kRateWidth), c.dim);
  canvas.text(recent_column, 3, right_aligned("kpts/sec", kRateWidth), c.dim);
  canvas.text(1, 2, " # Log", c.normal);
  canvas.text(growth_column, 2, "Since growth", c.normal);
  canvas.text(state_column, 2, "State", c.normal);

  int row = 4;
  for (std::size_t place = 0; place < order.size() && row < rows - 2; ++place, ++row) {
    const OverviewLog& entry = logs[order[place]];
    const OverviewFacts o = overview_facts(entry, now_uptime);
    const ViewFacts& f = o.facts;
    if (place < 9) canvas.text(1, row, right_aligned(std::to_string(place + 1), 2), c.normal);
    canvas.text(name_column, row, fit(entry.name, name_width), c.normal);
    const std::string estimate = f.measured ? format("%.2f", f.measured->estimate) : "-";
    canvas.text(estimate_column, row, right_aligned(estimate, kRateWidth), c.normal);
    std::string recent = f.recent.known ? format("%.2f", f.recent.kpts_per_second) : "-";
    canvas.text(recent_column, row, right_aligned(recent, kRateWidth),
                o.concern == Concern::kSlow ? c.warning : c.normal);
    // A window younger than a whole one is marked: its rate is still the run's start.
    if (f.recent.known && !f.recent.whole) canvas.text(recent_column + kRateWidth, row, "*", c.dim);
    canvas.text(growth_column, row, format_duration(f.since_growth),
                o.concern == Concern::kStalled ? c.warning : c.normal);
    const OverviewState state = overview_state(entry, o);
    canvas.text(state_column, row, state.text,
                state.look == OverviewState::kWarning  ? c.warning
                : state.look == OverviewState::kNotice ? c.notice
                                                       : c.normal);
  }
  if (order.size() > static_cast<std::size_t>(std::max(0, row - 4))) {
    canvas.text(1, row, "and " + std::to_string(order.size() - (row - 4)) + " more logs", c.dim);
  }
  canvas.text(1, rows - 1,
              "STALLED: no growth in " + late_words() + ". SLOW: last " +
                  recent_window_words(true) + " < " + slow_share_words() + " the average. *: < " +
                  recent_window_words(false),
              c.dim);
  return canvas.take();
}

std::string view_summary_line(const OverviewLog& entry, double now_uptime) {
  const OverviewFacts o = overview_facts(entry, now_uptime);
  const ViewFacts& f = o.facts;
  std::string line = entry.name + ": ";
  if (f.latest == nullptr) return line + "no data row yet";
  const bool current = f.shown_run == f.run_number;
  line += current ? format("%.2f", f.measured->estimate) + " kpts/sec, " : "no estimate yet, ";
  const std::vector<LogRun>& runs = entry.log->parsed.runs;
  const LogRun& run = *std::find_if(runs.rbegin(), runs.rend(),
                                    [](const LogRun& one) { return !one.rows.empty(); });
  line += format("%.1f", f.latest->mpts) + " Mpts in file at uptime " +
          format("%.0f", f.latest->uptime) + " s (run " + std::to_string(run.number) + ", " +
          std::to_string(run.rows.size()) + (run.rows.size() == 1 ? " row)" : " rows)");
  line += ", recent ";
  line += current && f.recent.known ? format("%.2f", f.recent.kpts_per_second) + " kpts/sec"
                                    : std::string("none yet");
  return line + ", " + overview_state(entry, o).text;
}

bool view_needs_a_look(const OverviewLog& entry, double now_uptime) {
  const Concern concern = overview_facts(entry, now_uptime).concern;
  return concern == Concern::kStalled || concern == Concern::kSlow;
}
