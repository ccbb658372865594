// The sampling loop's decisions: the interval, the banner, the baseline and
// the throughput estimate, and the texts and log row of each sample.
#ifndef RIRAVUVAVU_MONITOR_SAMPLING_H_
#define RIRAVUVAVU_MONITOR_SAMPLING_H_

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kResultsPath[] = "results.dat";
inline constexpr char kBenchmarkLogPath[] = "benchcsv.log";

// The absence of a value among the loop's numbers, tested by exact equality.
inline constexpr double kNone = -1.0;

// The loop's numbers. kNone in previous_total/current_total and in
// baseline_uptime marks the absence of a value.
struct MonitorState {
  double previous_total;
  double current_total;
  double current_uptime;
  double baseline_uptime;
  double baseline_total;  // set together with baseline_uptime
  double estimate;        // kpts/sec; persists from sample to sample
};

MonitorState monitor_start_state();

// What one sample shows on the console and appends to the benchmark log.
struct SampleTexts {
  std::string status;   // for standard output
  std::string log_row;  // empty when the total did not grow
};

// Takes one sample's uptime and total into the loop state and returns its
// texts.
SampleTexts monitor_take_sample(MonitorState* state, double uptime, double total);
// Whether the latest sample taken into the state showed growth: a total
// strictly above a previous reading.
bool monitor_total_grew(const MonitorState& state);

// The interval argument: 300 without one, for a non-number, and for NaN,
// infinities and negative values.
float parse_interval(int argc, char** argv);
// Lines for standard error on what of the command line is not taken as it
// stands: an argument that is no number, or no number of seconds from 0 up
// (the interval is then 300), text after the number, an interval that
// samples without a pause, arguments after the first. Empty when all is read.
std::string interval_warnings(int argc, char** argv);
// The banner, the usage line when there is no argument, and an empty line.
// The usage line names the command as the user started it, where the
// platform's commands are typed.
std::string start_banner(float interval, bool has_argument, std::string_view command);
// 1000 x interval, truncated to whole milliseconds (saturating).
std::uint64_t interval_milliseconds(float interval);
// Sleeps the interval's milliseconds; a count beyond 32 bits is slept in full,
// in pieces. A stop request cuts it short.
void sleep_interval(float interval);

#endif  // RIRAVUVAVU_MONITOR_SAMPLING_H_
