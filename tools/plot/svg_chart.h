// The throughput chart: the estimate (kpts/sec) and the Mpts in the results
// file against uptime, one series per run of the monitor in each log, as one
// SVG document that needs nothing else to show (no scripts, fonts or linked
// files).
#ifndef RIRAVUVAVU_TOOLS_PLOT_SVG_CHART_H_
#define RIRAVUVAVU_TOOLS_PLOT_SVG_CHART_H_

#include <span>
#include <string>

#include "tools/plot/parsed_log.h"

struct ChartedLog {
  std::string name;  // names the log's series in the legend
  ParsedLog log;
};

// Returns the SVG document.
// REQUIRES: at least one run of one log has a row.
std::string render_throughput_svg(std::span<const ChartedLog> logs);

#endif  // RIRAVUVAVU_TOOLS_PLOT_SVG_CHART_H_
