// The metrics file: its text, values that read back as the same double, the
// escaped folder label, a file that is replaced whole or, when it cannot be
// written, tried again with one line on standard error each way, and
// temporary files that no link planted beside it redirects.
#include "monitor/metrics_file.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MetricsFile, TextOfABaselinedMonitor) {
  // The path is never written here, since only metrics_file_text is called. The float 0.7f becomes
  // the interval line's 0.7.
  MetricsFile metrics = metrics_file_create("unused.prom", 0.7f);
  metrics.folder_label = "{folder=\"/w\"}";
  metrics.samples = 12;
  metrics.skipped_samples = 1;
  metrics.measured = true;
  metrics.estimated = true;
  metrics.total = 53.1;
  metrics.records = 40;
  // Timestamps print with as many digits as reading back the same double needs, here seventeen
  // significant digits.
  metrics.last_sample_time = 1797115363.0320597;
  metrics.last_growth_time = 1797115362.5;
  MonitorState state = monitor_start_state();
  state.baseline_uptime = 97.9;
  state.estimate = 5.025125628140704;

  // The third argument becomes the log_rows_pending value, 2. Every metric has HELP and TYPE lines
  // and one sample carrying the folder label, in a fixed order.
  EXPECT_EQ(metrics_file_text(metrics, state, 2),
            "# HELP riravuvavu_results_mpts Total Mpts of the records that count, at the last "
            "sample that read results.dat.\n"
            "# TYPE riravuvavu_results_mpts gauge\n"
            "riravuvavu_results_mpts{folder=\"/w\"} 53.1\n"
            "# HELP riravuvavu_results_records Records read by the last sample that read "
            "results.dat, timing records included.\n"
            "# TYPE riravuvavu_results_records gauge\n"
            "riravuvavu_results_records{folder=\"/w\"} 40\n"
            "# HELP riravuvavu_estimate_kpts_per_second Average throughput since the baseline, as "
            "the last row of benchcsv.log gives it; absent until a sample after the baseline "
            "computes one.\n"
            "# TYPE riravuvavu_estimate_kpts_per_second gauge\n"
            "riravuvavu_estimate_kpts_per_second{folder=\"/w\"} 5.025125628140704\n"
            "# HELP riravuvavu_baseline_uptime_seconds Machine uptime at the baseline, the first "
            "sample that saw the total grow.\n"
            "# TYPE riravuvavu_baseline_uptime_seconds gauge\n"
            "riravuvavu_baseline_uptime_seconds{folder=\"/w\"} 97.9\n"
            "# HELP riravuvavu_last_sample_timestamp_seconds Unix time of the last sample.\n"
            "# TYPE riravuvavu_last_sample_timestamp_seconds gauge\n"
            "riravuvavu_last_sample_timestamp_seconds{folder=\"/w\"} 1797115363.0320597\n"
            "# HELP riravuvavu_last_growth_timestamp_seconds Unix time of the last sample that "
            "saw the total grow.\n"
            "# TYPE riravuvavu_last_growth_timestamp_seconds gauge\n"
            "riravuvavu_last_growth_timestamp_seconds{folder=\"/w\"} 1797115362.5\n"
            "# HELP riravuvavu_samples_total Samples taken, skipped ones included.\n"
            "# TYPE riravuvavu_samples_total counter\n"
            "riravuvavu_samples_total{folder=\"/w\"} 12\n"
            "# HELP riravuvavu_skipped_samples_total Samples skipped because results.dat could "
            "not be read or measured in full.\n"
            "# TYPE riravuvavu_skipped_samples_total counter\n"
            "riravuvavu_skipped_samples_total{folder=\"/w\"} 1\n"
            "# HELP riravuvavu_interval_seconds Seconds between samples.\n"
            "# TYPE riravuvavu_interval_seconds gauge\n"
            "riravuvavu_interval_seconds{folder=\"/w\"} 0.7\n"
            "# HELP riravuvavu_log_rows_pending Rows kept while benchcsv.log cannot be written.\n"
            "# TYPE riravuvavu_log_rows_pending gauge\n"
            "riravuvavu_log_rows_pending{folder=\"/w\"} 2\n");
}

