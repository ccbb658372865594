// Arbitrary bytes as a benchmark log, through every reader of it: the whole
// log's parser and the same bytes taken line by line must give the same runs
// and rows, bit for bit; the view's follower, fed the bytes in pieces through
// a real file, the same again; the view's frame must fill a window of any size
// from 1x1 to 300x100 and the SVG chart must stay a document of finite
// numbers. fuzz/run times every input: drawing must cost what the window and
// the rows cost, never what the values are.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "monitor/benchmark_log_header.h"
#include "tools/plot/parsed_log.h"
#include "tools/plot/svg_chart.h"
#include "tools/view/view_log.h"
#include "tools/view/view_screen.h"

namespace {

constexpr std::string_view kHeaderRow(kBenchmarkLogHeader, sizeof kBenchmarkLogHeader - 2);

// Window sizes, piece lengths and the clock come from the bytes themselves,
// so that any log, as it stands, is a seed.
struct Choices {
  std::uint64_t state;
  explicit Choices(std::string_view bytes) : state(0xcbf29ce484222325u) {
    for (const char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  }
  // A number in [low, high].
  std::size_t next(std::size_t low, std::size_t high) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return low + static_cast<std::size_t>(state >> 33) % (high - low + 1);
  }
};

bool same_number(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_runs(const ParsedLog& a, const ParsedLog& b) {
  if (a.runs.size() != b.runs.size()) return false;
  for (std::size_t i = 0; i < a.runs.size(); ++i) {
    const LogRun& one = a.runs[i];
    const LogRun& other = b.runs[i];
    if (one.number != other.number || one.has_header != other.has_header ||
        one.rows.size() != other.rows.size()) {
      return false;
    }
    for (std::size_t j = 0; j < one.rows.size(); ++j) {
      const LogRow& row = one.rows[j];
      const LogRow& same = other.rows[j];
      if (!same_number(row.uptime, same.uptime) || !same_number(row.mpts, same.mpts) ||
          !same_number(row.estimate, same.estimate) ||
          row.estimate_measured != same.estimate_measured) {
        return false;
      }
    }
  }
  return true;
}

// The log's whole lines taken one at a time, as a reader that gets the log a
// piece at a time does; returns the bytes after the last line end.
std::string_view parse_whole_lines(std::string_view text, ParsedLog* log, std::size_t* lines) {
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    parse_log_line(log, text.substr(0, end), ++*lines);
    text.remove_prefix(end + 1);
  }
  return text;
}

// Appends the bytes to the scratch file in pieces of chosen lengths and lets
// the follower read after each; returns what it read.
ViewLog follow_in_pieces(const char* scratch_file, std::string_view text, Choices& choices,
                         LogFollower* follower) {
  std::remove(scratch_file);
  *follower = {};
  follower->path = scratch_file;
  ViewLog log;
  log_follower_poll(follower, &log);
  fuzz_check(follower->state == LogFileState::kNeverSeen, "a file that is not there is waited for");
  // A few pieces of any length, from a byte (a line end apart from its CR)
  // to all that is left: every poll opens the file again.
  for (std::size_t pieces = choices.next(1, 12); !text.empty(); --pieces) {
    const std::size_t length =
        pieces <= 1 ? text.size()
                    : std::min(text.size(), choices.next(1, 2 * text.size() / pieces + 1));
    std::FILE* file = std::fopen(scratch_file, "ab");
    fuzz_check(file != nullptr, "the scratch file opens");
    fuzz_check(std::fwrite(text.data(), 1, length, file) == length,
               "the scratch file takes the bytes");
    std::fclose(file);
    text.remove_prefix(length);
    log_follower_poll(follower, &log);
  }
  // An empty log is a file of no bytes, made by the last append or never.
  if (follower->state == LogFileState::kNeverSeen) {
    std::fclose(std::fopen(scratch_file, "ab"));
    log_follower_poll(follower, &log);
  }
  fuzz_check(follower->state == LogFileState::kPresent, "the file is followed");
  fuzz_check(follower->event == LogFileEvent::kNone, "a file appended to is never read again");
  return log;
}

void check_size(const ViewFrame& frame, int columns, int rows) {
  fuzz_check(frame.columns == columns && frame.rows == rows, "the frame is the window's size");
  fuzz_check(frame.cells.size() == static_cast<std::size_t>(columns) * rows,
             "the frame has a cell for every place of the window");
}

// log_age: negative for a log of this machine, else the age of another's.
void check_frame(const ViewLog& log, const LogFollower& follower, std::string_view name, double now,
                 double log_age, int columns, int rows, const ViewColours& colours) {
  ViewChartCache chart;
  const ViewFrame frame =
      render_view(log, follower, name, now, columns, rows, colours, &chart, "q: quit", log_age);
  check_size(frame, columns, rows);
  // Drawn again with the chart kept from the frame before: the same cells.
  const ViewFrame again =
      render_view(log, follower, name, now, columns, rows, colours, &chart, "q: quit", log_age);
  fuzz_check(again.cells.size() == frame.cells.size(), "the kept chart fills the same window");
  for (std::size_t i = 0; i < frame.cells.size(); ++i) {
    fuzz_check(again.cells[i].Char.UnicodeChar == frame.cells[i].Char.UnicodeChar &&
                   again.cells[i].Attributes == frame.cells[i].Attributes,
               "the kept chart is the chart drawn afresh");
  }
}

// Every number in the document is finite and the document is printable
// ASCII: a name or a label never carries the log's bytes unescaped.
void check_svg(const std::string& svg) {
  for (const char c : svg) {
    fuzz_check(c == '\n' || (c >= 0x20 && c < 0x7f), "the chart is printable ASCII");
  }
  for (const std::string_view word : {"nan", "inf"}) {
    for (std::size_t at = svg.find(word); at != std::string::npos; at = svg.find(word, at + 1)) {
      const auto letter = [&](std::size_t i) {
        return i < svg.size() &&
               ((svg[i] >= 'a' && svg[i] <= 'z') || (svg[i] >= 'A' && svg[i] <= 'Z'));
      };
      fuzz_check((at > 0 && letter(at - 1)) || letter(at + word.size()),
                 "the chart's numbers are finite");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Choices choices(text);

  const ParsedLog whole = parse_log(text);
  ParsedLog by_line;
  std::size_t lines = 0;
  std::string_view tail = parse_whole_lines(text, &by_line, &lines);

  // The follower holds the last line until its line end comes.
  LogFollower follower;
  const ViewLog followed = follow_in_pieces(fuzz_scratch_file("log"), text, choices, &follower);
  fuzz_check(same_runs(followed.parsed, by_line), "the follower reads the rows of the whole lines");
  fuzz_check(followed.lines == lines, "the follower counts every whole line");
  std::size_t rows = 0;
  std::size_t early = 0;
  for (const LogRun& run : by_line.runs) {
    rows += run.rows.size();
    for (const LogRow& row : run.rows) early += before_baseline(run, row) ? 1 : 0;
  }
  fuzz_check(followed.rows == rows, "the follower counts every row");
  fuzz_check(followed.rows_before_baseline == early, "the follower counts the rows not drawn");

  // A last line without its line end is a row still being written, unless it
  // is a header row, which is whole without it.
  if (!tail.empty()) {
    if (tail.back() == '\r') tail.remove_suffix(1);
    if (tail == kHeaderRow) parse_log_line(&by_line, tail, lines + 1);
  }
  fuzz_check(same_runs(whole, by_line), "the whole log and its lines give the same runs");

  // The clock a while after the latest row, as where the log was written.
  double now = 0;
  for (const LogRun& run : by_line.runs) {
    if (!run.rows.empty()) now = run.rows.back().uptime;
  }
  now += static_cast<double>(choices.next(0, 100000));
  const double age = static_cast<double>(choices.next(0, 100000)) - 1;
  const int columns = static_cast<int>(choices.next(1, 300));
  const int window_rows = static_cast<int>(choices.next(1, 100));
  // A name from the log's own bytes, as a folder's name may be anything.
  const std::string other(text.substr(0, choices.next(0, std::min<std::size_t>(size, 80))));
  // The console's attribute as found, drawn in colour or without.
  const ViewColours colours =
      view_colours(static_cast<WORD>(choices.next(0, 0xff)), choices.next(0, 1) == 0);
  check_frame(followed, follower, "benchcsv.log", now, age, 1, 1, colours);
  check_frame(followed, follower, other, now, age, 300, 100, colours);
  check_frame(followed, follower, other, now, age, columns, window_rows, colours);

  // The overview of several logs: this one as this machine's, and under the
  // name from its own bytes as another machine's.
  const OverviewLog overview[] = {{"benchcsv.log", &followed, &follower, -1},
                                  {other, &followed, &follower, age}};
  view_summary_line(overview[0], now);
  view_summary_line(overview[1], now);
  const std::vector<std::size_t> order = overview_order(overview, now);
  fuzz_check(order.size() == 2 && order[0] != order[1], "the overview orders every log once");
  check_size(render_overview(overview, order, now, 1, 1, colours), 1, 1);
  check_size(render_overview(overview, order, now, columns, window_rows, colours), columns,
             window_rows);

  if (rows > 0) {
    const ChartedLog charted[] = {{"benchcsv.log", whole}};
    const ChartTime time = choices.next(0, 1) == 0 ? ChartTime::kSinceBaseline : ChartTime::kUptime;
    check_svg(render_throughput_svg(charted, time));
  }
  return 0;
}
