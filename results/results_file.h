// Reading the results file through a C library stream: opening it, lines of
// any ending, and two-line records. The loader that makes a record list of
// them and shows its texts is the monitor's (monitor/reference_measurement.h).
#ifndef RIRAVUVAVU_RESULTS_RESULTS_FILE_H_
#define RIRAVUVAVU_RESULTS_RESULTS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "support/dynarray.h"

// One record of the results file. The receiver owns both strings and frees
// each with free(). The end record has every field zero.
struct ResultRecord {
  char* header_line;  // exact copy of the trimmed header line
  char* value_line;   // the trimmed value line (its allocation may be longer)
  double value_number;
};

// Returns a new string holding the next line without its terminator, owned by
// the caller, or null at the end of the file.
char* read_line(std::FILE* stream);
// Removes trailing bytes 1 to 32 in place and returns the same string.
char* trim_trailing(char* text);
// Stores a new exact copy of source in *copy; returns source's length.
std::size_t duplicate_string(char** copy, const char* source);
// Returns the next record by value, or the end record (header_line null).
ResultRecord read_result_record(std::FILE* stream);

// The results file opened for reading in binary mode, positioned after a
// UTF-8 byte order mark if the file begins with one.
struct OpenedResults {
  std::FILE* stream;  // null when the file cannot be opened or read
  std::int64_t size;  // at opening, for the progress percentages
  int system_error;   // why stream is null: ENOENT for a missing file
  bool utf16;         // the file begins with a UTF-16 byte order mark
};
OpenedResults open_results_file(const char* path);

// ---- Checked forms ----------------------------------------------------------
// The functions above have no failure path: a line, a copy or the record list
// that cannot be allocated ends them as the end of the file would. These forms
// tell that apart, so that a caller can refuse a reading that is not whole.

enum class ResultsStatus {
  kOk,              // read up to the end of the file
  kOutOfMemory,     // a line, a header copy or the record list did not fit
  kTooManyRecords,  // more records than a count can show
  kReadError,       // the stream reported an error
};

// What a failure is called in a message: "out of memory" and so on.
const char* results_status_text(ResultsStatus status);

// Whether the trimmed line matches the header grammar: zero or more groups of
// name characters (letters, digits, "#"), "=", digits and ";".
bool is_header_line(const char* line);

// As read_line; *line is null at the end of the file and on failure. A file
// that became shorter than a line counted in it ends at what is left.
ResultsStatus read_line_checked(std::FILE* stream, char** line);
// As read_result_record; *record is the end record at the end and on failure.
ResultsStatus read_result_record_checked(std::FILE* stream, ResultRecord* record);

#endif  // RIRAVUVAVU_RESULTS_RESULTS_FILE_H_
