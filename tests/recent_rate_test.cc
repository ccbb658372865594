// The recent rate's window: an hour of rows, at least four rows, falls of the
// total left out, and the same rates whether asked at the last row or at all.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tools/plot/recent_rate.h"

namespace {

// Each stretch appends `rows` rows, every one `seconds_apart` and `mpts_apart` past the row before
// it; a negative `mpts_apart` makes a fall.
struct Stretch {
  int rows;
  double seconds_apart;
  double mpts_apart;
};

// A run that starts at uptime 1000 with 50 Mpts and then goes on in stretches.
LogRun run_of(std::vector<Stretch> stretches) {
  // The baseline row carries false in its last field, and every appended row carries true.
  LogRun run{1, true, {{1000, 50, 0, false}}};
  for (const Stretch& stretch : stretches) {
    for (int i = 0; i < stretch.rows; ++i) {
      const LogRow& last = run.rows.back();
      run.rows.push_back(
          {last.uptime + stretch.seconds_apart, last.mpts + stretch.mpts_apart, 0, true});
    }
  }
  return run;
}

TEST(RecentRateTest, WindowsOfRuns) {
  struct Case {
    const char* what;
    LogRun run;
    bool known;
    double kpts_per_second;
    double seconds;
    bool whole;
  };
  // Worked numbers. Slowdown: the last hour is 60 rows of 1.5 Mpts, so 90000 kpts over 3600 s
  // gives 25. An hour apart: the window widens to four rows, so 360+360+36 Mpts over 10800 s gives
  // 70. Uneven: five 500 s rows give 2500 s, and two more 1000 s rows reach 4500 s, the first row
  // at least an hour back, with 70 Mpts.
  const Case cases[] = {
      {"no row", LogRun{1, true, {}}, false, 0, 0, false},
      {"the baseline alone", run_of({}), false, 0, 0, false},
      {"two rows in one second", run_of({{1, 0, 2}}), false, 0, 0, false},
      {"younger than an hour: since the baseline", run_of({{10, 60, 6}}), true, 100, 600, false},
      {"a slowdown in the last hour", run_of({{120, 60, 6}, {60, 60, 1.5}}), true, 25, 3600, true},
      {"an hour apart: the last four rows", run_of({{5, 3600, 360}, {1, 3600, 36}}), true, 70,
       3 * 3600, true},
      {"uneven rows: the latest an hour before", run_of({{3, 1000, 10}, {5, 500, 10}}), true,
       1000.0 * 70 / 4500, 4500, true},
      {"a fall adds nothing", run_of({{30, 60, 6}, {1, 60, -100}, {29, 60, 6}}), true,
       1000.0 * 59 * 6 / 3600, 3600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RecentRate rate = recent_rate(c.run);
    EXPECT_EQ(rate.known, c.known);
    if (c.known) {
      EXPECT_NEAR(rate.kpts_per_second, c.kpts_per_second, 1e-9);
      EXPECT_EQ(rate.seconds, c.seconds);
    }
    EXPECT_EQ(rate.whole, c.whole);
  }
}

TEST(RecentRateTest, EveryRowHasTheRateOfItsOwnEnd) {
  // The stretches mix zero-second gaps, long gaps and falls, so every window rule is met at some
  // row.
  const LogRun run = run_of({{50, 61, 3}, {7, 900, 1}, {2, 5000, 4}, {3, 0, 1}, {80, 17, -0.5}});
  const std::vector<RecentRate> rates = recent_rates(run);
  ASSERT_EQ(rates.size(), run.rows.size());
  for (std::size_t end = 0; end < run.rows.size(); ++end) {
    SCOPED_TRACE(end);
    // The rate at row `end` must match recent_rate on a run cut just after that row.
    LogRun upto = run;
    upto.rows.resize(end + 1);
    const RecentRate alone = recent_rate(upto);
    EXPECT_EQ(rates[end].known, alone.known);
    EXPECT_EQ(rates[end].whole, alone.whole);
    EXPECT_EQ(rates[end].seconds, alone.seconds);
    EXPECT_NEAR(rates[end].kpts_per_second, alone.kpts_per_second, 1e-9);
  }
}

TEST(RecentRateTest, SlowIsAWholeWindowUnderHalfTheEstimate) {
  // Fields are known, kpts_per_second, seconds, whole. With 49 against an estimate of 100 it is
  // slow, since 49 < 50; against 98 it is not, since 49 is not under 49.
  RecentRate rate{true, 49, 3600, true};
  EXPECT_TRUE(recent_rate_is_slow(rate, 100));
  EXPECT_FALSE(recent_rate_is_slow(rate, 98));
  EXPECT_FALSE(recent_rate_is_slow(rate, 0));  // the baseline's estimate
  rate.whole = false;
  EXPECT_FALSE(recent_rate_is_slow(rate, 100));
  rate = {false, 0, 0, true};
  EXPECT_FALSE(recent_rate_is_slow(rate, 100));
}

}  // namespace