// Values that do not exist yet are left out, HELP and TYPE lines with them.
TEST(MetricsFile, AbsentUntilTheyExist) {
  MetricsFile metrics = metrics_file_create("unused.prom", 300.0f);
  MonitorState state = monitor_start_state();
  // Collects the metric names from the TYPE lines in order, so each check shows which metrics are
  // served and in what order.
  const auto names = [&] {
    std::string text = metrics_file_text(metrics, state, 0);
    std::string names;
    // at moves one past each match so the next find looks beyond it. A name starts after the 7
    // bytes of "# TYPE " and ends at the next space, before gauge or counter.
    for (std::size_t at = 0; (at = text.find("# TYPE ", at)) != std::string::npos; ++at) {
      names += text.substr(at + 7, text.find(' ', at + 7) - at - 7) + " ";
    }
    return names;
  };
  const std::string always =
      "riravuvavu_samples_total riravuvavu_skipped_samples_total riravuvavu_interval_seconds "
      "riravuvavu_log_rows_pending ";
  // A fresh file already serves the last-sample timestamp and the four metrics in always; the
  // results metrics wait for measured.
  EXPECT_EQ(names(), "riravuvavu_last_sample_timestamp_seconds " + always);
  metrics.measured = true;
  EXPECT_EQ(names(),
            "riravuvavu_results_mpts riravuvavu_results_records "
            "riravuvavu_last_sample_timestamp_seconds " +
                always);
  // The baseline sample computes no estimate.
  state.baseline_uptime = 10.0;
  metrics.last_growth_time = 20.0;
  EXPECT_EQ(names(),
            "riravuvavu_results_mpts riravuvavu_results_records "
            "riravuvavu_baseline_uptime_seconds riravuvavu_last_sample_timestamp_seconds "
            "riravuvavu_last_growth_timestamp_seconds " +
                always);
  metrics.estimated = true;
  EXPECT_EQ(names(),
            "riravuvavu_results_mpts riravuvavu_results_records "
            "riravuvavu_estimate_kpts_per_second riravuvavu_baseline_uptime_seconds "
            "riravuvavu_last_sample_timestamp_seconds riravuvavu_last_growth_timestamp_seconds " +
                always);
}

TEST(MetricsFile, ValuesReadBackAsTheSameDouble) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},       {-0.0, "-0"},      {0.1, "0.1"},
      {-750.0, "-750"}, {1e300, "1e+300"}, {5e-324, "5e-324"},
      {kInf, "+Inf"},   {-kInf, "-Inf"},   {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(metrics_format_value(c.value), c.text);
  // The interval is a float: shown as the user wrote it.
  EXPECT_EQ(metrics_format_value(0.1f), "0.1");
  EXPECT_EQ(metrics_format_value(0.05f), "0.05");
  EXPECT_EQ(metrics_format_value(300.0f), "300");

  std::mt19937_64 random(18);
  for (int i = 0; i < 10000; ++i) {
    // Random bit patterns cover subnormals, both signs and extreme exponents. Non-finite values
    // are skipped because their texts are fixed by the cases above.
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string text = metrics_format_value(value);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(value))
        << text;
  }
}

TEST(MetricsFile, FolderLabelIsEscaped) {
  // Backslash and double quote get a backslash before them, a newline becomes backslash n, and the
  // slash passes through.
  EXPECT_EQ(metrics_escape_label("C:\\Users\\Ann \"B\"\nx/y"),
            "C:\\\\Users\\\\Ann \\\"B\\\"\\nx/y");
  const MetricsFile metrics = metrics_file_create("m.prom", 1.0f);
  // The label names the current working directory, taken as UTF-8 and escaped the same way.
  EXPECT_EQ(metrics.folder_label, "{folder=\"" +
                                      metrics_escape_label(reinterpret_cast<const char*>(
                                          std::filesystem::current_path().u8string().c_str())) +
                                      "\"}");
  // A null or empty path leaves path empty rather than failing.
  EXPECT_TRUE(metrics_file_create(nullptr, 1.0f).path.empty());
  EXPECT_TRUE(metrics_file_create("", 1.0f).path.empty());
}

