// The logs of a folder, as a shared folder holds them for several machines.
#ifndef RIRAVUVAVU_TOOLS_PLOT_LOG_FOLDER_H_
#define RIRAVUVAVU_TOOLS_PLOT_LOG_FOLDER_H_

#include <string>
#include <vector>

// Whether the path names a folder (following a link).
bool is_log_folder(const std::string& path);

// The folder's *.log files and the benchcsv.log of each folder in it, by
// name; none where the folder cannot be read.
std::vector<std::string> logs_in_folder(const std::string& folder);

#endif  // RIRAVUVAVU_TOOLS_PLOT_LOG_FOLDER_H_
