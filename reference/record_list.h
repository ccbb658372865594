// The results file read as a list of records, a line and a record at a time
// through a C library stream: lines of any ending, and two-line records. It
// is what the monitor's scan is held against, and is linked only into tests,
// fuzz targets and benchmarks.
#ifndef RIRAVUVAVU_REFERENCE_RECORD_LIST_H_
#define RIRAVUVAVU_REFERENCE_RECORD_LIST_H_

#include <cstddef>
#include <cstdio>

#include "results/results_file.h"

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

// Whether the trimmed line matches the header grammar: zero or more groups of
// name characters (letters, digits, "#"), "=", digits and ";".
bool is_header_line(const char* line);

// ---- Checked forms ----------------------------------------------------------
// The functions above have no failure path: a line, a copy or the record list
// that cannot be allocated ends them as the end of the file would. These forms
// tell that apart, so that a caller can refuse a reading that is not whole.

// As read_line; *line is null at the end of the file and on failure. A file
// that became shorter than a line counted in it ends at what is left.
ResultsStatus read_line_checked(std::FILE* stream, char** line);
// As read_result_record; *record is the end record at the end and on failure.
ResultsStatus read_result_record_checked(std::FILE* stream, ResultRecord* record);

#endif  // RIRAVUVAVU_REFERENCE_RECORD_LIST_H_
