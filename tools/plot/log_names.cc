#include "tools/plot/log_names.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// The folders and the file name of a path, "." left out.
std::vector<std::string_view> path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find_first_of("/\\");
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return parts;
}

// The last `count` parts of a path, joined by "/".
std::string last_parts(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string name;
  for (std::size_t i = parts.size() - std::min(count, parts.size()); i < parts.size(); ++i) {
    if (!name.empty()) name += '/';
    name += parts[i];
  }
  return name;
}

// Every machine writes its log as benchcsv.log in the benchmark's folder, so
// the folder names the machine.
constexpr std::string_view kMonitorLogName = "benchcsv.log";

// The parts that name the log: a benchcsv.log is named by its folders, and
// one given without a folder by the current folder's name. `whole` holds the
// path made absolute where that is needed.
std::vector<std::string_view> naming_parts(const std::string& path, std::string* whole) {
  std::vector<std::string_view> parts = path_parts(path);
  if (parts.empty() || parts.back() != kMonitorLogName) return parts;
  if (parts.size() == 1) {
    std::error_code error;
    *whole = std::filesystem::absolute(path, error).string();
    if (error) return parts;
    parts = path_parts(*whole);
  }
  if (parts.size() > 1) parts.pop_back();
  return parts;
}

}  // namespace

std::vector<std::string> log_names(const std::vector<std::string>& paths) {
  std::vector<std::string> wholes(paths.size());
  std::vector<std::vector<std::string_view>> parts;
  for (std::size_t i = 0; i < paths.size(); ++i)
    parts.push_back(naming_parts(paths[i], &wholes[i]));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::size_t count = 1;
    for (; count < parts[i].size(); ++count) {
      bool alone = true;
      for (std::size_t j = 0; j < paths.size(); ++j) {
        alone = alone && (j == i || last_parts(parts[j], count) != last_parts(parts[i], count));
      }
      if (alone) break;
    }
    names.push_back(parts[i].empty() ? paths[i] : last_parts(parts[i], count));
  }
  return names;
}
