// The live view's log reader and frames: a log file followed through the
// changes the monitor and people make to it, and the chart drawn from
// measured estimates only.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/benchmark_log_header.h"
#include "platform/file_identity.h"
#include "scratch_folder.h"
#include "tools/view/view_log.h"
#include "tools/view/view_screen.h"

namespace {

const std::string kHeader(kBenchmarkLogHeader, sizeof kBenchmarkLogHeader - 2);
const ViewColours kColours = view_colours(0x07, true);

class ViewTest : public testing::Test {
 public:
  void SetUp() override { follower_.path = (folder_ / "benchcsv.log").string(); }

  void write(const std::string& bytes, std::ios::openmode mode = std::ios::trunc,
             const char* name = "benchcsv.log") {
    std::ofstream(folder_ / name, std::ios::binary | std::ios::out | mode) << bytes;
  }

  // The frame of the log, read afresh, in a window of the given size.
  ViewFrame draw(const std::string& bytes, double now, int columns, int rows) {
    write(bytes);
    log_ = {};
    follower_ = {};
    follower_.path = (folder_ / "benchcsv.log").string();
    log_follower_poll(&follower_, &log_);
    ViewChartCache chart;
    return render_view(log_, follower_, "test", now, columns, rows, kColours, &chart);
  }

  // A folder of this process's own: another build's suite may run the same
  // test at the same time.
  ScratchFolder scratch_;
  const std::filesystem::path& folder_ = scratch_.path();
  LogFollower follower_;
  ViewLog log_;
};

TEST_F(ViewTest, FollowsTheFileAsItChanges) {
  struct Step {
    const char* what;
    void (*change)(ViewTest&);
    bool changed;
    std::size_t rows;
    LogFileState state;
    LogFileEvent event;
  };
  const Step steps[] = {
      {"not there yet", [](ViewTest&) {}, false, 0, LogFileState::kNeverSeen, LogFileEvent::kNone},
      {"appears", [](ViewTest& t) { t.write(kHeader + "\n97,52.5,0.00\n"); }, true, 1,
       LogFileState::kPresent, LogFileEvent::kNone},
      {"unchanged", [](ViewTest&) {}, false, 1, LogFileState::kPresent, LogFileEvent::kNone},
      {"a row cut short", [](ViewTest& t) { t.write("99,54", std::ios::app); }, true, 1,
       LogFileState::kPresent, LogFileEvent::kNone},
      {"the row completed, CR LF",
       [](ViewTest& t) { t.write(".5,1000.00\r\n105,60.5,1058.82\n", std::ios::app); }, true, 3,
       LogFileState::kPresent, LogFileEvent::kNone},
      {"truncated", [](ViewTest& t) { t.write(kHeader + "\n"); }, true, 0, LogFileState::kPresent,
       LogFileEvent::kTruncated},
      {"rewritten in place, longer",
       [](ViewTest& t) { t.write("1,1.0,0.00\n2,2.0,1.00\n3,3.0,2.00\n4,4.0,3.00\n5,5.0,4.00\n"); },
       true, 5, LogFileState::kPresent, LogFileEvent::kReplaced},
      {"another file renamed over it",
       [](ViewTest& t) {
         t.write(kHeader + "\n1,1.0,0.00\n", std::ios::trunc, "new.log");
         std::filesystem::rename(t.folder_ / "new.log", t.folder_ / "benchcsv.log");
       },
       true, 1, LogFileState::kPresent, LogFileEvent::kReplaced},
      {"removed", [](ViewTest& t) { std::filesystem::remove(t.folder_ / "benchcsv.log"); }, true, 1,
       LogFileState::kMissing, LogFileEvent::kReplaced},
      {"back with the same length", [](ViewTest& t) { t.write(kHeader + "\n2,1.0,0.00\n"); }, true,
       1, LogFileState::kPresent, LogFileEvent::kReplaced},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(*this);
    EXPECT_EQ(log_follower_poll(&follower_, &log_), step.changed);
    EXPECT_EQ(log_.rows, step.rows);
    EXPECT_EQ(follower_.state, step.state);
    EXPECT_EQ(follower_.event, step.event);
  }
  ASSERT_EQ(log_.parsed.runs.size(), 1u);
  EXPECT_EQ(log_.parsed.runs[0].rows[0].uptime, 2.0);
  // The note of the start over goes after a while.
  for (int poll = 0; poll < kLogEventPolls; ++poll) log_follower_poll(&follower_, &log_);
  EXPECT_TRUE(log_follower_poll(&follower_, &log_));
  EXPECT_EQ(follower_.event, LogFileEvent::kNone);
}

TEST_F(ViewTest, FileIdentityTellsFilesApart) {
  write("a", std::ios::trunc, "one");
  write("b", std::ios::trunc, "two");
  auto identity = [&](const char* name) {
    FileIdentity found{};
    std::FILE* file = std::fopen((folder_ / name).string().c_str(), "rb");
    EXPECT_NE(file, nullptr);
    EXPECT_TRUE(platform_file_identity(file, &found));
    std::fclose(file);
    return found;
  };
  const FileIdentity one = identity("one");
  EXPECT_TRUE(identity("one") == one);
  EXPECT_FALSE(identity("two") == one);
  std::filesystem::rename(folder_ / "one", folder_ / "moved");
  EXPECT_TRUE(identity("moved") == one);
}

// The cells of the chart that hold a mark of a run, as (column, row).
std::vector<std::pair<int, int>> marks(const ViewFrame& frame) {
  std::vector<std::pair<int, int>> found;
  for (int row = 0; row < frame.rows; ++row) {
    for (int column = 0; column < frame.columns; ++column) {
      const WCHAR c =
          frame.cells[static_cast<std::size_t>(row) * frame.columns + column].Char.UnicodeChar;
      if (c == u'\u25CF' || c == u'\u2022') found.emplace_back(column, row);
    }
  }
  return found;
}

TEST_F(ViewTest, ChartLeavesOutTheBaselineRow) {
  // The baseline carries 0.00; the measured estimates are all 100. Drawn as
  // a point, the baseline would sit on the chart's bottom row, far below.
  const ViewFrame frame =
      draw(kHeader + "\n100,10.0,0.00\n200,20.0,100.00\n300,30.0,100.00\n", 310, 80, 25);
  const std::vector<std::pair<int, int>> cells = marks(frame);
  ASSERT_FALSE(cells.empty());
  const int legend_row = cells.front().second;
  std::size_t in_chart = 0;
  for (const auto& [column, row] : cells) {
    if (row == legend_row) continue;
    ++in_chart;
    EXPECT_EQ(row, cells.back().second) << "column " << column;
  }
  EXPECT_GT(in_chart, 30u);
}

// The text of a frame's row, with the chart's marks as '*', its vertical
// axis as '|' and other characters beyond ASCII as '#'.
std::string row_text(const ViewFrame& frame, int row) {
  std::string text;
  for (int column = 0; column < frame.columns; ++column) {
    const WCHAR c =
        frame.cells[static_cast<std::size_t>(row) * frame.columns + column].Char.UnicodeChar;
    text += c == u'\u25CF' || c == u'\u2022' ? '*'
            : c == u'\u2502'                 ? '|'
            : c < 0x80                       ? static_cast<char>(c)
                                             : '#';
  }
  return text;
}

TEST_F(ViewTest, RowsBeforeTheBaselineAreNotDrawnAndCostNothing) {
  // Rows whose uptime lies before their run's first row: a clock that went
  // back, or logs joined out of order. Drawn, the line to them walked every
  // column in between, billions of them far off the window.
  struct Case {
    const char* log;
    bool line;  // whether the rows left make a line, or a lone mark
    const char* status;
  };
  const Case cases[] = {
      {"11111111300,0.5,0.15\n11111300,611.5,1999.98\n", false,
       "2 rows in 1 run, 1 not drawn (before baseline)"},
      // The first and last rows stand in the same second: a line straight up.
      {"16011008,180.5,1.00\n1.01305,6,9950.12\n299,610.5,1999.98\n16011008,0.5,1950.12\n", true,
       "4 rows in 1 run, 2 not drawn (before baseline)"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.log);
    // The status line names the log by its whole path: read it in a wide window.
    const ViewFrame wide = draw(one.log, 1e9, 300, 25);
    bool status_found = false;
    for (int row = 0; row < wide.rows; ++row) {
      if (row_text(wide, row).find(one.status) != std::string::npos) status_found = true;
    }
    EXPECT_TRUE(status_found);
    const ViewFrame frame = draw(one.log, 1e9, 81, 25);
    ASSERT_EQ(frame.columns, 81);
    ASSERT_EQ(frame.rows, 25);
    int axis_column = -1;
    std::vector<std::pair<int, int>> chart_marks;
    for (int row = 0; row < frame.rows; ++row) {
      const std::string text = row_text(frame, row);
      // The legend row holds "kpts/sec" and a mark; the plot's rows start at the axis.
      if (text.find("kpts/sec") != std::string::npos && text.find('*') != std::string::npos) {
        continue;
      }
      const std::size_t axis = text.find('|');
      if (axis != std::string::npos && axis_column < 0) axis_column = static_cast<int>(axis);
      for (std::size_t column = text.find('*'); column != std::string::npos;
           column = text.find('*', column + 1)) {
        chart_marks.emplace_back(static_cast<int>(column), row);
      }
    }
    ASSERT_GT(axis_column, 0);
    ASSERT_FALSE(chart_marks.empty());
    // The rows left stand at the time axis's start, the plot's first column.
    for (const auto& [column, row] : chart_marks) EXPECT_EQ(column, axis_column + 1) << row;
    EXPECT_EQ(chart_marks.size() > 1, one.line);
  }
}

TEST_F(ViewTest, OutOfOrderRowsAfterTheBaselineReachAcrossThePlot) {
  // The line goes back from the latest row, and the time axis spans that
  // row, not the last one.
  const ViewFrame frame = draw(
      kHeader + "\n100,1.0,0.00\n200,2.0,100.00\n400,4.0,100.00\n300,3.0,100.00\n", 1e9, 81, 25);
  const std::vector<std::pair<int, int>> cells = marks(frame);
  ASSERT_FALSE(cells.empty());
  // Beyond the legend's marks, one row of marks from the first point to the
  // right end of the plot, one column left of the window's edge.
  int rightmost = 0;
  for (const auto& [column, row] : cells) {
    if (row == cells.front().second) continue;
    EXPECT_EQ(row, cells.back().second);
    rightmost = std::max(rightmost, column);
  }
  EXPECT_EQ(rightmost, frame.columns - 2);
}

bool same_frames(const ViewFrame& a, const ViewFrame& b) {
  if (a.columns != b.columns || a.rows != b.rows) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    if (a.cells[i].Char.UnicodeChar != b.cells[i].Char.UnicodeChar ||
        a.cells[i].Attributes != b.cells[i].Attributes) {
      return false;
    }
  }
  return true;
}

