// The metrics file. It is written whole as a temporary file beside it and
// then put in the old one's place, so that a collector reading it at any
// moment sees one sample's numbers, never half a file. Whoever may write in
// the metrics folder may plant a link there at a name the monitor uses, to
// have it write elsewhere: the temporary file is created new, and a name that
// is taken is passed over, never opened (platform_write_and_replace).
#include "monitor/metrics_file.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "monitor/reasons.h"
#include "platform/files.h"

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
// Names taken by others before one is found free: a monitor's own names are
// free unless someone planted files at them.
constexpr int kTemporaryNameTries = 100;

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether a file's name is that of one of the metrics file's temporary files,
// METRICS.ID.tmp or METRICS.ID-TRY.tmp.
bool is_temporary_name(std::string_view name, std::string_view metrics_name) {
  if (name.size() <= metrics_name.size() + 1 + kTemporarySuffix.size() ||
      !name.starts_with(metrics_name) || name[metrics_name.size()] != '.' ||
      !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  name.remove_prefix(metrics_name.size() + 1);
  name.remove_suffix(kTemporarySuffix.size());
  const std::size_t dash = name.find('-');
  return all_digits(name.substr(0, dash)) &&
         (dash == std::string_view::npos || all_digits(name.substr(dash + 1)));
}

// Removes one temporary file that an earlier monitor left beside path when it
// ended half way through a write, if there is one: each run leaves one at
// most, so they cannot pile up.
void remove_one_stale_temporary(const std::string& path) {
  const std::filesystem::path metrics(path);
  const std::string metrics_name = metrics.filename().string();
  std::filesystem::path folder = metrics.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    // symlink_status: a link is judged as itself, and left alone.
    if (is_temporary_name(entry->path().filename().string(), metrics_name) &&
        entry->symlink_status(error).type() == std::filesystem::file_type::regular) {
      std::filesystem::remove(entry->path(), error);
      return;
    }
  }
}

double unix_seconds() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One metric family: its HELP and TYPE lines and its one sample.
template <typename Value>
void append_metric(std::string* text, const std::string& labels, const char* name, const char* type,
                   const char* help, Value value) {
  *text += "# HELP ";
  *text += name;
  *text += ' ';
  *text += help;
  *text += "\n# TYPE ";
  *text += name;
  *text += ' ';
  *text += type;
  *text += '\n';
  *text += name;
  *text += labels;
  *text += ' ';
  *text += metrics_format_value(value);
  *text += '\n';
}

// Why a sample could not read the file, as an alert's text shows it; empty
// when it read it (or found it missing).
std::string skipped_sample_reason(const Measurement& measurement) {
  if (measurement.status != ResultsStatus::kOk) {
    return std::string(kResultsPath) + ": " + results_status_text(measurement.status);
  }
  if (measurement.read_error != 0) {
    return std::string("cannot read ") + kResultsPath + ": " +
           std::strerror(measurement.read_error);
  }
  return {};
}

// Why a file that was read gives a total of 0.
std::string silent_reason(const Measurement& measurement) {
  const std::string name = kResultsPath;
  if (measurement.missing) return "no " + name + " in the folder";
  if (measurement.utf16) return name + " is UTF-16 text; it must be 8-bit text";
  if (measurement.records == 0) return name + " holds no records";
  return "the records of " + name + " add up to 0 Mpts";
}

// The folder's labels with a reason beside it.
std::string with_reason(const std::string& folder_label, const std::string& reason) {
  std::string labels = folder_label;
  labels.insert(labels.size() - 1, ",reason=\"" + metrics_escape_label(reason) + "\"");
  return labels;
}

}  // namespace

std::string metrics_temporary_path(const std::string& path, unsigned long process_id,
                                   int try_number) {
  std::string temporary = path + '.' + std::to_string(process_id);
  if (try_number > 0) temporary += '-' + std::to_string(try_number);
  temporary += kTemporarySuffix;
  return temporary;
}

std::string metrics_escape_label(const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char byte : value) {
    switch (byte) {
      case '\\':
        escaped += "\\\\";
        break;
      case '"':
        escaped += "\\\"";
        break;
      case '\n':
        escaped += "\\n";
        break;
      default:
        escaped += byte;
    }
  }
  return escaped;
}

