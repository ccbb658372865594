// read_floor RESULTS [ROUNDS]: what reading RESULTS costs at the least, by the
// monitor's own path, against `wc -l`, in processor time (user + system):
//
//   read    the file read in the scan's blocks, and nothing else done;
//   lines   read, every block's line ends indexed as the scan indexes them,
//           and the walk stepped from each line to the next by that index;
//   sample  the monitor's measurement of the file (measure_results_file),
//           its texts sent to /dev/null.
//
// No way of measuring the file that looks at each line costs less than
// `lines`: its ratio against `wc -l` is the floor under the sample's. Each
// round times `wc -l` and the three in turn, each in a process of its own
// (its rusage from wait4); the medians over ROUNDS (7) are printed with the
// highest load average seen. Page-cache the file first.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "monitor/measurement.h"
#include "platform/lanes.h"
#include "platform/start.h"
#include "results/line_index.h"
#include "results/results_scan.h"

namespace {

// Indexes the block's `words` words as the scan does and steps from line to
// line by the index, as the scan's walk does; gives the count of lines begun.
std::size_t walk_lines(const char* block, std::size_t words, std::uint64_t* line_ends, bool wide) {
  if (wide) {
    index_line_ends_wide(block, words, line_ends);
  } else {
    index_line_ends(block, words, line_ends);
  }
  line_ends[words] = line_ends[words + 1] = 0;
  const std::size_t end = words * kIndexWordBytes;
  std::size_t lines = 0;
  for (std::size_t begin = 0; begin < end;) {
    const std::uint64_t ends = line_ends_from(line_ends, begin);
    // A line of 57 bytes or more goes on past the marks read: the next ones.
    begin = ends == 0 ? (begin / 8 + 1) * 8 : begin + std::countr_zero(ends) + 1;
    lines += ends != 0;
  }
  return lines;
}

// Reads the file in the scan's blocks; with `walk`, indexes and walks each.
int read_blocks(const char* path, bool walk) {
  std::FILE* const file = std::fopen(path, "rb");
  if (file == nullptr) return 1;
  // The padding: the walk reads a word past the last.
  std::vector<char> block(kScanBlockSize + kIndexWordBytes, 0);
  std::vector<std::uint64_t> line_ends(kScanBlockSize / kIndexWordBytes + 2);
  const bool wide = platform_has_wide_vectors();
  std::size_t got, lines = 0;
  while ((got = std::fread(block.data(), 1, kScanBlockSize, file)) > 0) {
    if (!walk) continue;
    const std::size_t words = (got + kIndexWordBytes - 1) / kIndexWordBytes;
    // The bytes behind the last read are no line ends.
    std::memset(block.data() + got, 'x', kIndexWordBytes);
    lines += walk_lines(block.data(), words, line_ends.data(), wide);
  }
  std::fclose(file);
  // The count kept alive, so that the walk is not dropped as unused.
  return lines == SIZE_MAX ? 1 : 0;
}

int measure_once(const char* path) {
  platform_start_process();
  Measurement measurement{};
  std::freopen("/dev/null", "w", stdout);
  return measure_results_file(path, &measurement) ? 0 : 1;
}

struct Way {
  const char* name;
  int (*run)(const char* path);  // in the child; null for wc -l
};

constexpr Way kWays[] = {
    {"wc -l", nullptr},
    {"read", [](const char* path) { return read_blocks(path, false); }},
    {"lines", [](const char* path) { return read_blocks(path, true); }},
    {"sample", measure_once},
};

// The processor time of one way in a process of its own, or -1.
double processor_seconds(const Way& way, const char* path) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (way.run != nullptr) _exit(way.run(path));
    std::freopen("/dev/null", "w", stdout);
    execlp("wc", "wc", "-l", path, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: read_floor RESULTS [ROUNDS]\n");
    return 2;
  }
  const char* const path = argv[1];
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 7;
  if (rounds < 1) {
    std::fprintf(stderr, "read_floor: ROUNDS must be a whole number from 1 up\n");
    return 2;
  }
  constexpr std::size_t kWayCount = sizeof kWays / sizeof kWays[0];
  std::vector<double> times[kWayCount];
  double load = 0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t way = 0; way < kWayCount; ++way) {
      const double seconds = processor_seconds(kWays[way], path);
      if (seconds < 0) {
        std::fprintf(stderr, "read_floor: %s failed on %s\n", kWays[way].name, path);
        return 1;
      }
      times[way].push_back(seconds);
      double loads[1];
      if (getloadavg(loads, 1) == 1) load = std::max(load, loads[0]);
    }
  }
  const double wc = median(times[0]);
  std::printf("%-8s %8s %7s\n", "way", "cpu s", "cpu/wc");
  for (std::size_t way = 0; way < kWayCount; ++way) {
    const double cpu = median(times[way]);
    std::printf("%-8s %8.3f %7.2f\n", kWays[way].name, cpu, cpu / wc);
  }
  std::printf("medians of %d rounds, highest load %.2f\n", rounds, load);
  return 0;
}
