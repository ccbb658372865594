#include "tools/view/view_log.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/files.h"

namespace {

// Enough bytes before the read position to tell a rewritten file from the
// one read so far: a row and a half.
constexpr std::size_t kCheckedBytes = 32;
constexpr std::size_t kBlockSize = 65536;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads length bytes at offset; false when fewer came.
bool read_exactly(std::FILE* file, std::int64_t offset, char* bytes, std::size_t length) {
  return platform_seek(file, offset, SEEK_SET) == 0 && std::fread(bytes, 1, length, file) == length;
}

void start_over(LogFollower* follower, ViewLog* log, LogFileEvent event) {
  const std::uint64_t revision = log->revision;
  *log = ViewLog{};
  log->revision = revision + 1;
  follower->offset = 0;
  follower->partial.clear();
  follower->last_bytes.clear();
  follower->event = event;
  follower->polls_since_event = 0;
}

void take_line(ViewLog* log, std::string_view line) {
  std::vector<LogRun>& runs = log->parsed.runs;
  const std::size_t runs_before = runs.size();
  const std::size_t rows_before = runs.empty() ? 0 : runs.back().rows.size();
  parse_log_line(&log->parsed, line, ++log->lines);
  ++log->revision;
  // A data row lands in the last run, which it may have opened itself.
  const std::size_t rows_in_last_before = runs.size() == runs_before ? rows_before : 0;
  if (runs.empty() || runs.back().rows.size() == rows_in_last_before) return;
  ++log->rows;
  if (before_baseline(runs.back(), runs.back().rows.back())) ++log->rows_before_baseline;
}

// Splits the bytes into lines, the last one kept in partial until its line
// end comes.
void take_bytes(LogFollower* follower, ViewLog* log, std::string_view bytes) {
  for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
    if (follower->partial.empty()) {
      take_line(log, bytes.substr(0, end));
    } else {
      follower->partial.append(bytes.substr(0, end));
      take_line(log, follower->partial);
      follower->partial.clear();
    }
    bytes.remove_prefix(end + 1);
  }
  follower->partial.append(bytes);
}

}  // namespace

bool log_follower_poll(LogFollower* follower, ViewLog* log) {
  const LogFileState state_before = follower->state;
  const LogFileEvent event_before = follower->event;
  if (follower->event != LogFileEvent::kNone && ++follower->polls_since_event > kLogEventPolls) {
    follower->event = LogFileEvent::kNone;
  }
  File file(platform_open_shared(follower->path.c_str()));
  if (file == nullptr) {
    if (follower->state == LogFileState::kPresent) follower->state = LogFileState::kMissing;
    return follower->state != state_before || follower->event != event_before;
  }
  FileIdentity identity{};
  const bool identified = platform_file_identity(file.get(), &identity);
  // A file that was gone and is back is another file, even where the system
  // gave it the old one's number again.
  const bool changed_hands =
      state_before == LogFileState::kMissing ||
      (state_before == LogFileState::kPresent && identified && !(identity == follower->identity));
  follower->state = LogFileState::kPresent;
  if (identified) follower->identity = identity;
  const std::int64_t size =
      platform_seek(file.get(), 0, SEEK_END) == 0 ? platform_tell(file.get()) : -1;
  if (size < 0) return follower->state != state_before || follower->event != event_before;

  const std::size_t rows_before = log->rows;
  const std::size_t runs_before = log->parsed.runs.size();
  LogFileEvent start_over_for = LogFileEvent::kNone;
  if (changed_hands) {
    start_over_for = LogFileEvent::kReplaced;
  } else if (size < follower->offset) {
    start_over_for = LogFileEvent::kTruncated;
  } else if (size > follower->offset && !follower->last_bytes.empty()) {
    std::string before(follower->last_bytes.size(), '\0');
    if (!read_exactly(file.get(), follower->offset - static_cast<std::int64_t>(before.size()),
                      before.data(), before.size()) ||
        before != follower->last_bytes) {
      start_over_for = LogFileEvent::kReplaced;
    }
  }
  if (start_over_for != LogFileEvent::kNone) start_over(follower, log, start_over_for);
  bool read_any = false;
  if (size > follower->offset && platform_seek(file.get(), follower->offset, SEEK_SET) == 0) {
    std::string block(kBlockSize, '\0');
    while (follower->offset < size) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(kBlockSize), size - follower->offset));
      const std::size_t got = std::fread(block.data(), 1, want, file.get());
      if (got == 0) break;
      const std::string_view bytes(block.data(), got);
      take_bytes(follower, log, bytes);
      follower->offset += static_cast<std::int64_t>(got);
      // The bytes before the new position: the last ones read, topped up
      // from those kept before when this read was short.
      follower->last_bytes.append(bytes.substr(got > kCheckedBytes ? got - kCheckedBytes : 0));
      if (follower->last_bytes.size() > kCheckedBytes) {
        follower->last_bytes.erase(0, follower->last_bytes.size() - kCheckedBytes);
      }
      read_any = true;
    }
  }
  return follower->state != state_before || follower->event != event_before ||
         log->rows != rows_before || log->parsed.runs.size() != runs_before || read_any;
}
