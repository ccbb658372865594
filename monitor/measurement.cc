// The measurement that the sampling loop runs: the results file scanned in
// blocks (results/results_scan.h), each record's Mpts kept in four bytes
// (monitor/mpts_store.h), and the removal of the timing records replayed on
// them, so that the total is that of the record list (the reference,
// reference/reference_measurement.h) bit for bit, texts and all.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "monitor/loader_texts.h"
#include "monitor/measurement.h"
#include "monitor/mpts_store.h"
#include "monitor/reasons.h"
#include "platform/uptime_clock.h"
#include "results/results_scan.h"

namespace {

struct Reading {
  MptsStore store;
  LoaderTexts* texts;
};

bool take_batch(void* context, const ScanBatch& batch) {
  auto* reading = static_cast<Reading*>(context);
  const bool kept = reading->store.keep(batch.codes.size(), batch.others, batch.timed);
  // The texts of the records kept: a failed reading shows no more.
  if (kept) reading->texts->progress(batch.progress);
  return kept;
}

// The scan of an opened file, with the loader's texts after the opening one.
ResultsFileReading scan_reading(LoaderTexts* texts, std::int64_t size, const ScanSource& source,
                                std::size_t block_size) {
  ResultsFileReading result{ResultsStatus::kOk, 0.0, 0, 0, false};
  texts->set_size(size);
  Reading reading{MptsStore{}, texts};
  const auto room = [](void* context) { return static_cast<Reading*>(context)->store.room(); };
  const ScanOutcome outcome =
      scan_results(source, ScanSink{take_batch, room, &reading}, block_size);
  if (outcome.status == ResultsStatus::kReadError) {
    // A file that cannot be read is one that cannot be opened.
    texts->file_empty();
    result.system_error = outcome.system_error;
    return result;
  }
  if (outcome.status != ResultsStatus::kOk) {
    texts->abandon();
    result.status = outcome.status;
    return result;
  }
  texts->finish(outcome.records);
  result.total = reading.store.total();
  result.records = outcome.records;
  return result;
}

}  // namespace

ResultsFileReading read_results(const char* results_path, std::int64_t size,
                                const ScanSource& source, std::size_t block_size) {
  LoaderTexts texts(results_path);
  return scan_reading(&texts, size, source, block_size);
}

ResultsFileReading read_results_file(const char* results_path, std::size_t block_size) {
  LoaderTexts texts(results_path);
  const OpenedResults opened = open_results_file(results_path);
  if (opened.stream == nullptr) {
    texts.file_empty();
    return ResultsFileReading{ResultsStatus::kOk, 0.0, 0, opened.system_error, opened.utf16};
  }
  ResultsFileReading result =
      scan_reading(&texts, opened.size, stream_scan_source(opened.stream), block_size);
  std::fclose(opened.stream);
  result.utf16 = opened.utf16;
  return result;
}

bool measure_results_file(const char* results_path, Measurement* measurement) {
  *measurement = Measurement{uptime_seconds(), 0.0, 0, 0, false, false};
  const ResultsFileReading reading = read_results_file(results_path, kScanBlockSize);
  measurement->status = reading.status;
  if (reading.status != ResultsStatus::kOk) {
    report_reason("riravuvavu: %s: %s, sample skipped\n", results_path,
                  results_status_text(reading.status));
    return false;
  }
  measurement->total = reading.total;
  measurement->records = reading.records;
  // A missing file is no failure: its total is 0.
  measurement->missing = reading.system_error == ENOENT;
  measurement->read_error = measurement->missing ? 0 : reading.system_error;
  measurement->utf16 = reading.utf16;
  return true;
}
