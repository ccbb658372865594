/*
 * Gathers the log paths a folder argument stands for: each .log file directly in it, and the
 * benchcsv.log inside each of its subfolders, sorted by path string.
 */
#include "tools/plot/log_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

bool is_log_folder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::vector<std::string> logs_in_folder(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  // Errors go into error codes instead of exceptions, so a folder that cannot be opened gives an
  // empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::path& path = entry.path();
    std::error_code kind_error;
    if (entry.is_directory(kind_error)) {
      const std::filesystem::path log = path / "benchcsv.log";
      if (std::filesystem::is_regular_file(log, kind_error)) paths.push_back(log.string());
    } else if (path.extension() == ".log") {
      paths.push_back(path.string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}
