// The scan of the results file: the whole file read in large blocks on the
// calling thread, every record found by the fast forms of the record rules
// (fast_record_rules.h), and handed back, a batch at a time, as what the
// measurement needs of it (its Mpts code: its number, or that it is a timing
// record), with where the progress texts fall. Nothing is kept of the file but the block in hand,
// and the scan writes nothing: the caller decides what to show.
#ifndef RIRAVUVAVU_RESULTS_RESULTS_SCAN_H_
#define RIRAVUVAVU_RESULTS_RESULTS_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "results/fast_record_rules.h"
#include "results/results_file.h"

// A hundredth record: the count of records so far and the file position of
// the line after it.
struct ProgressMark {
  std::uint32_t count;
  std::int64_t position;
};

// The records found since the batch before, in file order, as their codes
// (written where the sink's room gave), with the numbers that their
// kElsewhereCode codes stand for, the count of timing records among them,
// and the progress marks among them.
struct ScanBatch {
  std::span<const MptsCode> codes;
  std::span<const double> others;
  std::uint32_t timed;
  std::span<const ProgressMark> progress;
};

// Who takes the batches: take returns false when it cannot keep them (out
// of memory), which ends the scan with kOutOfMemory. The codes of a batch
// are written straight where room says, before take sees them: at least one
// place, and as many as the sink can give at once; none when memory ran
// out, which ends the scan so too.
struct ScanSink {
  bool (*take)(void* context, const ScanBatch& batch);
  std::span<MptsCode> (*room)(void* context);
  void* context;
};

// Bytes read at a time. Smaller blocks serve tests of lines across blocks; a
// line longer than a block is read a block at a time, in pieces.
inline constexpr std::size_t kScanBlockSize = std::size_t{1} << 18;

// What a scan came to: its status, the system's error number for
// kReadError, and the count of records found.
struct ScanOutcome {
  ResultsStatus status;
  int system_error;
  std::uint32_t records;
};

// Where the scan takes its bytes and its memory: the results file through
// its stream (stream_scan_source), or a source of a test's own, which can
// fail where it likes.
struct ScanSource {
  // Reads up to `size` bytes into `buffer` and returns how many. Fewer than
  // `size` is the end of the file as it stands, or, with *system_error set
  // to a nonzero error number, a read error.
  std::size_t (*read)(void* context, char* buffer, std::size_t size, int* system_error);
  // As std::malloc, and released with std::free; null when it is refused.
  void* (*allocate)(void* context, std::size_t size);
  void* context;
  std::int64_t position;  // of the first byte read; negative: unknown, a read error
};

// An open results file (see open_results_file) from where it stands to its
// end as it stands when the scan gets there, read with fread; memory from
// std::malloc.
ScanSource stream_scan_source(std::FILE* stream);

// Scans the source to its end; the sink sees every record. On failure the
// sink may have seen part of the file.
ScanOutcome scan_results(const ScanSource& source, const ScanSink& sink,
                         std::size_t block_size = kScanBlockSize);

#endif  // RIRAVUVAVU_RESULTS_RESULTS_SCAN_H_
