// The metrics file: its text, values that read back as the same double, the
// escaped folder label, and a file that is replaced whole or, when it cannot
// be written, tried again with one line on standard error each way.
#include "monitor/metrics_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MetricsFile, TextOfABaselinedMonitor) {
  MetricsFile metrics = metrics_file_create("unused.prom", 0.7f);
  metrics.folder_label = "{folder=\"/w\"}";
  metrics.samples = 12;
  metrics.skipped_samples = 1;
  metrics.measured = true;
  metrics.estimated = true;
  metrics.records = 40;
  metrics.last_sample_time = 1797115363.0320597;
  metrics.last_growth_time = 1797115362.5;
  MonitorState state = monitor_start_state();
  state.current_total = 53.1;
  state.baseline_uptime = 97.9;
  state.estimate = 5.025125628140704;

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
            "not be measured in full.\n"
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
  const auto names = [&] {
    std::string text = metrics_file_text(metrics, state, 0);
    std::string names;
    for (std::size_t at = 0; (at = text.find("# TYPE ", at)) != std::string::npos; ++at) {
      names += text.substr(at + 7, text.find(' ', at + 7) - at - 7) + " ";
    }
    return names;
  };
  const std::string always =
      "riravuvavu_samples_total riravuvavu_skipped_samples_total riravuvavu_interval_seconds "
      "riravuvavu_log_rows_pending ";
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
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string text = metrics_format_value(value);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(value))
        << text;
  }
}

TEST(MetricsFile, FolderLabelIsEscaped) {
  EXPECT_EQ(metrics_escape_label("C:\\Users\\Ann \"B\"\nx/y"),
            "C:\\\\Users\\\\Ann \\\"B\\\"\\nx/y");
  const MetricsFile metrics = metrics_file_create("m.prom", 1.0f);
  EXPECT_EQ(metrics.folder_label, "{folder=\"" +
                                      metrics_escape_label(reinterpret_cast<const char*>(
                                          std::filesystem::current_path().u8string().c_str())) +
                                      "\"}");
  EXPECT_TRUE(metrics_file_create(nullptr, 1.0f).path.empty());
  EXPECT_TRUE(metrics_file_create("", 1.0f).path.empty());
}

TEST(MetricsFile, ReplacedWholeAndTriedAgainWhileItCannotBeWritten) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("riravuvavu-metrics-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const std::filesystem::path path = folder / "sub" / "m.prom";
  MetricsFile metrics = metrics_file_create(path.string().c_str(), 1.0f);
  const BenchmarkLog log = benchmark_log_create("unused.log");
  MonitorState state = monitor_start_state();
  monitor_take_sample(&state, 10.0, 5.0);

  // The folder is missing: one line when writing starts to fail, none after.
  ::testing::internal::CaptureStderr();
  const Measurement three{10.0, 5.0, 3};
  metrics_file_after_sample(&metrics, &three, state, log);
  metrics_file_after_sample(&metrics, nullptr, state, log);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "riravuvavu: cannot write " + path.string() +
                                                          ": " + std::strerror(ENOENT) +
                                                          "; trying again at every sample\n");

  std::filesystem::create_directories(path.parent_path());
  ::testing::internal::CaptureStderr();
  monitor_take_sample(&state, 11.0, 6.0);
  const Measurement four{11.0, 6.0, 4};
  metrics_file_after_sample(&metrics, &four, state, log);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "riravuvavu: " + path.string() + " is written again\n");
  const std::string text = read_file(path);
  EXPECT_EQ(text, metrics_file_text(metrics, state, 0));
  EXPECT_NE(text.find("riravuvavu_samples_total" + metrics.folder_label + " 3\n"),
            std::string::npos);
  EXPECT_NE(text.find("riravuvavu_skipped_samples_total" + metrics.folder_label + " 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("riravuvavu_results_records" + metrics.folder_label + " 4\n"),
            std::string::npos);
  EXPECT_NE(text.find("riravuvavu_last_growth_timestamp_seconds"), std::string::npos);

  // Nothing but the file itself stays in its folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(path.parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
