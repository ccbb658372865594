// Names for logs in a chart or on a screen, where every machine calls its
// log benchcsv.log.
#ifndef RIRAVUVAVU_TOOLS_PLOT_LOG_NAMES_H_
#define RIRAVUVAVU_TOOLS_PLOT_LOG_NAMES_H_

#include <string>
#include <vector>

// Names each log by its file name, with as many of its folders as it takes to
// tell it from the others; "." is left out. A benchcsv.log, the monitor's
// own log, is named by its folder (by the current folder's name where the
// path has none): on a shared disk that folder names the machine.
std::vector<std::string> log_names(const std::vector<std::string>& paths);

#endif  // RIRAVUVAVU_TOOLS_PLOT_LOG_NAMES_H_
