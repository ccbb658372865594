// The benchmark log: rows appended to benchcsv.log without a torn or lost
// row, and stopping without losing one.
#ifndef RIRAVUVAVU_MONITOR_BENCHMARK_LOG_H_
#define RIRAVUVAVU_MONITOR_BENCHMARK_LOG_H_

#include <string>
#include <vector>

#include "monitor/benchmark_log_header.h"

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

#endif  // RIRAVUVAVU_MONITOR_BENCHMARK_LOG_H_