TEST(MetricsFile, ReplacedWholeAndTriedAgainWhileItCannotBeWritten) {
  const ScratchFolder folder;
  const std::filesystem::path path = folder / "sub" / "m.prom";
  MetricsFile metrics = metrics_file_create(path.string().c_str(), 1.0f);
  const BenchmarkLog log = benchmark_log_create("unused.log");
  MonitorState state = monitor_start_state();
  monitor_take_sample(&state, 10.0, 5.0);

  // The folder is missing: one line when writing starts to fail, none after.
  ::testing::internal::CaptureStderr();
  // The third field is the record count. This sample, skipped and four make samples_total 3. The
  // out-of-memory skipped sample makes skipped_samples_total 1.
  const Measurement three{10.0, 5.0, 3};
  Measurement skipped{};
  skipped.status = ResultsStatus::kOutOfMemory;
  metrics_file_after_sample(&metrics, three, state, log);
  metrics_file_after_sample(&metrics, skipped, state, log);
  // Only the first failing write reports; the second, still failing, adds nothing to standard
  // error.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "riravuvavu: cannot write " + path.string() +
                                                          ": " + std::strerror(ENOENT) +
                                                          "; trying again at every sample\n");

  // Making the folder lets the next sample's write succeed, which reports the recovery once.
  std::filesystem::create_directories(path.parent_path());
  ::testing::internal::CaptureStderr();
  monitor_take_sample(&state, 11.0, 6.0);
  const Measurement four{11.0, 6.0, 4};
  metrics_file_after_sample(&metrics, four, state, log);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "riravuvavu: " + path.string() + " is written again\n");
  const std::string text = read_file(path);
  // The file holds exactly the text with 0 pending log rows, so it was replaced whole, not
  // appended to.
  EXPECT_EQ(text, metrics_file_text(metrics, state, 0));
  // Counts keep running through the failed writes, while records comes from the latest
  // measurement, 4.
  EXPECT_NE(text.find("riravuvavu_samples_total" + metrics.folder_label + " 3\n"),
            std::string::npos);
  EXPECT_NE(text.find("riravuvavu_skipped_samples_total" + metrics.folder_label + " 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("riravuvavu_results_records" + metrics.folder_label + " 4\n"),
            std::string::npos);
  EXPECT_NE(text.find("riravuvavu_last_growth_timestamp_seconds"), std::string::npos);

  // Nothing but the file itself stays in its folder.
  int entries = 0;
  // One entry only: the temporary file the text went through does not remain beside it.
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(path.parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// The value of the sample of a metric in the text, and the labels after the
// folder's; empty when the metric is absent.
std::pair<std::string, std::string> sample_of(const std::string& text, const std::string& name,
                                              const std::string& folder_label) {
  // The leading newline stops HELP and TYPE lines, which start with #, and longer names ending in
  // this one from matching. Dropping the label's closing brace lets extra labels follow the
  // folder's. For label {folder="/w"} and name x, it seeks newline x{folder="/w".
  const std::string start = "\n" + name + folder_label.substr(0, folder_label.size() - 1);
  const std::size_t at = text.find(start);
  if (at == std::string::npos) return {};
  const std::size_t labels = at + start.size();
  // The value runs from after "} " to the end of the line; the labels, such as ,reason="...", lie
  // between the folder label and that brace.
  const std::size_t value = text.find("} ", labels) + 2;
  return {text.substr(labels, value - 2 - labels),
          text.substr(value, text.find('\n', value) - value)};
}

// A sample that could not read the file keeps the totals of the last one that
// did, and says why in a label; one that read a total of 0 says why too. Each
// says since when, as of the first sample of its kind in a row.
TEST(MetricsFile, ReadFailuresKeepTheTotalsAndSayWhy) {
  const ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path();
  MetricsFile metrics = metrics_file_create((folder / "m.prom").string().c_str(), 1.0f);
  const BenchmarkLog log = benchmark_log_create("unused.log");
  const MonitorState state = monitor_start_state();
  // read is a sample that read results.dat with the given total and record count; unreadable
  // carries an errno value in its fourth field.
  const auto read = [](double total, std::uint32_t records) {
    return Measurement{1.0, total, records};
  };
  const auto unreadable = [](int error) { return Measurement{1.0, 0.0, 0, error}; };
  Measurement out_of_memory{};
  out_of_memory.status = ResultsStatus::kOutOfMemory;
  // From the table, missing and utf16 samples are not counted as skipped, and they report a total
  // of 0.
  const Measurement missing{1.0, 0.0, 0, 0, false, true};
  const Measurement utf16{1.0, 0.0, 0, 0, true};
  const std::string skipped = "riravuvavu_skipped_since_timestamp_seconds";
  const std::string silent = "riravuvavu_silent_since_timestamp_seconds";
  const struct {
    Measurement measurement;
    const char* mpts;
    int skipped_samples;
    const std::string* since_metric;  // null: neither is served
    std::string reason;
    int since_step;  // the step whose time the metric gives
    bool grew;       // the growth time is this step's
  } steps[] = {
      {read(5.0, 3), "5", 0, nullptr, "", 0, false},
      {unreadable(EACCES), "5", 1, &skipped,
       std::string("cannot read results.dat: ") + std::strerror(EACCES), 1, false},
      {unreadable(EISDIR), "5", 2, &skipped,
       std::string("cannot read results.dat: ") + std::strerror(EISDIR), 1, false},
      {read(5.0, 3), "5", 2, nullptr, "", 0, false},
      {read(6.5, 4), "6.5", 2, nullptr, "", 0, true},
      {out_of_memory, "6.5", 3, &skipped, "results.dat: out of memory", 5, false},
      {missing, "0", 3, &silent, "no results.dat in the folder", 6, false},
      {utf16, "0", 3, &silent, "results.dat is UTF-16 text; it must be 8-bit text", 6, false},
      {unreadable(EACCES), "0", 4, &skipped,
       std::string("cannot read results.dat: ") + std::strerror(EACCES), 8, false},
      {read(0.0, 0), "0", 4, &silent, "results.dat holds no records", 6, false},
      {read(0.0, 2), "0", 4, &silent, "the records of results.dat add up to 0 Mpts", 6, false},
      {read(0.5, 3), "0.5", 4, nullptr, "", 0, true},
  };
  // times holds each step's formatted sample time, so since_step picks the time a since metric
  // must show. Steps 1 and 2 are both unreadable, so skipped-since stays at step 1. Step 7 changes
  // the reason but silent-since keeps step 6. Step 9 shows step 6 again, because the skipped
  // sample at step 8 does not end the silent run.
  std::vector<std::string> times;
  // Empty while no sample has grown the total, as sample_of returns for an absent metric. Step 4
  // (5 to 6.5) and step 11 (0 to 0.5) set it; step 3 (5 again) does not.
  std::string grew_at = "";
  for (std::size_t step = 0; step < std::size(steps); ++step) {
    SCOPED_TRACE(step);
    const auto& s = steps[step];
    // state stays at monitor_start_state, so only the measurements and the metrics file's own
    // fields drive these values.
    metrics_file_after_sample(&metrics, s.measurement, state, log);
    times.push_back(metrics_format_value(metrics.last_sample_time));
    if (s.grew) grew_at = times.back();
    const std::string text = read_file(folder / "m.prom");
    const std::string& labels = metrics.folder_label;
    // Skipped samples keep the last read total: 5 during steps 1 and 2, then 0 after the missing
    // sample at step 6.
    EXPECT_EQ(sample_of(text, "riravuvavu_results_mpts", labels).second, s.mpts);
    EXPECT_EQ(sample_of(text, "riravuvavu_skipped_samples_total", labels).second,
              std::to_string(s.skipped_samples));
    EXPECT_EQ(sample_of(text, "riravuvavu_last_growth_timestamp_seconds", labels).second, grew_at);
    // At most one of the two since metrics is served at a time, with the reason as an extra label;
    // the other must be absent.
    for (const std::string* name : {&skipped, &silent}) {
      const auto expected = name == s.since_metric
                                ? std::pair(",reason=\"" + s.reason + "\"", times[s.since_step])
                                : std::pair<std::string, std::string>();
      EXPECT_EQ(sample_of(text, *name, labels), expected) << *name;
    }
  }
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so comparisons do not depend on directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

// A symbolic link at `at` to `target`; where none can be made (Windows
// without the privilege), a folder stands in: neither may be followed,
// written or removed.
void plant_link(const std::filesystem::path& target, const std::filesystem::path& at) {
  // The error_code overload reports failure instead of throwing, so a folder can be made in the
  // link's place.
  std::error_code error;
  std::filesystem::create_symlink(target, at, error);
  if (error) std::filesystem::create_directory(at);
}

TEST(MetricsFile, TemporaryNamesTakenByLinksOrFilesArePassedOver) {
  const ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path();
  const std::filesystem::path path = folder / "m.prom";
  const std::filesystem::path victim = folder / "victim";
  std::ofstream(victim, std::ios::binary) << "victim's own\n";
  MetricsFile metrics = metrics_file_create(path.string().c_str(), 1.0f);
  const BenchmarkLog log = benchmark_log_create("unused.log");
  const MonitorState state = monitor_start_state();

  // The names a sample tries, in turn: a link at the first few, to the
  // victim and to a missing file it would create, and a file at the next.
  std::vector<std::string> taken;
  // Occupies the first five names, in the order metrics_temporary_path gives them for this
  // process.
  for (int try_number = 0; try_number < 5; ++try_number) {
    const std::string temporary =
        metrics_temporary_path(path.string(), metrics.process_id, try_number);
    taken.push_back(std::filesystem::path(temporary).filename().string());
    if (try_number == 4) {
      std::ofstream(temporary, std::ios::binary) << "someone's file\n";
    } else {
      plant_link(try_number == 3 ? folder / "created" : victim, temporary);
    }
  }
  // Try 0 has just the process id, and later tries add a hyphen and the try number, as try 2
  // shows.
  EXPECT_EQ(taken[0], "m.prom." + std::to_string(::getpid()) + ".tmp");
  EXPECT_EQ(taken[2], "m.prom." + std::to_string(::getpid()) + "-2.tmp");
  ::testing::internal::CaptureStderr();
  const Measurement missing{1.0, 0.0, 0, 0, false, true};
  // Each of the three samples has to pass over all five occupied names.
  for (int sample = 0; sample < 3; ++sample)
    metrics_file_after_sample(&metrics, missing, state, log);
  // Passing over occupied names does not count as a failed write, so nothing reaches standard
  // error.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The links were not followed and the file at try 4 was not touched.
  EXPECT_EQ(read_file(victim), "victim's own\n");
  EXPECT_EQ(read_file(folder / taken[4]), "someone's file\n");
  EXPECT_EQ(read_file(path), metrics_file_text(metrics, state, 0));
  std::vector<std::string> expected = taken;
  expected.insert(expected.end(), {"m.prom", "victim"});
  std::sort(expected.begin(), expected.end());
  // No file named created appeared through the link at try 3, and no temporary file remains: only
  // the occupied names, the metrics file and the victim.
  EXPECT_EQ(folder_names(folder), expected);
}

TEST(MetricsFile, OneStaleTemporaryFileIsRemovedAtStart) {
  const ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path();
  const std::filesystem::path path = folder / "m.prom";
  std::ofstream(folder / "victim", std::ios::binary) << "victim's own\n";
  // Two left by monitors that ended half way; a link and a folder at such a
  // name, and files whose names only look alike.
  const std::vector<std::string> kept = {
      "m.prom.7.tmp",  "m.prom.8.tmp",     "m.prom.tmp",    "m.prom.x1.tmp", "m.prom.1-.tmp",
      "m.prom.-1.tmp", "m.prom.1-2-3.tmp", "n.prom.12.tmp", "m.prom.12",     "victim"};
  // A link and a folder at names of the temporary pattern, which must both survive.
  plant_link(folder / "victim", folder / kept[0]);
  std::filesystem::create_directory(folder / kept[1]);
  // Empty files for kept[2] up to the name before victim, which already exists.
  for (std::size_t name = 2; name + 1 < kept.size(); ++name) std::ofstream(folder / kept[name]);
  // The two stale files: one process id, or a process id and a try number joined by a hyphen,
  // unlike the look-alikes in kept.
  std::ofstream(folder / "m.prom.12.tmp");
  std::ofstream(folder / "m.prom.34-5.tmp");

  // Creating a MetricsFile removes a stale temporary file; the result itself is not kept.
  metrics_file_create(path.string().c_str(), 1.0f);
  std::vector<std::string> left = folder_names(folder);
  // One more than kept, so exactly one of the two stale files was removed.
  EXPECT_EQ(left.size(), kept.size() + 1);
  for (const std::string& name : kept)
    EXPECT_NE(std::find(left.begin(), left.end(), name), left.end()) << name;
  // A second creation removes the other stale file, leaving just kept.
  metrics_file_create(path.string().c_str(), 1.0f);
  EXPECT_EQ(folder_names(folder).size(), kept.size());
  // The link at kept[0] was not followed while cleaning up.
  EXPECT_EQ(read_file(folder / "victim"), "victim's own\n");
}

}  // namespace
