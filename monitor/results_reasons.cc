/*
 * Compares each condition of a sample's Measurement with what standard error was last told,
 * through reason_changed, and writes a line only where it changed. The three conditions are a
 * missing file, named with the working folder's path, a read error given by its system text, and
 * UTF-16 text. The seen flag chooses between the "gone" and the "not yet" wording.
 */
#include "monitor/results_reasons.h"

#include <cstring>
#include <string>

#include "monitor/reasons.h"

void report_results_reasons(ResultsReasons* told, const char* results_path,
                            const Measurement& measurement) {
  if (reason_changed(&told->missing, measurement.missing)) {
    const std::string folder = working_folder();
    if (!measurement.missing) {
      report_reason("riravuvavu: %s has appeared in %s\n", results_path, folder.c_str());
    } else if (told->seen) {
      report_reason("riravuvavu: %s is gone from %s; waiting for it\n", results_path,
                    folder.c_str());
    } else {
      report_reason("riravuvavu: no %s in %s yet; waiting for it\n", results_path, folder.c_str());
    }
  }
  // Set only after the missing report, so that report still knows whether the file stood at an
  // earlier sample. A first sample without it says "no ... yet", and a later loss says "gone".
  told->seen = told->seen || !measurement.missing;
  if (reason_changed(&told->read_error, measurement.read_error)) {
    // strerror turns the stored error number into the system's text for it.
    if (measurement.read_error != 0) {
      report_reason("riravuvavu: cannot read %s: %s\n", results_path,
                    std::strerror(measurement.read_error));
    } else {
      report_reason("riravuvavu: %s can be read again\n", results_path);
    }
  }
  // Text that is no longer UTF-16 needs no word: it is simply read.
  if (reason_changed(&told->utf16, measurement.utf16) && measurement.utf16) {
    report_reason("riravuvavu: %s is UTF-16 text; it must be 8-bit text to be read\n",
                  results_path);
  }
}
