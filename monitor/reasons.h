// Lines on standard error that tell the user why something did not go as it
// should. Where standard error shows on the console that standard output
// shows on, a reason starts on a row of its own: the loader's and the status
// texts, which may stand without a line end, keep their row whole.
#ifndef RIRAVUVAVU_MONITOR_REASONS_H_
#define RIRAVUVAVU_MONITOR_REASONS_H_

#include <string>

// Standard output's row is open while its last text has no line end.
void note_output_row_open(bool open);
// Ends standard output's open row with a line end where standard error shows
// on the same console; a file or a pipe gets no byte of it.
void begin_reason();
// begin_reason, then the formatted line on standard error.
void report_reason(const char* format, ...);

// The working folder's full path, to name it in a reason; "." when it cannot
// be told.
std::string working_folder();

// A condition is said once when it starts and once more when it is mended,
// not at every sample, so that one lasting for days fills no log: true when
// `now` differs from what standard error was last told (*told), which `now`
// becomes. The caller then says which way it changed.
template <typename Condition>
bool reason_changed(Condition* told, const Condition& now) {
  if (*told == now) return false;
  *told = now;
  return true;
}

#endif  // RIRAVUVAVU_MONITOR_REASONS_H_
