// What the metrics file costs a sample, against the sample itself: one
// metrics_file_after_sample (the text, the temporary file, the rename over
// the old file) beside one measure_results_file of a small results file.
// Processor time of the whole process, system time included, so that the
// file system's share of the rename counts.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIRAVUVAVU_BENCH=ON
//   cmake --build build/bench --target metrics_file_bench && build/bench/bench/metrics_file_bench
//
// The loader's texts go to /dev/null; the report goes where standard output
// went. The files are made in /tmp (TMPDIR=DIR makes them on another disk).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "monitor/benchmark_log.h"
#include "monitor/measurement.h"
#include "monitor/metrics_file.h"
#include "monitor/sampling.h"

namespace {

std::string scratch_path(const char* suffix) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
         "/riravuvavu-metrics-bench-" + std::to_string(getpid()) + suffix;
}

void BM_MetricsFileAfterSample(benchmark::State& state) {
  const std::string path = scratch_path(".prom");
  MetricsFile metrics = metrics_file_create(path.c_str(), 300.0f);
  const BenchmarkLog log = benchmark_log_create("unused.log");
  MonitorState monitor = monitor_start_state();
  monitor_take_sample(&monitor, 100.0, 50.0);
  monitor_take_sample(&monitor, 400.0, 52.5);
  const Measurement measurement{400.0, 52.5, 1000};
  for (auto _ : state) metrics_file_after_sample(&metrics, measurement, monitor, log);
  std::remove(path.c_str());
}
BENCHMARK(BM_MetricsFileAfterSample)->MeasureProcessCPUTime()->UseRealTime();

// The text alone, without the file.
void BM_MetricsFileText(benchmark::State& state) {
  MetricsFile metrics = metrics_file_create("unused.prom", 300.0f);
  MonitorState monitor = monitor_start_state();
  monitor_take_sample(&monitor, 100.0, 50.0);
  monitor_take_sample(&monitor, 400.0, 52.5);
  for (auto _ : state) benchmark::DoNotOptimize(metrics_file_text(metrics, monitor, 0));
}
BENCHMARK(BM_MetricsFileText);

// A sample of a results file of `records` records of 40 bytes or so.
void BM_MeasureResultsFile(benchmark::State& state) {
  const std::string path = scratch_path(".dat");
  {
    std::ofstream out(path, std::ios::binary);
    for (int job = 0; job < state.range(0); ++job) {
      out << "#job=" << job << ";n=1;\n"
          << job % 7 + 0.5 << " (" << job % 7 + 0.5 << " Mpts) job " << job << "\n";
    }
  }
  std::fflush(stdout);
  const int saved = dup(1);
  std::FILE* sink = std::freopen("/dev/null", "w", stdout);
  for (auto _ : state) {
    Measurement measurement{};
    benchmark::DoNotOptimize(measure_results_file(path.c_str(), &measurement));
  }
  std::fflush(sink);
  dup2(saved, 1);
  close(saved);
  std::remove(path.c_str());
}
BENCHMARK(BM_MeasureResultsFile)->Arg(1000)->Arg(100000)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
