// The benchmark log "benchcsv.log" as the chart reads it: a header row at
// every start of the monitor, then one row "uptime,Mpts in file,estimate" for
// every sample at which the results file grew.
#ifndef RIRAVUVAVU_TOOLS_PLOT_PARSED_LOG_H_
#define RIRAVUVAVU_TOOLS_PLOT_PARSED_LOG_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct LogRow {
  double uptime;    // seconds since system start
  double mpts;      // Mpts in the results file
  double estimate;  // kpts/sec
  // False where the row only carries an earlier estimate: at the baseline
  // (0.00 at first), and after it while the clock has not passed it.
  bool estimate_measured;
};

// The rows of one start of the monitor. Runs are numbered from 1 in the order
// of the log; rows that stand before any header row make a run of their own.
struct LogRun {
  int number;
  bool has_header;  // false for rows before the first header row
  std::vector<LogRow> rows;
};

struct SkippedRow {
  std::size_t line;  // 1-based line number in the log
  std::string reason;
};

struct ParsedLog {
  std::vector<LogRun> runs;         // every run, also those without rows
  std::vector<SkippedRow> skipped;  // rows that could not be drawn
};

// Takes one whole line of the log into *log as parse_log takes each line:
// `line` without its line end (a CR before it is dropped here), line_number
// counted from 1. For readers that get the log a piece at a time.
void parse_log_line(ParsedLog* log, std::string_view line, std::size_t line_number);

// Whether a row of the run lies before its baseline, the run's first row in
// the log: the clock went back (on Windows the 32-bit tick count wraps after
// 49.7 days) or logs were joined out of time order. The view and the chart
// draw no such row, for their time axes start at the baseline; they count it.
bool before_baseline(const LogRun& run, const LogRow& row);

// Splits the log's text into runs. Lines end in LF or CR LF. A row that is not
// three finite numbers is skipped, and so is a last line without a line end:
// the monitor was still writing it.
ParsedLog parse_log(std::string_view text);

#endif  // RIRAVUVAVU_TOOLS_PLOT_PARSED_LOG_H_
