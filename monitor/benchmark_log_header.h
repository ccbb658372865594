// The header row that the monitor writes to the benchmark log at every start.
// A header of its own, so that the readers of the log (the chart and the view)
// share the one definition; they link the monitor's library for its headers
// and use nothing else of it.
#ifndef RIRAVUVAVU_MONITOR_BENCHMARK_LOG_HEADER_H_
#define RIRAVUVAVU_MONITOR_BENCHMARK_LOG_HEADER_H_

inline constexpr char kBenchmarkLogHeader[] = "Uptime (secs),Mpts in file,Estimate kpts/sec\n";

#endif  // RIRAVUVAVU_MONITOR_BENCHMARK_LOG_HEADER_H_
