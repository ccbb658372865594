#include "tools/plot/parsed_log.h"

#include <array>
#include <charconv>
#include <cmath>

#include "monitor/benchmark_log_header.h"

namespace {

// The header row as it stands on a line, without its line end.
constexpr std::string_view kHeaderRow(kBenchmarkLogHeader, sizeof kBenchmarkLogHeader - 2);

// Far beyond any uptime or Mpts total, and small enough that differences of
// such numbers stay finite when the chart scales them.
constexpr double kLargestValue = 1e15;

// Reads a number that is the whole of field.
bool parse_number(std::string_view field, double* value) {
  const char* end = field.data() + field.size();
  auto [rest, error] = std::from_chars(field.data(), end, *value);
  return !field.empty() && error == std::errc() && rest == end;
}

// Returns why the line is no data row, or null when *row holds it.
const char* parse_row(std::string_view line, LogRow* row) {
  std::array<double, 3> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t comma = line.find(',');
    const bool last = i + 1 == numbers.size();
    if ((comma == std::string_view::npos) != last) return "not three numbers";
    if (!parse_number(line.substr(0, comma), &numbers[i])) return "not three numbers";
    if (!(std::abs(numbers[i]) <= kLargestValue)) return "number out of range";
    if (!last) line.remove_prefix(comma + 1);
  }
  *row = {numbers[0], numbers[1], numbers[2], true};
  return nullptr;
}

// Whether a row computed its estimate. The monitor computes none at its
// baseline, the run's first row, which carries the estimate held before: 0.00,
// since a run starts without one. A log whose start was cut off may begin
// after the baseline; its first row is taken for the baseline only with
// 0.00. After the baseline an estimate is computed once the clock has passed
// it; a row in the baseline's whole second that repeats the row before carried
// it instead.
bool estimate_measured(const LogRun& run, const LogRow& row) {
  if (run.rows.empty()) return !(run.has_header || row.estimate == 0.0);
  const LogRow& baseline = run.rows.front();
  return !(std::trunc(row.uptime) == std::trunc(baseline.uptime) &&
           row.estimate == run.rows.back().estimate);
}

}  // namespace

void parse_log_line(ParsedLog* log, std::string_view line, std::size_t line_number) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line == kHeaderRow) {
    log->runs.push_back({static_cast<int>(log->runs.size()) + 1, true, {}});
    return;
  }
  LogRow row;
  if (const char* reason = parse_row(line, &row)) {
    log->skipped.push_back({line_number, reason});
    return;
  }
  if (log->runs.empty()) log->runs.push_back({1, false, {}});
  LogRun& run = log->runs.back();
  row.estimate_measured = estimate_measured(run, row);
  run.rows.push_back(row);
}

bool before_baseline(const LogRun& run, const LogRow& row) {
  return row.uptime < run.rows.front().uptime;
}

ParsedLog parse_log(std::string_view text) {
  ParsedLog log;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      // The monitor was still writing the row; a header row is whole without its line end.
      std::string_view cut = line;
      if (!cut.empty() && cut.back() == '\r') cut.remove_suffix(1);
      if (cut == kHeaderRow) {
        parse_log_line(&log, cut, line_number);
      } else {
        log.skipped.push_back({line_number, "cut short"});
      }
      break;
    }
    parse_log_line(&log, line, line_number);
    text.remove_prefix(end + 1);
  }
  return log;
}
