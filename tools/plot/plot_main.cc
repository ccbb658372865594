// riravuvavu-plot: draws the monitor's benchmark logs as one SVG chart.
//
// Usage: riravuvavu-plot [LOG | FOLDER]... [--uptime] [-o SVG]
//        (defaults: benchcsv.log, throughput.svg)
// Exit status: 0 when the chart was written (and for --help and --version); 1
// when a log could not be read, no log held a data row, or the chart could not
// be written; 2 for a bad command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/command_switches.h"
#include "platform/files.h"
#include "platform/standard_output.h"
#include "platform/start.h"
#include "tools/plot/log_folder.h"
#include "tools/plot/log_names.h"
#include "tools/plot/parsed_log.h"
#include "tools/plot/svg_chart.h"

namespace {

// report_skipped names at most this many skipped rows by line, then ends the message with ", ...".
constexpr std::size_t kSkippedRowsNamed = 5;

void print_usage(std::FILE* stream) {
  std::fputs(
      "usage: riravuvavu-plot [LOG | FOLDER]... [--uptime] [-o SVG]\n"
      "Draws the throughput estimate and the recent rate (kpts/sec, over the last\n"
      "hour) and the Mpts in the results file, one series per run of the monitor\n"
      "in each log, as an SVG picture. Several runs start together at their\n"
      "baselines. Give the logs of several machines to see them side by side.\n"
      "  LOG        a benchmark log of riravuvavu (default: benchcsv.log)\n"
      "  FOLDER     its *.log files and the benchcsv.log of each folder in it\n"
      "  --uptime   the machine's uptime on the time axis, also for several runs\n"
      "  -o SVG     the chart to write (default: throughput.svg)\n"
      "  -h, --help this text;  --version  the version\n",
      stream);
  platform_print(stream, "Manual: %s\n", platform_manual("riravuvavu-plot").c_str());
}

// Returns exit status 1 so that main can return the call directly.
int fail(const std::string& message) {
  platform_print(stderr, "riravuvavu-plot: %s\n", message.c_str());
  return 1;
}

// Reads the whole file; on failure returns errno's reason, else an empty text.
std::string read_file(const std::string& path, std::string* text) {
  std::FILE* file = platform_open(path.c_str(), "rb");
  // The failed open leaves its reason in errno.
  if (file == nullptr) return std::strerror(errno);
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text->append(block, got);
  // fread returns 0 both at the end of the file and on an error, so ferror tells the two apart.
  std::string reason = std::ferror(file) != 0 ? std::strerror(errno) : "";
  std::fclose(file);
  return reason;
}

// Writes the whole text; returns the reason of a failure, else an empty text.
// A file left half written is removed again.
std::string write_file(const std::string& path, std::string_view text) {
  std::FILE* file = platform_open(path.c_str(), "wb");
  if (file == nullptr) return std::strerror(errno);
  std::string reason;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) reason = std::strerror(errno);
  if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
  std::error_code ignored;
  // Only a failed write or close removes the file. The removal's own error is ignored, because the
  // write failure is what gets reported.
  if (!reason.empty()) std::filesystem::remove(platform_path(path), ignored);
  return reason;
}

