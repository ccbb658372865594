// The throughput chart: the estimate (kpts/sec) with the recent rate beside
// it, and the Mpts in the results file, one series per run of the monitor in
// each log, as one SVG document that needs nothing else to show (no scripts,
// fonts or linked files).
#ifndef RIRAVUVAVU_TOOLS_PLOT_SVG_CHART_H_
#define RIRAVUVAVU_TOOLS_PLOT_SVG_CHART_H_

#include <span>
#include <string>

#include "tools/plot/parsed_log.h"

struct ChartedLog {
  std::string name;  // names the log's series in the legend
  ParsedLog log;
};

// The time axis. Several runs, of one log or of several, start together at
// their baselines unless the uptime is asked for; one run keeps its uptime.
enum class ChartTime { kSinceBaseline, kUptime };

// Returns the SVG document.
// REQUIRES: at least one run of one log has a row.
std::string render_throughput_svg(std::span<const ChartedLog> logs, ChartTime time);

#endif  // RIRAVUVAVU_TOOLS_PLOT_SVG_CHART_H_