TEST_F(ViewTest, ChartKeptWhileTheLogStaysTheSame) {
  // Each frame drawn with the chart kept from the frame before must be the
  // frame drawn afresh: after the time alone moved, after a row, after a
  // start over to as many lines, and in another window size.
  ViewChartCache kept;
  auto check = [&](double now, int columns, int rows) {
    log_follower_poll(&follower_, &log_);
    ViewChartCache fresh;
    EXPECT_TRUE(
        same_frames(render_view(log_, follower_, "test", now, columns, rows, kColours, &kept),
                    render_view(log_, follower_, "test", now, columns, rows, kColours, &fresh)));
  };
  write(kHeader + "\n100,10.0,0.00\n200,20.0,100.00\n");
  check(210, 80, 25);
  check(250, 80, 25);
  write("300,30.0,150.00\n", std::ios::app);
  check(310, 80, 25);
  write(kHeader + "\n100,10.0,0.00\n200,20.0,50.00\n300,30.0,75.00\n");
  check(310, 80, 25);
  check(310, 100, 30);
  check(310, 30, 6);
}

// Rows from uptime 0, one a minute, the total growing by each rate
// (kpts/sec) in turn.
std::string rows_at(std::initializer_list<std::pair<int, double>> stretches) {
  std::string text = kHeader + "\n";
  double uptime = 0;
  double total = 10;
  text += "0,10.0,0.00\n";
  for (const auto& [minutes, rate] : stretches) {
    for (int i = 0; i < minutes; ++i) {
      uptime += 60;
      total += rate * 60 / 1000;
      const double estimate = 1000 * (total - 10) / uptime;
      text += std::to_string(static_cast<int>(uptime)) + "," + std::to_string(total) + "," +
              std::to_string(estimate) + "\n";
    }
  }
  return text;
}

