// The sampling loop's decisions and texts, the interval, the progress texts'
// pace on a console, and the benchmark log's keeping of rows it could not
// write.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/benchmark_log.h"
#include "monitor/loader_texts.h"
#include "monitor/sampling.h"
#include "scratch_folder.h"

namespace {

struct Sample {
  double uptime;
  double total;
  const char* status;
  const char* log_row;  // "" when no row
};

void run_samples(const std::vector<Sample>& samples) {
  MonitorState state = monitor_start_state();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& sample = samples[i];
    const SampleTexts texts = monitor_take_sample(&state, sample.uptime, sample.total);
    EXPECT_EQ(texts.status, sample.status) << "sample " << i;
    EXPECT_EQ(texts.log_row, sample.log_row) << "sample " << i;
  }
}

TEST(MonitorSample, FirstSampleNeverGrows) {
  run_samples({{10.0, 52.5, "No change in file size\r", ""}});
}

TEST(MonitorSample, BaselineThenEstimate) {
  run_samples({
      {90.0, 50.0, "No change in file size\r", ""},
      {95.0, 50.0, "No change in file size\r", ""},
      {97.9, 52.5, "uptime+0 Mpts+0.0   No estimate so far\n", "97,52.5,0.00\n"},
      {150.0, 52.5, "uptime+52   No change in file size\r", ""},
      {197.4, 53.0, "uptime+99 Mpts+0.5   Estimate 5.03 kpts/sec\n", "197,53.0,5.03\n"},
  });
}

TEST(MonitorSample, FallIsNoChangeAndLaterGrowthIsMeasuredFromTheOldBaseline) {
  run_samples({
      {100.0, 10.0, "No change in file size\r", ""},
      {110.0, 20.0, "uptime+0 Mpts+0.0   No estimate so far\n", "110,20.0,0.00\n"},
      // The file is removed: a total of 0.0 is a fall, not a change.
      {120.0, 0.0, "uptime+10   No change in file size\r", ""},
      // It comes back smaller than the baseline: growth against the fallen
      // value, figures against the old baseline.
      {130.0, 5.0, "uptime+20 Mpts+-15.0   Estimate -750.00 kpts/sec\n", "130,5.0,-750.00\n"},
  });
}

TEST(MonitorSample, ClockNotPastTheBaselineKeepsTheLastEstimate) {
  run_samples({
      {100.0, 1.0, "No change in file size\r", ""},
      {200.0, 2.0, "uptime+0 Mpts+0.0   No estimate so far\n", "200,2.0,0.00\n"},
      {300.0, 4.0, "uptime+100 Mpts+2.0   Estimate 20.00 kpts/sec\n", "300,4.0,20.00\n"},
      // The tick count wrapped: uptime fell below the baseline's.
      {1.5, 5.0, "uptime+-198 Mpts+3.0   No estimate so far\n", "1,5.0,20.00\n"},
  });
}

TEST(MonitorSample, MeasuredMinusOneLooksLikeNoPreviousReading) {
  run_samples({
      {1.0, -1.0, "No change in file size\r", ""},
      {2.0, 5.0, "No change in file size\r", ""},
      {3.0, 6.0, "uptime+0 Mpts+0.0   No estimate so far\n", "3,6.0,0.00\n"},
  });
}

TEST(MonitorSample, WholeSecondsTruncateTheDifference) {
  run_samples({
      {0.5, 1.0, "No change in file size\r", ""},
      {10.2, 2.0, "uptime+0 Mpts+0.0   No estimate so far\n", "10,2.0,0.00\n"},
      {70.1, 2.0, "uptime+59   No change in file size\r", ""},
  });
}

TEST(MonitorSample, HugeTotalsAreWrittenWhole) {
  MonitorState state = monitor_start_state();
  monitor_take_sample(&state, 1.0, 0.0);
  const SampleTexts texts = monitor_take_sample(&state, 2.0, 1e300);
  char expected[400];
  std::snprintf(expected, sizeof expected, "2,%.1f,0.00\n", 1e300);
  EXPECT_EQ(texts.log_row, expected);
  EXPECT_GT(texts.log_row.size(), 300u);
}

// One step of a reading: the marks that came at a time, and the progress
// text shown then (0: none), or the text released before the final one.
struct ThrottleStep {
  int milliseconds;
  std::vector<std::uint32_t> counts;  // empty: the reading ends here
  std::uint32_t shown;
};

TEST(ProgressThrottle, FirstTextAtOnceLatestAfterThePauseHeldOneBeforeTheFinal) {
  const std::vector<ThrottleStep> steps = {
      {0, {100, 200}, 200},  // the first text goes out at once, the latest of its batch
      {10, {300}, 0},        // within 50 ms of it: held
      {49, {400, 500}, 0},   // held, the latest
      {50, {600}, 600},      // 50 ms after the last shown: out, nothing held
      {90, {700}, 0},
      {100, {750}, 750},  // the pause runs from the last text shown, not the last held
      {120, {800}, 0},
      {130, {}, 800},  // the reading ends: the held text goes out before the final one
      {131, {}, 0},    // and only once
  };

  ProgressThrottle throttle;
  const auto start = ProgressThrottle::Clock::time_point{} + std::chrono::hours(1);
  for (const ThrottleStep& step : steps) {
    std::vector<ProgressMark> marks;
    for (const std::uint32_t count : step.counts) marks.push_back({count, count * 10});
    const std::optional<ProgressMark> shown =
        marks.empty() ? throttle.release()
                      : throttle.take(marks, start + std::chrono::milliseconds(step.milliseconds));
    EXPECT_EQ(shown ? shown->count : 0, step.shown) << "at " << step.milliseconds << " ms";
  }
}

