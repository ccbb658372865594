#include "monitor/results_reasons.h"

#include <cstring>
#include <string>

#include "monitor/reasons.h"

void report_results_reasons(ResultsReasons* told, const char* results_path,
                            const Measurement& measurement) {
  if (measurement.missing != told->missing) {
    const std::string folder = working_folder();
    if (!measurement.missing) {
      report_reason("riravuvavu: %s has appeared in %s\n", results_path, folder.c_str());
    } else if (told->seen) {
      report_reason("riravuvavu: %s is gone from %s; waiting for it\n", results_path,
                    folder.c_str());
    } else {
      report_reason("riravuvavu: no %s in %s yet; waiting for it\n", results_path, folder.c_str());
    }
    told->missing = measurement.missing;
  }
  told->seen = told->seen || !measurement.missing;
  if (measurement.read_error != told->read_error) {
    if (measurement.read_error != 0) {
      report_reason("riravuvavu: cannot read %s: %s\n", results_path,
                    std::strerror(measurement.read_error));
    } else {
      report_reason("riravuvavu: %s can be read again\n", results_path);
    }
    told->read_error = measurement.read_error;
  }
  if (measurement.utf16 && !told->utf16) {
    report_reason("riravuvavu: %s is UTF-16 text; it must be 8-bit text to be read\n",
                  results_path);
  }
  told->utf16 = measurement.utf16;
}