namespace {

template <typename Value>
std::string shortest_text(Value value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

}  // namespace

std::string metrics_format_value(double value) {
  return shortest_text(value);
}

std::string metrics_format_value(float value) {
  return shortest_text(value);
}

MetricsFile metrics_file_create(const char* path, float interval) {
  MetricsFile metrics{};
  metrics.interval = interval;
  metrics.last_growth_time = kNone;
  metrics.skipped_since = kNone;
  metrics.silent_since = kNone;
  if (path == nullptr || *path == '\0') return metrics;
  metrics.path = path;
  metrics.process_id = platform_process_id();
  remove_one_stale_temporary(metrics.path);
  // The label holds the folder's bytes as the system names it: UTF-8 on
  // Windows, where the path is wide.
  std::error_code error;
  const std::u8string folder = std::filesystem::current_path(error).u8string();
  metrics.folder_label =
      "{folder=\"" + metrics_escape_label(std::string(folder.begin(), folder.end())) + "\"}";
  return metrics;
}

std::string metrics_file_text(const MetricsFile& metrics, const MonitorState& state,
                              std::size_t log_rows_pending) {
  std::string text;
  text.reserve(3072);
  const std::string& folder = metrics.folder_label;
  if (metrics.measured) {
    append_metric(&text, folder, "riravuvavu_results_mpts", "gauge",
                  "Total Mpts of the records that count, at the last sample that read results.dat.",
                  metrics.total);
    append_metric(&text, folder, "riravuvavu_results_records", "gauge",
                  "Records read by the last sample that read results.dat, timing records included.",
                  static_cast<double>(metrics.records));
  }
  // The baseline sample computes no estimate: its 0 would read as a machine
  // that does nothing.
  if (metrics.estimated) {
    append_metric(&text, folder, "riravuvavu_estimate_kpts_per_second", "gauge",
                  "Average throughput since the baseline, as the last row of benchcsv.log gives "
                  "it; absent until a sample after the baseline computes one.",
                  state.estimate);
  }
  if (state.baseline_uptime != kNone) {
    append_metric(&text, folder, "riravuvavu_baseline_uptime_seconds", "gauge",
                  "Machine uptime at the baseline, the first sample that saw the total grow.",
                  state.baseline_uptime);
  }
  append_metric(&text, folder, "riravuvavu_last_sample_timestamp_seconds", "gauge",
                "Unix time of the last sample.", metrics.last_sample_time);
  if (metrics.last_growth_time != kNone) {
    append_metric(&text, folder, "riravuvavu_last_growth_timestamp_seconds", "gauge",
                  "Unix time of the last sample that saw the total grow.",
                  metrics.last_growth_time);
  }
  // The reason rides in a label, for an alert's text to name.
  if (metrics.skipped_since != kNone) {
    append_metric(&text, with_reason(folder, metrics.skip_reason),
                  "riravuvavu_skipped_since_timestamp_seconds", "gauge",
                  "Unix time of the first of the samples skipped in a row up to the last one, and "
                  "why the last one was; absent when the last sample read results.dat.",
                  metrics.skipped_since);
  } else if (metrics.silent_since != kNone) {
    append_metric(&text, with_reason(folder, metrics.silent_reason),
                  "riravuvavu_silent_since_timestamp_seconds", "gauge",
                  "Unix time since which the samples that read results.dat found a total of 0, "
                  "and why it is 0; absent while the total is above 0.",
                  metrics.silent_since);
  }
  append_metric(&text, folder, "riravuvavu_samples_total", "counter",
                "Samples taken, skipped ones included.", static_cast<double>(metrics.samples));
  append_metric(&text, folder, "riravuvavu_skipped_samples_total", "counter",
                "Samples skipped because results.dat could not be read or measured in full.",
                static_cast<double>(metrics.skipped_samples));
  append_metric(&text, folder, "riravuvavu_interval_seconds", "gauge", "Seconds between samples.",
                metrics.interval);
  append_metric(&text, folder, "riravuvavu_log_rows_pending", "gauge",
                "Rows kept while benchcsv.log cannot be written.",
                static_cast<double>(log_rows_pending));
  return text;
}

void metrics_file_after_sample(MetricsFile* metrics, const Measurement& measurement,
                               const MonitorState& state, const BenchmarkLog& log) {
  if (metrics->path.empty()) return;
  ++metrics->samples;
  metrics->last_sample_time = unix_seconds();
  // The estimate is the log's, which counts the console's readings.
  metrics->estimated = metrics->estimated ||
                       (monitor_total_grew(state) && state.baseline_uptime < state.current_uptime);
  const std::string skip_reason = skipped_sample_reason(measurement);
  if (!skip_reason.empty()) {
    ++metrics->skipped_samples;
    if (metrics->skipped_since == kNone) metrics->skipped_since = metrics->last_sample_time;
    metrics->skip_reason = skip_reason;
  } else {
    // Growth against the last total read, so that a sample that could not read
    // the file neither hides a stall nor makes one.
    if (metrics->measured && measurement.total > metrics->total) {
      metrics->last_growth_time = metrics->last_sample_time;
    }
    metrics->measured = true;
    metrics->total = measurement.total;
    metrics->records = measurement.records;
    metrics->skipped_since = kNone;
    if (measurement.total != 0.0) {
      metrics->silent_since = kNone;
    } else {
      if (metrics->silent_since == kNone) metrics->silent_since = metrics->last_sample_time;
      metrics->silent_reason = silent_reason(measurement);
    }
  }

  const int error = platform_write_and_replace(
      metrics->path.c_str(), metrics_file_text(*metrics, state, log.pending.size()),
      [&](int try_number) {
        return metrics_temporary_path(metrics->path, metrics->process_id, try_number);
      },
      kTemporaryNameTries);
  if (!reason_changed(&metrics->failing, error != 0)) return;
  if (error != 0) {
    report_reason("riravuvavu: cannot write %s: %s; trying again at every sample\n",
                  metrics->path.c_str(), std::strerror(error));
  } else {
    report_reason("riravuvavu: %s is written again\n", metrics->path.c_str());
  }
}
