// The measurement: one sample's reading of the results file, with its total
// of the Mpts of the records that count.
#ifndef RIRAVUVAVU_MONITOR_MEASUREMENT_H_
#define RIRAVUVAVU_MONITOR_MEASUREMENT_H_

#include <cstddef>
#include <cstdint>

#include "results/results_file.h"
#include "results/results_scan.h"

// One reading of the results file, as the loader shows it on standard output.
struct ResultsFileReading {
  ResultsStatus status;   // kOk, or why the reading is not whole
  double total;           // Mpts of the records that count
  std::uint32_t records;  // records read, timing records included
  int system_error;       // why the file could not be opened or read; 0 if it could
  bool utf16;             // it is UTF-16 (results_file.h)
};
// Reads the file in blocks of block_size bytes: the same texts and total as
// take_measurement's, bit for bit, for any block size. A file that cannot be
// opened or read gives a total of 0.0.
ResultsFileReading read_results_file(const char* results_path,
                                     std::size_t block_size = kScanBlockSize);
// As read_results_file, for a file already opened: the scan reads `source`,
// the texts name results_path, and the percentages are of `size`.
ResultsFileReading read_results(const char* results_path, std::int64_t size,
                                const ScanSource& source, std::size_t block_size = kScanBlockSize);

// One sample's reading of the results file.
struct Measurement {
  double uptime;          // seconds since system start, at the start of the sample
  double total;           // Mpts of the records that count
  std::uint32_t records;  // records read, timing records included: "OK (N results)"
  int read_error = 0;     // the file is there but could not be read: the system's
                          // error number; 0 when it was read or is missing
  bool utf16 = false;     // the file is UTF-16 (results_file.h)
  bool missing = false;   // there is no file of the name
  ResultsStatus status = ResultsStatus::kOk;  // why it could not be measured in full
};
// Reads the clock, then the whole results file. Returns false when the file
// could not be measured in full (memory ran out or a count overflowed). A
// message naming the cause is then on standard error and the total is not to
// be used.
bool measure_results_file(const char* results_path, Measurement* measurement);

#endif  // RIRAVUVAVU_MONITOR_MEASUREMENT_H_