TEST(MonitorInterval, ArgumentsBannerAndWarnings) {
  struct Case {
    std::vector<const char*> arguments;
    float interval;
    const char* warnings;
  };
  const std::vector<Case> cases = {
      {{}, 300.0f, ""},
      {{"900"}, 900.0f, ""},
      {{" 2.5e1 "}, 25.0f, ""},
      {{"0.7", "ignored", "too"},
       0.7f,
       "riravuvavu: only the first argument is read; ignored: 'ignored' 'too'\n"},
      {{"abc"}, 300.0f, "riravuvavu: 'abc' is not a number of seconds; the interval is 300 s\n"},
      {{""}, 300.0f, "riravuvavu: '' is not a number of seconds; the interval is 300 s\n"},
      {{"12abc"}, 12.0f, "riravuvavu: '12abc' is read as 12 s; 'abc' is ignored\n"},
      {{"nan"},
       300.0f,
       "riravuvavu: 'nan' is not a number of seconds from 0 up; the interval is 300 s\n"},
      {{"inf"},
       300.0f,
       "riravuvavu: 'inf' is not a number of seconds from 0 up; the interval is 300 s\n"},
      {{"-5s"},
       300.0f,
       "riravuvavu: '-5s' is not a number of seconds from 0 up; the interval is 300 s\n"},
      {{"1e300"},
       300.0f,
       "riravuvavu: '1e300' is not a number of seconds from 0 up; the interval is 300 s\n"},
      {{"-0"}, 0.0f, "riravuvavu: an interval of 0 s samples without a pause\n"},
      {{"0"}, 0.0f, "riravuvavu: an interval of 0 s samples without a pause\n"},
      {{"0.0001s"},
       0.0001f,
       "riravuvavu: '0.0001s' is read as 0.0001 s; 's' is ignored\n"
       "riravuvavu: an interval of 0.0001 s samples without a pause\n"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("riravuvavu")};
    for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
    const int argc = static_cast<int>(argv.size());
    const float interval = parse_interval(argc, argv.data());
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    EXPECT_EQ(interval, c.interval);
    EXPECT_EQ(interval_warnings(argc, argv.data()), c.warnings);
    char banner[64];
    std::snprintf(banner, sizeof banner, "RiravUvavu started.  Interval = %.1f sec\n",
                  static_cast<double>(c.interval));
    const std::string usage = start_banner(interval, !c.arguments.empty(), "bench-monitor");
    EXPECT_EQ(usage.rfind(banner, 0), 0u) << usage;
    EXPECT_EQ(usage.find("Call 'bench-monitor 900' or similar from ") != std::string::npos,
              c.arguments.empty())
        << usage;
    EXPECT_EQ(usage.back(), '\n');
  }
  // A command without a name is called by the program's own.
  EXPECT_NE(start_banner(300.0f, false, "").find("Call 'riravuvavu 900'"), std::string::npos);
}

TEST(MonitorInterval, MillisecondsTruncateAndNeverWrap) {
  EXPECT_EQ(interval_milliseconds(300.0f), 300000u);
  EXPECT_EQ(interval_milliseconds(0.7f), 699u);  // 0.7f lies just below 0.7
  EXPECT_EQ(interval_milliseconds(0.05f), 50u);
  // A float's 0.05 lies just above it, so the banner shows 0.1.
  EXPECT_EQ(start_banner(0.05f, true, "riravuvavu"), "RiravUvavu started.  Interval = 0.1 sec\n\n");
  EXPECT_EQ(interval_milliseconds(0.0f), 0u);
  EXPECT_EQ(interval_milliseconds(5e6f), 5000000000u);  // beyond 32 bits
  EXPECT_EQ(interval_milliseconds(3e38f), UINT64_MAX);
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The bytes that text written in text mode becomes on this platform.
std::string in_text_mode(const std::string& text, const std::filesystem::path& probe) {
  std::FILE* file = std::fopen(probe.string().c_str(), "wt");
  std::fputs(text.c_str(), file);
  std::fclose(file);
  return read_all(probe);
}

TEST(BenchmarkLog, KeepsRowsUntilTheFileCanBeWritten) {
  const ScratchFolder scratch;
  const std::filesystem::path folder = scratch / "log";
  const std::filesystem::path log_path = folder / "benchcsv.log";

  // The folder does not exist yet: nothing can be written.
  BenchmarkLog log = benchmark_log_create(log_path.string().c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(benchmark_log_append(&log, "header\n"));
  EXPECT_FALSE(benchmark_log_append(&log, "1,1.0,0.00\n"));
  const std::string failure = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(failure.find("cannot write"), std::string::npos);
  EXPECT_NE(failure.find("benchcsv.log"), std::string::npos);
  EXPECT_EQ(failure.find('\n'), failure.size() - 1) << "said once: " << failure;
  EXPECT_TRUE(log.failing);

  std::filesystem::create_directories(folder);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(benchmark_log_append(&log, "2,2.0,1.00\n"));
  EXPECT_TRUE(benchmark_log_append(&log, "3,3.0,1.00\n"));
  const std::string recovery = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(recovery.find("writable again"), std::string::npos);
  EXPECT_FALSE(log.failing);

  EXPECT_EQ(read_all(log_path),
            in_text_mode("header\n1,1.0,0.00\n2,2.0,1.00\n3,3.0,1.00\n", folder / "probe"));
}

}  // namespace
