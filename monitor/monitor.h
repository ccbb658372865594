// The monitor: the sampling loop with its baseline and throughput estimate,
// the benchmark log, the measurement of the results file, and the uptime clock.
#ifndef RIRAVUVAVU_MONITOR_MONITOR_H_
#define RIRAVUVAVU_MONITOR_MONITOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/benchmark_log_header.h"
#include "monitor/reference_measurement.h"
#include "results/results_file.h"
#include "results/results_scan.h"
#include "support/dynarray.h"

// ---- Measurement ----------------------------------------------------------

// One reading of the results file, as the loader shows it on standard output.
struct ResultsFileReading {
  ResultsStatus status;   // kOk, or why the reading is not whole
  double total;           // Mpts of the records that count
  std::uint32_t records;  // records read, timing records included
  int system_error;       // why the file could not be opened or read; 0 if it could
  bool utf16;             // it begins with a UTF-16 byte order mark
};
// Reads the file in blocks of block_size bytes: the same texts and total as
// take_measurement's, bit for bit, for any block size. A file that cannot be
// opened or read gives a total of 0.0.
ResultsFileReading read_results_file(const char* results_path,
                                     std::size_t block_size = kScanBlockSize);

// One sample's reading of the results file.
struct Measurement {
  double uptime;          // seconds since system start, at the start of the sample
  double total;           // Mpts of the records that count
  std::uint32_t records;  // records read, timing records included: "OK (N results)"
  int read_error = 0;     // the file is there but could not be read: the system's
                          // error number; 0 when it was read or is missing
  bool utf16 = false;     // the file begins with a UTF-16 byte order mark
};
// Reads the clock, then the whole results file. Returns false when the file
// could not be measured in full (memory ran out or a count overflowed). A
// message naming the cause is then on standard error and the total is not to
// be used.
bool measure_results_file(const char* results_path, Measurement* measurement);

// ---- Sampling loop ---------------------------------------------------------

inline constexpr char kResultsPath[] = "results.dat";
inline constexpr char kBenchmarkLogPath[] = "benchcsv.log";

// The loop's numbers. -1.0 in previous_total/current_total and in
// baseline_uptime marks the absence of a value (tested by exact equality).
struct MonitorState {
  double previous_total;
  double current_total;
  double current_uptime;
  double baseline_uptime;
  double baseline_total;  // set together with baseline_uptime
  double estimate;        // kpts/sec; persists from sample to sample
};

MonitorState monitor_start_state();

// What one sample shows on the console and appends to the benchmark log.
struct SampleTexts {
  std::string status;   // for standard output
  std::string log_row;  // empty when the total did not grow
};

// Takes one sample's uptime and total into the loop state and returns its
// texts.
SampleTexts monitor_take_sample(MonitorState* state, double uptime, double total);
// Whether the latest sample taken into the state showed growth: a total
// strictly above a previous reading.
bool monitor_total_grew(const MonitorState& state);

// The interval argument: 300 without one, for a non-number, and for NaN,
// infinities and negative values.
float parse_interval(int argc, char** argv);
// The banner, the usage line when there is no argument, and an empty line.
std::string start_banner(float interval, bool has_argument);
// 1000 x interval, truncated to whole milliseconds (saturating).
std::uint64_t interval_milliseconds(float interval);
// Sleeps the interval's milliseconds; a count beyond 32 bits is slept in full,
// in pieces. A stop request cuts it short.
void sleep_interval(float interval);

// ---- Benchmark log ------------------------------------------------------------

// Rows waiting for the log file. A row that cannot be written stays here, in
// order, and goes out before the next one once the file is writable again.
struct BenchmarkLog {
  std::string path;
  std::vector<std::string> pending;
  bool failing;  // the last write failed and standard error has said so
};

BenchmarkLog benchmark_log_create(const char* path);
// Appends the row, after any rows kept from earlier failures. Returns true
// when every row is in the file.
bool benchmark_log_append(BenchmarkLog* log, std::string row);
// Writes the rows kept from earlier failures, if any. Returns true when every
// row is in the file.
bool benchmark_log_write_kept(BenchmarkLog* log);

// Stopping without losing a row. A stop request ends the process at once
// while the log keeps no rows; otherwise it waits for monitor_allow_stop.
// REQUIRES: stop requests held (platform_hold_stop) while rows are written.

// Stops here if a stop request waits; then lets a request end the process at
// once unless the log keeps rows.
void monitor_allow_stop(BenchmarkLog* log);
// Tries the kept rows once more, puts those that still cannot be written on
// standard error after a line that says so, and ends the process as the stop
// request's default action would.
[[noreturn]] void monitor_stop(BenchmarkLog* log);

// ---- Uptime clock -----------------------------------------------------------

// Seconds since system start, from the high-resolution counter where there is
// one and from the millisecond tick count otherwise; chosen at the first call.
double uptime_seconds();

#endif  // RIRAVUVAVU_MONITOR_MONITOR_H_
