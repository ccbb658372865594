// Why the results file could not be read, on standard error: one line when a
// condition starts and one when it ends, so that a monitor left running for
// days says it once rather than at every sample. The console shows only the
// loader's own texts.
#ifndef RIRAVUVAVU_MONITOR_RESULTS_REASONS_H_
#define RIRAVUVAVU_MONITOR_RESULTS_REASONS_H_

#include "monitor/measurement.h"

// The conditions standard error has last told of.
struct ResultsReasons {
  int read_error = 0;  // the system's error number, 0 when the file could be read
  bool utf16 = false;
  bool missing = false;
  bool seen = false;  // the file was there at some sample
};

// Tells standard error of the conditions of this sample's reading that start
// or end with it. A missing file is named with the folder's full path, for a
// monitor started in the wrong folder sees only "File empty".
void report_results_reasons(ResultsReasons* told, const char* results_path,
                            const Measurement& measurement);

#endif  // RIRAVUVAVU_MONITOR_RESULTS_REASONS_H_
