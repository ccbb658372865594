// Opening the results file: its size, its byte order marks, and whether it
// can be read at all.
#include "results/results_file.h"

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
  // The first bytes tell the byte order marks, and whether the file can be
  // read at all (a folder opens on some systems and fails at the first read).
  char start[kUtf8Mark.size()];
  const std::size_t got = std::fread(start, 1, sizeof start, stream);
  if (std::ferror(stream)) {
    opened.system_error = errno != 0 ? errno : EIO;
    std::fclose(stream);
    return opened;
  }
  const std::string_view head(start, got);
  opened.utf16 = head.starts_with(kUtf16LittleMark) || head.starts_with(kUtf16BigMark);
  if (platform_seek(stream, head.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0, SEEK_SET) != 0) {
    opened.system_error = errno != 0 ? errno : EIO;
    std::fclose(stream);
    return opened;
  }
  opened.stream = stream;
  return opened;
}
