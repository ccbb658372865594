// The scan's failure paths, one table: a source that fails reading at some
// block, a file that ends inside a block or between a CR and its LF, and
// memory refused at each of the scan's allocations. Each byte fault is read
// by the monitor's measurement and, through a stream made with fopencookie
// on the same faulty file, by the record list; the texts, the total and the
// record count must agree, and the case's outcome is the one expected.

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/measurement.h"
#include "reference/reference_measurement.h"
#include "scratch_folder.h"
#include "standard_output_capture.h"

namespace {

constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// The file behind both readers: its bytes end at end_at as it stands, and
// a read that reaches fail_at fails. The allocation numbered refuse (from 0)
// is refused.
struct FaultyFile {
  std::string bytes;
  std::size_t end_at = kNever;
  std::size_t fail_at = kNever;
  int refuse = -1;
  int allocations = 0;

  std::size_t end() const { return std::min(bytes.size(), end_at); }
};

// One reader's place in the file.
struct Reader {
  FaultyFile* file;
  std::size_t position = 0;
};

// Up to `size` bytes from the reader's position; *failed when the read
// reaches the place that cannot be read.
std::size_t read_faulty(Reader* reader, char* buffer, std::size_t size, bool* failed) {
  const FaultyFile& file = *reader->file;
  const std::size_t wanted_end = reader->position + size;
  const std::size_t limit = std::min({file.end(), file.fail_at, wanted_end});
  const std::size_t count = limit > reader->position ? limit - reader->position : 0;
  std::memcpy(buffer, file.bytes.data() + reader->position, count);
  reader->position += count;
  *failed = file.fail_at < file.end() && wanted_end > file.fail_at;
  return count;
}

ScanSource scan_source(Reader* reader) {
  const auto read = [](void* context, char* buffer, std::size_t size, int* system_error) {
    bool failed = false;
    const std::size_t got = read_faulty(static_cast<Reader*>(context), buffer, size, &failed);
    if (failed) *system_error = EIO;
    return got;
  };
  const auto allocate = [](void* context, std::size_t size) -> void* {
    FaultyFile& file = *static_cast<Reader*>(context)->file;
    if (file.allocations++ == file.refuse) return nullptr;
    return std::malloc(size);
  };
  return ScanSource{read, allocate, reader, 0};
}

// The same file as an unbuffered stream, for the record list.
std::FILE* open_stream(Reader* reader) {
  const auto read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    bool failed = false;
    const std::size_t got = read_faulty(static_cast<Reader*>(cookie), buffer, size, &failed);
    if (got == 0 && failed) return -1;
    return static_cast<ssize_t>(got);
  };
  const auto seek = [](void* cookie, off64_t* offset, int whence) {
    auto* reader = static_cast<Reader*>(cookie);
    const off64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<off64_t>(reader->position)
                                              : static_cast<off64_t>(reader->file->end());
    if (base + *offset < 0) return -1;
    reader->position = static_cast<std::size_t>(base + *offset);
    *offset = static_cast<off64_t>(reader->position);
    return 0;
  };
  std::FILE* stream = fopencookie(reader, "rb", {read, nullptr, seek, nullptr});
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

// What `action` writes to standard output.
template <typename Action>
std::string output_of(Action action) {
  const ScratchFolder folder;
  return standard_output_of(folder / "out", action);
}

struct Outcome {
  std::string texts;
  double total = 0.0;
  std::uint32_t records = 0;
  bool skipped = false;  // the sample is skipped: the reading is not whole
  int system_error = 0;
};

Outcome scanned(FaultyFile file, std::size_t block_size) {
  Reader reader{&file};
  ResultsFileReading reading{};
  Outcome outcome;
  outcome.texts = output_of([&] {
    reading = read_results("results.dat", static_cast<std::int64_t>(file.end()),
                           scan_source(&reader), block_size);
  });
  outcome.total = reading.total;
  outcome.records = reading.records;
  outcome.skipped = reading.status != ResultsStatus::kOk;
  outcome.system_error = reading.system_error;
  return outcome;
}

Outcome listed(FaultyFile file) {
  Reader reader{&file};
  std::FILE* stream = open_stream(&reader);
  DynArray records{};
  ResultsStatus status = ResultsStatus::kOk;
  Outcome outcome;
  outcome.texts = output_of([&] {
    status =
        load_results_from("results.dat", stream, static_cast<std::int64_t>(file.end()), &records);
  });
  std::fclose(stream);
  outcome.records = records.count;
  drop_timed_records(&records);
  outcome.total = sum_mpts(records);
  release_results(records);
  outcome.skipped = status != ResultsStatus::kOk;
  return outcome;
}

// 250 records of 19 bytes, lines ending in CR LF, every seventh a timing
// record; the value line's CR is byte 17 of a record.
constexpr std::size_t kRecordBytes = 19;
std::string records_file() {
  std::string bytes;
  for (int i = 0; i < 250; ++i)
    bytes += i % 7 == 3 ? "n=1;\r\n#time= by x\r\n" : "n=1;\r\n(1.5) xyzab\r\n";
  return bytes;
}

TEST(ScanFaultsTest, EachFaultEndsAsTheRecordListEndsIt) {
  const std::string records = records_file();
  // A record list of one value line longer than the small blocks.
  const std::string long_line = "n=1;\n(2.25" + std::string(40, '0') + ")" + std::string(30, 'x');
  struct Case {
    const char* name;
    FaultyFile file;
    const char* final_text;  // the end of standard output
    bool skipped;
    int system_error;
  };
  const std::vector<Case> cases = {
      {"whole", {records}, "OK (250 results)\n", false, 0},
      {"read error in the first block", {records, kNever, 10}, "File empty", false, EIO},
      {"read error at a later block", {records, kNever, 2560}, "File empty", false, EIO},
      {"read error at the last byte",
       {records, kNever, records.size() - 1},
       "File empty",
       false,
       EIO},
      {"short read: the file ends inside a block",
       {records, 150 * kRecordBytes + 9},
       "OK (151 results)\n",
       false,
       0},
      {"the file ends between a CR and its LF",
       {records, 120 * kRecordBytes + 18},
       "OK (121 results)\n",
       false,
       0},
      {"the file ends between a header's CR and its LF",
       {records, 120 * kRecordBytes + 5},
       "OK (120 results)\n",
       false,
       0},
  };
  for (const Case& c : cases) {
    const Outcome expected = listed(c.file);
    ASSERT_TRUE(expected.texts.ends_with(c.final_text)) << c.name << ": " << expected.texts;
    for (const std::size_t block_size :
         {std::size_t{2}, std::size_t{7}, std::size_t{64}, std::size_t{4096}, kScanBlockSize}) {
      const Outcome outcome = scanned(c.file, block_size);
      const auto where = testing::Message() << c.name << ", blocks of " << block_size;
      EXPECT_EQ(outcome.texts, expected.texts) << where;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(outcome.total),
                std::bit_cast<std::uint64_t>(expected.total))
          << where;
      EXPECT_EQ(outcome.skipped, c.skipped) << where;
      EXPECT_EQ(outcome.skipped, expected.skipped) << where;
      EXPECT_EQ(outcome.system_error, c.system_error) << where;
      if (c.system_error == 0) {
        EXPECT_EQ(outcome.records, expected.records) << where;
      }
    }
  }
  // Memory refused: the scanner (0), its buffer (1), its index (2); a line
  // longer than the block needs no more. The reading is given up and the
  // sample skipped, with no final text.
  for (int refuse = 0; refuse <= 2; ++refuse) {
    FaultyFile file{long_line + "\n" + records};
    file.refuse = refuse;
    const Outcome outcome = scanned(file, 7);
    EXPECT_TRUE(outcome.skipped) << "allocation " << refuse << " refused";
    EXPECT_EQ(outcome.texts, "Loading 'results.dat'...") << "allocation " << refuse;
    EXPECT_EQ(outcome.total, 0.0);
  }
  FaultyFile file{long_line + "\n" + records};
  file.refuse = 3;
  EXPECT_FALSE(scanned(file, 7).skipped) << "three allocations are all a reading needs";
}

}  // namespace
