// Opening the results file for reading, and what a reading of it can come to.
#ifndef RIRAVUVAVU_RESULTS_RESULTS_FILE_H_
#define RIRAVUVAVU_RESULTS_RESULTS_FILE_H_

#include <cstdint>
#include <cstdio>

// The results file opened for reading in binary mode, positioned after a
// UTF-8 byte order mark if the file begins with one.
struct OpenedResults {
  std::FILE* stream;  // null when the file cannot be opened or read
  std::int64_t size;  // at opening, for the progress percentages
  int system_error;   // why stream is null: ENOENT for a missing file
  bool utf16;         // UTF-16: a byte order mark, or every other byte 0 in line 1
};
OpenedResults open_results_file(const char* path);

// Why a reading of the file is not whole.
enum class ResultsStatus {
  kOk,              // read up to the end of the file
  kOutOfMemory,     // a line, a header copy or the record list did not fit
  kTooManyRecords,  // more records than a count can show
  kReadError,       // the stream reported an error
};

// What a failure is called in a message: "out of memory" and so on.
const char* results_status_text(ResultsStatus status);

#endif  // RIRAVUVAVU_RESULTS_RESULTS_FILE_H_
