// The metrics file: after every sample, the monitor's numbers in the
// Prometheus text exposition format, for the textfile collector of
// node_exporter or windows_exporter. Nothing of the console output or the
// benchmark log depends on it.
#ifndef RIRAVUVAVU_MONITOR_METRICS_FILE_H_
#define RIRAVUVAVU_MONITOR_METRICS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/benchmark_log.h"
#include "monitor/measurement.h"
#include "monitor/sampling.h"

// The environment variable that names the metrics file.
inline constexpr char kMetricsFileVariable[] = "RIRAVUVAVU_METRICS_FILE";

struct MetricsFile {
  std::string path;          // empty: no metrics file is written
  std::string folder_label;  // folder="...", the working folder escaped
  float interval;            // seconds, as the loop holds it
  std::uint64_t samples;
  std::uint64_t skipped_samples;
  bool measured;            // a sample has read the results file
  bool estimated;           // a sample after the baseline has computed an estimate
  double total;             // Mpts read by the last sample that read the file
  std::size_t records;      // read by the last sample that read the file
  double last_sample_time;  // Unix seconds
  double last_growth_time;  // Unix seconds; kNone until growth was seen
  // While samples are skipped in a row: when the first of them was taken,
  // and why the last one was skipped. kNone when the last sample read the file.
  double skipped_since;
  std::string skip_reason;
  // While the samples that read the file find a total of 0: when the first of
  // them was taken, and why the total is 0. kNone while it is above 0.
  double silent_since;
  std::string silent_reason;
  bool failing;              // the last write failed and standard error has said so
  unsigned long process_id;  // names the temporary files
};

// The metrics file named by path (null or empty: none), labelled with the
// absolute working folder. A temporary file that a monitor left beside it
// when it ended half way through a write is removed: one at most, and only
// a plain file (never a link) that bears a temporary file's name.
MetricsFile metrics_file_create(const char* path, float interval);

// Counts a sample and replaces the file with the numbers after it. A sample
// that could not read the file in full (one that could not be opened or read,
// or not measured in full) is a skipped one: the totals stay those of the last
// sample that read it, whatever the console showed. A file that cannot be
// written is tried again at the next sample; standard error says when that
// starts and when it ends.
void metrics_file_after_sample(MetricsFile* metrics, const Measurement& measurement,
                               const MonitorState& state, const BenchmarkLog& log);

// The file's text for the counts in metrics and the loop's numbers.
std::string metrics_file_text(const MetricsFile& metrics, const MonitorState& state,
                              std::size_t log_rows_pending);

// The metrics file is written as a new temporary file beside it, then
// renamed over it: PATH.ID.tmp (ID the monitor's process id) or, where that
// name is taken, PATH.ID-TRY.tmp for try 1, 2 and on.
std::string metrics_temporary_path(const std::string& path, unsigned long process_id,
                                   int try_number);

// A label value escaped as the exposition format requires: backslash, double
// quote and line feed.
std::string metrics_escape_label(const std::string& value);
// The shortest text that reads back as the same double; +Inf, -Inf and NaN as
// the format spells them.
std::string metrics_format_value(double value);
// The shortest text that reads back as the same float: the interval 0.1 as
// "0.1", not as the double it widens to.
std::string metrics_format_value(float value);

#endif  // RIRAVUVAVU_MONITOR_METRICS_FILE_H_
