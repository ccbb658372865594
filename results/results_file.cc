// Opening the results file: its size, its byte order marks, and whether it
// can be read at all.
#include "results/results_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/files.h"
#include "results/record_rules.h"

const char* results_status_text(ResultsStatus status) {
  switch (status) {
    case ResultsStatus::kOk:
      return "no failure";
    case ResultsStatus::kOutOfMemory:
      return "out of memory";
    case ResultsStatus::kTooManyRecords:
      return "too many records";
    case ResultsStatus::kReadError:
      return "read error";
  }
  return "unknown failure";
}

namespace {

// How much of the file's start is looked at for UTF-16 without a byte order
// mark.
constexpr std::size_t kUtf16Sniff = 256;

// UTF-16 text without a byte order mark: in its first line (up to the first
// CR or LF, or as much of it as is at hand) every other byte is 0 and no
// other byte is. A line of 8-bit text holds no 0 byte, for 0 ends a line, so
// only lines of one character ended by 0 bytes look alike; two characters
// at least are asked for.
bool looks_like_utf16(std::string_view head) {
  const std::size_t line = std::min(head.find_first_of("\r\n"), head.size());
  if (line < 4) return false;
  bool little_endian = true;
  bool big_endian = true;
  for (std::size_t i = 0; i < line; ++i) {
    const bool zero = head[i] == '\0';
    const bool odd = i % 2 == 1;
    little_endian = little_endian && zero == odd;
    big_endian = big_endian && zero != odd;
  }
  return little_endian || big_endian;
}

}  // namespace

OpenedResults open_results_file(const char* path) {
  OpenedResults opened{nullptr, 0, 0, false};
  errno = 0;
  std::FILE* stream = platform_open_shared(path);
  if (stream == nullptr) {
    opened.system_error = errno != 0 ? errno : ENOENT;
    return opened;
  }
  platform_seek(stream, 0, SEEK_END);
  opened.size = platform_tell(stream);
  std::rewind(stream);
  // The first bytes tell the byte order marks, UTF-16 without one, and
  // whether the file can be read at all (a folder opens on some systems and
  // fails at the first read).
  char start[kUtf16Sniff];
  const std::size_t got = std::fread(start, 1, sizeof start, stream);
  if (std::ferror(stream)) {
    opened.system_error = errno != 0 ? errno : EIO;
    std::fclose(stream);
    return opened;
  }
  const std::string_view head(start, got);
  opened.utf16 = head.starts_with(kUtf16LittleMark) || head.starts_with(kUtf16BigMark) ||
                 looks_like_utf16(head);
  // A file shorter than that look has met its end: the C library of Windows
  // keeps the end mark through a seek, so it is cleared for the reads after.
  std::clearerr(stream);
  if (platform_seek(stream, head.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0, SEEK_SET) != 0) {
    opened.system_error = errno != 0 ? errno : EIO;
    std::fclose(stream);
    return opened;
  }
  opened.stream = stream;
  return opened;
}