TEST_F(ViewTest, RecentRateFallsAwayFromTheEstimateInTheChart) {
  // Two hours at 100 kpts/sec, then an hour at a quarter of it: the estimate
  // ends at 75, the recent rate at 25, far below it.
  const ViewFrame frame = draw(rows_at({{120, 100}, {60, 25}}), 180 * 60, 80, 25);
  int lowest_recent = -1;
  int recent_column = -1;
  int last_estimate = -1;
  for (int row = 0; row < frame.rows; ++row) {
    for (int column = 0; column < frame.columns; ++column) {
      const WCHAR c =
          frame.cells[static_cast<std::size_t>(row) * frame.columns + column].Char.UnicodeChar;
      if (c == u'\u00B7' && row >= lowest_recent) {
        lowest_recent = row;
        recent_column = column;
      }
      if (c == u'\u25CF' && column == frame.columns - 2) last_estimate = row;
    }
  }
  // The lowest dots stand in the last hour, the chart's last sixth.
  EXPECT_GE(recent_column, frame.columns - frame.columns / 6);
  EXPECT_GT(lowest_recent, last_estimate + 3);
}

TEST_F(ViewTest, EstimateAxisTicksAreRoundNumbers) {
  // Estimates that once gave the labels 2108, 1054 and 0; and small ones.
  for (const double top : {2008.0, 2.3, 87654.0}) {
    SCOPED_TRACE(top);
    // Rows 100 s apart at that rate, so that the recent rate is the same.
    const std::string rate = std::to_string(top);
    const std::string mpts = std::to_string(10 + top / 10);
    const std::string more = std::to_string(10 + top / 5);
    const ViewFrame frame = draw(
        kHeader + "\n100,10.0,0.00\n200," + mpts + "," + rate + "\n300," + more + "," + rate + "\n",
        310, 80, 30);
    std::vector<double> labels;
    for (int row = 0; row < frame.rows; ++row) {
      const std::string text = row_text(frame, row);
      const std::size_t axis = text.find('|');
      if (axis != std::string::npos && text.find_first_not_of(' ') < axis) {
        labels.push_back(std::stod(text.substr(0, axis)));
      }
    }
    ASSERT_GE(labels.size(), 3u);
    const double step = labels[0] - labels[1];
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double mantissa = step / power;
    EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
                std::abs(mantissa - 5) < 1e-6)
        << step;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_NEAR(labels[i], labels[0] - step * static_cast<double>(i), step * 1e-6);
    }
    EXPECT_EQ(labels.back(), 0.0);
    EXPECT_LT(labels.front(), top * 1.1);
  }
}

