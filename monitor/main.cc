// riravuvavu [interval]: samples results.dat every interval seconds (300 by
// default) and reports the benchmark's average throughput since the first
// growth it saw, until it is stopped (Ctrl+C, a signal). riravuvavu --help
// and --version answer and exit; riravuvavu --service is the same monitor
// started by the Windows service manager.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "monitor/benchmark_log.h"
#include "monitor/claims.h"
#include "monitor/command_line.h"
#include "monitor/measurement.h"
#include "monitor/metrics_file.h"
#include "monitor/reasons.h"
#include "monitor/results_reasons.h"
#include "monitor/sampling.h"
#include "platform/service.h"
#include "platform/start.h"
#include "platform/stop.h"

namespace {

// Samples the working folder until a stop request ends the process; returns
// 1 when another monitor has the folder or the metrics file.
int run_monitor(int argc, char** argv, const char* metrics_path) {
  // Before anything is written: the other monitor's log stays its own.
  if (!claim_folder_and_metrics_file(metrics_path)) return 1;

  platform_catch_stop_requests();

  const float interval = parse_interval(argc, argv);
  std::fputs(interval_warnings(argc, argv).c_str(), stderr);
  std::fputs(start_banner(interval, argc > 1, platform_command_name(argv[0])).c_str(), stdout);

  BenchmarkLog log = benchmark_log_create(kBenchmarkLogPath);
  benchmark_log_append(&log, kBenchmarkLogHeader);

  MetricsFile metrics = metrics_file_create(metrics_path, interval);
  MonitorState state = monitor_start_state();
  ResultsReasons told;
  for (;;) {
    // A stop may end the process at once while it measures and sleeps, unless
    // the log keeps rows; never while it prints or writes.
    monitor_allow_stop(&log);
    Measurement measurement{};
    const bool measured = measure_results_file(kResultsPath, &measurement);
    platform_hold_stop();

    // Rows kept from a write that failed are tried at every sample.
    benchmark_log_write_kept(&log);
    // A sample that could not read the whole file is skipped; the reason is
    // already on standard error.
    if (measured) {
      const SampleTexts texts = monitor_take_sample(&state, measurement.uptime, measurement.total);
      std::fputs(texts.status.c_str(), stdout);
      note_output_row_open(texts.status.back() != '\n');
      // After the status text, which keeps its place on the loader's row.
      report_results_reasons(&told, kResultsPath, measurement);
      if (!texts.log_row.empty()) benchmark_log_append(&log, texts.log_row);
    }
    metrics_file_after_sample(&metrics, measurement, state, log);

    monitor_allow_stop(&log);
    sleep_interval(interval);
    platform_hold_stop();
  }
}

// The service's settings in place of the command line and the environment;
// the service manager has already put the process in the folder.
int run_service(const ServiceSettings& settings) {
  std::string program = "riravuvavu";
  std::string interval = settings.interval;
  char* arguments[] = {program.data(), interval.data(), nullptr};
  return run_monitor(interval.empty() ? 1 : 2, arguments,
                     settings.metrics_file.empty() ? nullptr : settings.metrics_file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  platform_start_process();
  switch (command_line_request(argc, argv)) {
    case CommandLineRequest::kHelp:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case CommandLineRequest::kVersion:
      std::fputs(version_text(), stdout);
      return 0;
    case CommandLineRequest::kService: {
      const int status = platform_run_service(run_service);
      if (status >= 0) return status;
      std::fputs(service_switch_text(), stderr);
      return 1;
    }
    case CommandLineRequest::kMonitor:
      break;
  }
  return run_monitor(argc, argv, std::getenv(kMetricsFileVariable));
}
