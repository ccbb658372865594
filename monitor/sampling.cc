// The sampling loop's decisions, its texts, the interval and the sleep.
//
// Differences, products and quotients are carried in long double (a 64-bit
// significand on x86-64) and rounded to double where they are stored, as the
// estimate's digits depend on it; where long double is plain double they are
// rounded at every step instead.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "monitor/sampling.h"
#include "platform/start.h"
#include "platform/stop.h"

namespace {

constexpr float kDefaultInterval = 300.0f;

// Truncation toward zero to a signed 32-bit count. A value that does not fit
// (or NaN) gives INT32_MIN, what the x87 conversion stores for it.
std::int32_t whole_number(long double value) {
  if (!(value > -2147483649.0L && value < 2147483648.0L)) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

// A total read from the file may be as large as a double goes, so a row is
// sized to its text rather than cut at a fixed length.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
  const int length = std::snprintf(nullptr, 0, pattern, args...);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, args...);
  return text;
}

// A sleep of NaN, an infinite or a negative count of seconds has no meaning.
bool interval_has_meaning(float interval) {
  return std::isfinite(interval) && interval >= 0.0f;
}

}  // namespace

MonitorState monitor_start_state() {
  return MonitorState{kNone, kNone, 0.0, kNone, 0.0, 0.0};
}

SampleTexts monitor_take_sample(MonitorState* state, double uptime, double total) {
  state->previous_total = state->current_total;
  state->current_uptime = uptime;
  state->current_total = total;

  SampleTexts texts;
  if (!monitor_total_grew(*state)) {
    if (state->baseline_uptime != kNone) {
      texts.status = format(
          "uptime+%d   No change in file size\r",
          whole_number(static_cast<long double>(state->current_uptime) - state->baseline_uptime));
    } else {
      texts.status = "No change in file size\r";
    }
    return texts;
  }

  if (state->baseline_uptime == kNone) {
    state->baseline_uptime = state->current_uptime;
    state->baseline_total = state->current_total;
  }
  const long double seconds =
      static_cast<long double>(state->current_uptime) - state->baseline_uptime;
  const long double mpts = static_cast<long double>(state->current_total) - state->baseline_total;
  texts.status = format("uptime+%d Mpts+%.1f   ", whole_number(seconds), static_cast<double>(mpts));
  if (state->baseline_uptime < state->current_uptime) {
    state->estimate = static_cast<double>(1000.0L * mpts / seconds);
    texts.status += format("Estimate %.2f kpts/sec\n", state->estimate);
  } else {
    texts.status += "No estimate so far\n";
  }
  texts.log_row = format("%d,%.1f,%.2f\n", whole_number(state->current_uptime),
                         state->current_total, state->estimate);
  return texts;
}

bool monitor_total_grew(const MonitorState& state) {
  return state.previous_total < state.current_total && state.previous_total != kNone;
}

float parse_interval(int argc, char** argv) {
  float interval = kDefaultInterval;
  if (argc > 1) std::sscanf(argv[1], "%f", &interval);
  if (!interval_has_meaning(interval)) interval = kDefaultInterval;
  return interval + 0.0f;  // -0 is shown as 0.0
}

std::string interval_warnings(int argc, char** argv) {
  std::string warnings;
  if (argc < 2) return warnings;
  const char* const argument = argv[1];
  float value = 0.0f;
  int used = 0;
  if (std::sscanf(argument, "%f%n", &value, &used) != 1) {
    warnings +=
        format("riravuvavu: '%s' is not a number of seconds; the interval is 300 s\n", argument);
  } else if (!interval_has_meaning(value)) {
    warnings += format(
        "riravuvavu: '%s' is not a number of seconds from 0 up; the interval is 300 s\n", argument);
  } else {
    const char* rest = argument + used;
    if (rest[std::strspn(rest, " \t\r\n")] != '\0') {
      warnings += format("riravuvavu: '%s' is read as %g s; '%s' is ignored\n", argument,
                         static_cast<double>(value + 0.0f), rest);
    }
    if (interval_milliseconds(value) == 0) {
      warnings += format("riravuvavu: an interval of %g s samples without a pause\n",
                         static_cast<double>(value + 0.0f));
    }
  }
  if (argc > 2) {
    warnings += "riravuvavu: only the first argument is read; ignored:";
    for (int i = 2; i < argc; ++i) warnings += format(" '%s'", argv[i]);
    warnings += "\n";
  }
  return warnings;
}

std::string start_banner(float interval, bool has_argument, std::string_view command) {
  std::string banner =
      format("RiravUvavu started.  Interval = %.1f sec\n", static_cast<double>(interval));
  if (!has_argument) {
    banner += "Call '";
    banner += command.empty() ? std::string_view("riravuvavu") : command;
    banner += " 900' or similar from ";
    banner += platform_command_prompt();
    banner += " to change the interval.\n";
  }
  banner += "\n";
  return banner;
}

std::uint64_t interval_milliseconds(float interval) {
  // The single-precision product is exact at extended precision; truncate it.
  const long double milliseconds = static_cast<long double>(interval) * 1000.0f;
  if (!(milliseconds < 18446744073709551616.0L)) return UINT64_MAX;
  return milliseconds > 0 ? static_cast<std::uint64_t>(milliseconds) : 0;
}

void sleep_interval(float interval) {
  // Pieces below 2^31 ms keep clear of the wait's INFINITE (0xFFFFFFFF).
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 31;
  std::uint64_t remaining = interval_milliseconds(interval);
  for (; remaining > kPiece; remaining -= kPiece) {
    if (!platform_sleep_unless_stopped(static_cast<std::uint32_t>(kPiece))) return;
  }
  if (remaining > 0) platform_sleep_unless_stopped(static_cast<std::uint32_t>(remaining));
}
