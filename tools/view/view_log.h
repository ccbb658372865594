// The benchmark log as the view holds it, and the reader that follows the
// log file by its name as the monitor appends to it, the way `tail -F` does.
#ifndef RIRAVUVAVU_TOOLS_VIEW_VIEW_LOG_H_
#define RIRAVUVAVU_TOOLS_VIEW_VIEW_LOG_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_identity.h"
#include "tools/plot/parsed_log.h"

// The log read so far: its runs, with the plot's rules for which rows are a
// baseline and which carry a measured estimate.
struct ViewLog {
  ParsedLog parsed;
  std::size_t rows = 0;                  // data rows in all runs
  std::size_t rows_before_baseline = 0;  // of those, the rows that are not drawn
  std::size_t lines = 0;                 // whole lines read
  // Counts every change of the runs, also a start over that gives as many
  // lines as before: what is drawn from the runs is current while it stands.
  std::uint64_t revision = 0;
};

enum class LogFileState {
  kNeverSeen,  // not there yet
  kPresent,
  kMissing,  // was there, is gone: the rows read from it stay
};

// Why the file was last read again from its start; kept for
// kLogEventPolls polls after, so that the view can say so for a while.
enum class LogFileEvent { kNone, kTruncated, kReplaced };
constexpr int kLogEventPolls = 20;

struct LogFollower {
  std::string path;
  LogFileState state = LogFileState::kNeverSeen;
  LogFileEvent event = LogFileEvent::kNone;
  int polls_since_event = 0;
  FileIdentity identity{};
  std::int64_t offset = 0;  // bytes of the file taken so far
  std::string partial;      // the last line, not yet ended: the monitor is writing it
  std::string last_bytes;   // the bytes just before offset, to notice a file rewritten in place
};

// Reads what the file gained since the last poll into *log. A file that is
// shorter than what was read, another file under the same name (also one
// that comes back after it was missing), or one whose bytes before the read
// position changed, is read again from its start into an emptied *log. Returns true when *log or
// the follower's state or event changed.
bool log_follower_poll(LogFollower* follower, ViewLog* log);

#endif  // RIRAVUVAVU_TOOLS_VIEW_VIEW_LOG_H_
