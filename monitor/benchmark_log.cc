// The benchmark log: opened for appending in text mode for every write and
// closed right after it, so another program may read, rotate or lock it
// between samples. A row never gets lost: rows that cannot be written wait, in
// order, and are tried again at every sample; a stop tries them once more and
// puts those that still cannot be written on standard error.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "monitor/benchmark_log.h"
#include "monitor/reasons.h"
#include "platform/files.h"
#include "platform/stop.h"

namespace {

// Writes every pending row in one opening of the file. Returns 0, or the
// errno of the step that failed.
int write_pending_rows(const BenchmarkLog& log) {
  std::FILE* file = std::fopen(log.path.c_str(), "at");
  if (file == nullptr) return errno != 0 ? errno : EACCES;

  // Where the file ended before this write, so that a write that fails half
  // way (disk full) can be taken back instead of leaving a torn row.
  platform_seek(file, 0, SEEK_END);
  const std::int64_t size_before = platform_tell(file);

  // A failing call need not set errno: the failure is kept apart from it.
  bool failed = false;
  int error = 0;
  const auto fail = [&] {
    if (!failed) error = errno;
    failed = true;
  };
  for (const std::string& row : log.pending) {
    if (std::fputs(row.c_str(), file) == EOF) {
      fail();
      break;
    }
  }
  if (!failed && std::fflush(file) != 0) fail();
  if (std::fclose(file) != 0) fail();
  if (!failed) return 0;

  if (size_before >= 0) {
    std::error_code ignored;
    const auto size_now = std::filesystem::file_size(log.path, ignored);
    if (!ignored && size_now > static_cast<std::uintmax_t>(size_before)) {
      std::filesystem::resize_file(log.path, static_cast<std::uintmax_t>(size_before), ignored);
    }
  }
  return error != 0 ? error : EIO;
}

}  // namespace

BenchmarkLog benchmark_log_create(const char* path) {
  return BenchmarkLog{path, {}, false};
}

bool benchmark_log_append(BenchmarkLog* log, std::string row) {
  log->pending.push_back(std::move(row));
  return benchmark_log_write_kept(log);
}

bool benchmark_log_write_kept(BenchmarkLog* log) {
  if (log->pending.empty()) return true;
  errno = 0;
  const int error = write_pending_rows(*log);
  if (reason_changed(&log->failing, error != 0)) {
    if (error != 0) {
      report_reason("riravuvavu: cannot write %s: %s; keeping its rows until it can be\n",
                    log->path.c_str(), std::strerror(error));
    } else {
      report_reason("riravuvavu: %s is writable again; %zu kept rows written\n", log->path.c_str(),
                    log->pending.size());
    }
  }
  if (error != 0) return false;
  log->pending.clear();
  return true;
}

void monitor_allow_stop(BenchmarkLog* log) {
  if (log->pending.empty()) platform_allow_stop_at_once();
  // A request that came while the stop was held; the stop is held again.
  if (platform_stop_requested()) monitor_stop(log);
}

void monitor_stop(BenchmarkLog* log) {
  if (!benchmark_log_write_kept(log)) {
    // The user can still keep them from here.
    report_reason("riravuvavu: these rows could not be written to %s:\n", log->path.c_str());
    for (const std::string& row : log->pending) std::fputs(row.c_str(), stderr);
    std::fflush(stderr);
  }
  platform_end_by_stop();
}