TEST(OverviewTest, TheLogsThatNeedALookComeFirst) {
  struct Machine {
    const char* name;
    std::string log;  // empty: no file
    double age;       // seconds since the log was written
  };
  const Machine machines[] = {
      {"fine", rows_at({{180, 100}}), 10},
      {"slowest", rows_at({{120, 100}, {60, 10}}), 10},
      {"no file", "", -1},
      {"stalled", rows_at({{180, 100}}), 600},
      {"slow", rows_at({{120, 100}, {60, 30}}), 10},
      {"baseline only", rows_at({}), 10},
      {"a bit slower", rows_at({{120, 100}, {60, 60}}), 10},
  };
  std::vector<ViewLog> logs(std::size(machines));
  std::vector<LogFollower> followers(std::size(machines));
  std::vector<OverviewLog> overview;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    followers[i].path = machines[i].name;
    if (!machines[i].log.empty()) {
      logs[i].parsed = parse_log(machines[i].log);
      followers[i].state = LogFileState::kPresent;
    }
    overview.push_back({machines[i].name, &logs[i], &followers[i], machines[i].age});
  }
  std::vector<std::string> order;
  for (const std::size_t i : overview_order(overview, 0)) order.push_back(machines[i].name);
  // A run that has only its baseline is no concern: it has just started.
  EXPECT_EQ(order, (std::vector<std::string>{"stalled", "slowest", "slow", "no file",
                                             "a bit slower", "baseline only", "fine"}));

  const ViewFrame frame =
      render_overview(overview, overview_order(overview, 0), 0, 80, 12, kColours);
  EXPECT_NE(row_text(frame, 4).find("1 stalled"), std::string::npos) << row_text(frame, 4);
  EXPECT_NE(row_text(frame, 4).find("STALLED"), std::string::npos) << row_text(frame, 4);
  EXPECT_NE(row_text(frame, 5).find("SLOW"), std::string::npos) << row_text(frame, 5);
  // Rows that do not fit are counted.
  EXPECT_NE(row_text(frame, 10).find("and 1 more logs"), std::string::npos) << row_text(frame, 10);
}

}  // namespace
