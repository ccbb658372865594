#include "monitor/results_reasons.h"

#include <cstdio>
#include <cstring>

void report_results_reasons(ResultsReasons* told, const char* results_path,
                            const Measurement& measurement) {
  if (measurement.read_error != told->read_error) {
    if (measurement.read_error != 0) {
      std::fprintf(stderr, "riravuvavu: cannot read %s: %s\n", results_path,
                   std::strerror(measurement.read_error));
    } else {
      std::fprintf(stderr, "riravuvavu: %s can be read again\n", results_path);
    }
    told->read_error = measurement.read_error;
  }
  if (measurement.utf16 && !told->utf16) {
    std::fprintf(stderr, "riravuvavu: %s is UTF-16 text; it must be 8-bit text to be read\n",
                 results_path);
  }
  told->utf16 = measurement.utf16;
}
