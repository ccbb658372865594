// The measurement as the record list makes it, step by step: load every
// record of the file, drop the timing records, sum the Mpts of the rest,
// release the list. It is the reference that the monitor's own measurement
// (monitor/measurement.cc) is held against, texts and total bit for bit.
// The monitor itself runs the scan and links none of this.
#ifndef RIRAVUVAVU_REFERENCE_REFERENCE_MEASUREMENT_H_
#define RIRAVUVAVU_REFERENCE_REFERENCE_MEASUREMENT_H_

#include "reference/record_list.h"
#include "support/dynarray.h"

// Reads the clock, then the whole results file, and stores the uptime at the
// start of the sample and the Mpts total of the records that count.
void take_measurement(const char* results_path, double* uptime, double* total);

// Reads every record of the file at path, showing the loader's texts on
// standard output. Returns the records in file order; the caller owns them.
DynArray load_results(const char* path);
// As load_results. On failure nothing stays allocated: *records is an empty
// array without storage (releasing it is harmless), and the final text is not
// written.
ResultsStatus load_results_checked(const char* path, DynArray* records);
// As load_results_checked, for a stream already open on the file: the texts
// name path, and the percentages are of size. The stream stays open.
ResultsStatus load_results_from(const char* path, std::FILE* stream, std::int64_t size,
                                DynArray* records);

// Frees and removes, walking from the last record, every record whose value
// line holds both "#time=" and " by ".
void drop_timed_records(DynArray* records);
// The Mpts of the records, summed from the last to the first.
double sum_mpts(const DynArray& records);
// The number after the first "(" of the value line, 0.0 without one.
double record_mpts(ResultRecord record);
void free_result_record(ResultRecord record);
// Frees every record's strings, then the array.
void release_results(DynArray records);

#endif  // RIRAVUVAVU_REFERENCE_REFERENCE_MEASUREMENT_H_