void report_skipped(const std::string& path, const ParsedLog& log) {
  if (log.skipped.empty()) return;
  std::string message = "'" + path + "': skipped " + std::to_string(log.skipped.size()) +
                        (log.skipped.size() == 1 ? " row:" : " rows:");
  // Example: 7 skipped rows print "skipped 7 rows:", lines for the first 5 with their reasons, and
  // then ", ...".
  for (std::size_t i = 0; i < log.skipped.size() && i < kSkippedRowsNamed; ++i) {
    message += (i == 0 ? " line " : ", line ") + std::to_string(log.skipped[i].line) + " (" +
               log.skipped[i].reason + ")";
  }
  if (log.skipped.size() > kSkippedRowsNamed) message += ", ...";
  platform_print(stderr, "riravuvavu-plot: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  argv = platform_arguments(argc, argv);
  std::vector<std::string> log_paths;
  std::string svg_path = "throughput.svg";
  ChartTime time = ChartTime::kSinceBaseline;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A help or version switch ends the program with status 0 as soon as it is reached, whatever
    // arguments came before it.
    if (platform_answer_command_switch(argument, print_usage,
                                       "riravuvavu-plot " RIRAVUVAVU_VERSION "\n")) {
      return 0;
    }
    if (argument == "--uptime") {
      time = ChartTime::kUptime;
    } else if (argument == "-o" && i + 1 < argc) {
      svg_path = argv[++i];
    } else if (!argument.empty() && argument[0] != '-') {
      const std::string path(argument);
      if (!is_log_folder(path)) {
        log_paths.push_back(path);
        continue;
      }
      const std::vector<std::string> logs = logs_in_folder(path);
      // A folder with no logs stops the program with status 1 rather than adding nothing.
      if (logs.empty()) {
        return fail(std::string("'").append(path).append(
            "' holds no *.log file and no folder with a benchcsv.log"));
      }
      log_paths.insert(log_paths.end(), logs.begin(), logs.end());
    } else {
      if (argument == "-o") {
        std::fputs("riravuvavu-plot: -o needs the name of the chart to write\n", stderr);
      } else if (argument.empty()) {
        std::fputs("riravuvavu-plot: an empty argument names no log\n", stderr);
      } else {
        platform_print(stderr, "riravuvavu-plot: unknown option '%s'\n", argv[i]);
      }
      print_usage(stderr);
      return 2;
    }
  }
  // With no log or folder given, benchcsv.log in the current folder is read.
  if (log_paths.empty()) log_paths.emplace_back("benchcsv.log");

  std::vector<std::string> texts(log_paths.size());
  // Every log is read before any is parsed, and the first unreadable one ends the program with
  // status 1.
  for (std::size_t i = 0; i < log_paths.size(); ++i) {
    const std::string& path = log_paths[i];
    if (std::string reason = read_file(path, &texts[i]); !reason.empty()) {
      return fail("cannot read '" + path + "': " + reason);
    }
    std::error_code same_error;
    // Keeps the chart from overwriting a log. equivalent reports an error and false when either
    // path does not exist yet, so a new chart file passes.
    if (std::filesystem::equivalent(platform_path(path), platform_path(svg_path), same_error)) {
      return fail("'" + svg_path + "' is the log itself; the chart would overwrite it");
    }
  }

  // Names come from all the paths together, so each one carries as many folders as it needs to
  // tell it apart from the others.
  const std::vector<std::string> names = log_names(log_paths);
  std::vector<ChartedLog> logs;
  std::size_t rows = 0;
  for (std::size_t i = 0; i < log_paths.size(); ++i) {
    // Each log is parsed here, and its skipped rows are reported at once, before the empty check
    // below.
    const ChartedLog& log = logs.emplace_back(ChartedLog{names[i], parse_log(texts[i])});
    report_skipped(log_paths[i], log.log);
    std::size_t log_rows = 0;
    for (const LogRun& run : log.log.runs) log_rows += run.rows.size();
    // An empty log only draws a warning; the program fails only when no log has any row.
    if (log_rows == 0) {
      platform_print(stderr,
                     "riravuvavu-plot: '%s' holds no data row yet (the monitor writes one at each "
                     "sample at which results.dat grew)\n",
                     log_paths[i].c_str());
    }
    rows += log_rows;
  }
  // Returns status 1 with no further message, since each empty log was already reported above.
  if (rows == 0) return 1;
  const std::string svg = render_throughput_svg(logs, time);
  if (std::string reason = write_file(svg_path, svg); !reason.empty()) {
    return fail("cannot write '" + svg_path + "': " + reason);
  }
  // Example: one row from two logs prints "wrote throughput.svg (1 row from 2 logs)".
  const std::string counts = std::to_string(rows) + (rows == 1 ? " row from " : " rows from ") +
                             std::to_string(logs.size()) + (logs.size() == 1 ? " log" : " logs");
  platform_print(stdout, "wrote %s (%s)\n", svg_path.c_str(), counts.c_str());
  return 0;
}
