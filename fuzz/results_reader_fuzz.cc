// Arbitrary bytes as results.dat: loaded from a real file, filtered and summed
// the way a sample does it, and checked against a reading of the same bytes
// in memory: lines, record pairing and the order of summation worked out here,
// by the record rules that every reader uses (trimming, header grammar, timed
// records, Mpts).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "monitor/measurement.h"
#include "platform/console_test_hooks.h"
#include "platform/lanes.h"
#include "reference/reference_measurement.h"
#include "results/record_rules.h"
#include "results/results_file.h"
#include "support/dynarray.h"

namespace {

struct Record {
  std::string header;
  std::string value;
};

// The file's lines after a UTF-8 byte order mark: NUL, LF or CR end a line,
// CR LF counts once, the last line needs no terminator, and a lone CR as the
// very last byte ends no line.
std::vector<std::string> lines_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t start = bytes.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
  while (start < size) {
    std::size_t end = start;
    while (end < size && !is_line_end(data[end])) ++end;
    std::string line(reinterpret_cast<const char*>(data) + start, end - start);
    if (end == size) {
      lines.push_back(line);
      break;
    }
    std::size_t next = end + 1;
    if (data[end] == '\r' && next < size && data[next] == '\n') ++next;
    if (line.empty() && data[end] == '\r' && end + 1 == size) break;
    lines.push_back(line);
    start = next;
  }
  return lines;
}

std::string trimmed(const std::string& line) {
  return line.substr(0, trimmed_length(line.data(), line.size()));
}

std::vector<Record> records_of(const std::uint8_t* data, std::size_t size) {
  std::vector<Record> records;
  const std::vector<std::string> lines = lines_of(data, size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = trimmed(lines[i]);
    if (!is_header_text(line.data(), line.size())) continue;
    if (i + 1 == lines.size()) break;
    records.push_back({line, trimmed(lines[i + 1])});
    ++i;
  }
  return records;
}

// The total as a sample forms it: timed records leave by swapping the last
// record into their place, walking from the end, and the rest are summed from
// the last to the first, each sum rounded to 64 bits and then to double.
double expected_total(const std::vector<Record>& records) {
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (std::size_t i = order.size(); i-- > 0;) {
    if (is_timing_record(records[order[i]].value)) {
      order[i] = order.back();
      order.pop_back();
    }
  }
  double total = 0.0;
  for (std::size_t i = order.size(); i-- > 0;) {
    const double mpts = value_line_mpts(records[order[i]].value.c_str());
    total = static_cast<double>(static_cast<long double>(total) + mpts);
  }
  return total;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader's texts are not what is fuzzed, and its row blanking acts on
  // an in-memory console rather than on whatever terminal runs the fuzzer.
  fuzz_check(std::freopen("/dev/null", "w", stdout) != nullptr, "silence standard output");
  platform_use_screen_model(80, 25, SMALL_RECT{0, 0, 79, 24});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = fuzz_scratch_file("results");
  std::FILE* out = std::fopen(path, "wb");
  fuzz_check(out != nullptr, "scratch file");
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  const std::vector<Record> model = records_of(data, size);

  // The literal path: load, compare record by record, drop, sum, release.
  DynArray records = load_results(path);
  fuzz_check(records.count == model.size(), "record count");
  const auto* slots = static_cast<const ResultRecord*>(records.data);
  for (std::size_t i = 0; i < model.size(); ++i) {
    fuzz_check(slots[i].header_line != nullptr && slots[i].value_line != nullptr, "record strings");
    fuzz_check(model[i].header == slots[i].header_line, "header line");
    fuzz_check(model[i].value == slots[i].value_line, "value line");
    fuzz_check(same_bits(slots[i].value_number, std::strtod(model[i].value.c_str(), nullptr)),
               "value number");
  }
  drop_timed_records(&records);
  slots = static_cast<const ResultRecord*>(records.data);
  double literal = 0.0;
  for (std::uint32_t i = records.count; i-- > 0;) {
    literal = static_cast<double>(static_cast<long double>(literal) + record_mpts(slots[i]));
  }
  release_results(records);
  const double expected = expected_total(model);
  fuzz_check(same_bits(literal, expected), "literal total");

  // What the monitor runs at every sample gives the same total, bit for bit.
  double uptime = 0.0;
  double measured = 0.0;
  take_measurement(path, &uptime, &measured);
  fuzz_check(same_bits(measured, expected), "take_measurement total");
  // With the vector forms that the processor takes, and with the 16-byte forms
  // that a processor without AVX2 takes.
  for (const bool refused : {false, true}) {
    platform_refuse_wide_vectors(refused);
    Measurement measurement{};
    fuzz_check(measure_results_file(path, &measurement), "measure_results_file succeeds");
    fuzz_check(same_bits(measurement.total, expected), "measure_results_file total");
    fuzz_check(measurement.records == model.size(), "measure_results_file record count");
    // Small blocks put line ends, "(", "#time=" and " by " across block edges.
    const std::size_t block_size = size == 0 ? 1 : 1 + data[size - 1] % 64;
    const ResultsFileReading reading = read_results_file(path, block_size);
    fuzz_check(reading.status == ResultsStatus::kOk, "read_results_file succeeds");
    fuzz_check(same_bits(reading.total, expected), "read_results_file total");
    fuzz_check(reading.records == model.size(), "read_results_file record count");
  }
  platform_refuse_wide_vectors(false);
  return 0;
}
