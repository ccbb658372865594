/*
 * Loads a results file as a DynArray of ResultRecord, drops the timing records, sums the Mpts of
 * the rest and frees the list, and take_measurement runs those steps in that order. load_opened is
 * the shared reading loop: it appends records one by one, reports progress and the outcome through
 * LoaderTexts, and frees all it holds on a failure. Each record owns its header and value lines,
 * which free_result_record releases with std::free.
 */
#include "reference/reference_measurement.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "monitor/loader_texts.h"
#include "monitor/mpts_sum.h"
#include "platform/files.h"
#include "platform/uptime_clock.h"
#include "results/record_rules.h"

double sum_mpts(const DynArray& records) {
  const auto* slots = static_cast<const ResultRecord*>(records.data);
  double total = 0.0;
  // Sums from the last record to the first, which fixes the rounding order: with three records it
  // adds slots[2], then [1], then [0]. An empty array adds nothing and gives 0.0.
  for (std::uint32_t index = records.count; index-- > 0;) {
    total = add_rounded(total, record_mpts(slots[index]));
  }
  return total;
}

namespace {

void free_records(DynArray* records) {
  auto* slots = static_cast<ResultRecord*>(records->data);
  for (std::uint32_t index = 0; index < records->count; ++index) free_result_record(slots[index]);
  // After the release, *records is reset to an empty DynArray, so releasing it again is harmless.
  dynarray_release(*records);
  *records = DynArray{};
}

}  // namespace

// The clock is read before the file, so the uptime belongs to the start of the sample.
void take_measurement(const char* results_path, double* uptime, double* total) {
  *total = 0.0;
  *uptime = uptime_seconds();
  DynArray records = load_results(results_path);
  drop_timed_records(&records);
  *total = sum_mpts(records);
  release_results(records);
}

namespace {

// The records of an opened file, with the loader's texts after the opening one.
ResultsStatus load_opened(LoaderTexts* texts, std::FILE* stream, std::int64_t size,
                          DynArray* records) {
  texts->set_size(size);
  ResultsStatus status = ResultsStatus::kOk;
  for (;;) {
    ResultRecord record{};
    status = read_result_record_checked(stream, &record);
    // Any status other than kOk ends the loop, and so does a read that yields no header line.
    if (status != ResultsStatus::kOk || record.header_line == nullptr) break;
    // The count is shown with %d.
    if (records->count >= static_cast<std::uint32_t>(INT_MAX)) {
      free_result_record(record);
      status = ResultsStatus::kTooManyRecords;
      break;
    }
    const std::uint32_t count_before = records->count;
    dynarray_append(records, &record);
    // A failed append leaves the count unchanged and the record was not taken, so its lines are
    // freed here.
    if (records->count == count_before) {
      free_result_record(record);
      status = ResultsStatus::kOutOfMemory;
      break;
    }
    // The stream position lets the texts show a percentage of the size set above.
    if (records->count % kProgressEvery == 0) {
      const ProgressMark mark{records->count, platform_tell(stream)};
      texts->progress(std::span(&mark, 1));
    }
  }
  if (status == ResultsStatus::kReadError) {
    // A file that cannot be read is one that cannot be opened.
    free_records(records);
    *records = dynarray_create(sizeof(ResultRecord));
    texts->file_empty();
    return ResultsStatus::kOk;
  }
  // Any other failure frees what was read and abandons the texts, so the final text is never
  // written.
  if (status != ResultsStatus::kOk) {
    free_records(records);
    texts->abandon();
    return status;
  }
  texts->finish(records->count);
  return ResultsStatus::kOk;
}

}  // namespace

ResultsStatus load_results_checked(const char* path, DynArray* records) {
  *records = dynarray_create(sizeof(ResultRecord));
  LoaderTexts texts(path);
  const OpenedResults opened = open_results_file(path);
  // A file that cannot be opened gives an empty array and kOk, like an empty file.
  if (opened.stream == nullptr) {
    texts.file_empty();
    return ResultsStatus::kOk;
  }
  const ResultsStatus status = load_opened(&texts, opened.stream, opened.size, records);
  std::fclose(opened.stream);
  return status;
}

ResultsStatus load_results_from(const char* path, std::FILE* stream, std::int64_t size,
                                DynArray* records) {
  *records = dynarray_create(sizeof(ResultRecord));
  LoaderTexts texts(path);
  return load_opened(&texts, stream, size, records);
}

DynArray load_results(const char* path) {
  DynArray records{};
  if (load_results_checked(path, &records) != ResultsStatus::kOk) {
    // A failure leaves an array without storage, so a fresh empty one is made and the caller
    // always gets a usable array.
    records = dynarray_create(sizeof(ResultRecord));
  }
  return records;
}

void drop_timed_records(DynArray* records) {
  // Walking down means the record swapped in from the end has already been checked, so none is
  // skipped.
  for (std::uint32_t index = records->count; index-- > 0;) {
    // A removal may move the storage: address it afresh for every index.
    const ResultRecord record = static_cast<const ResultRecord*>(records->data)[index];
    if (is_timing_record(record.value_line)) {
      free_result_record(record);
      dynarray_remove_swap(records, index);
    }
  }
}

double record_mpts(ResultRecord record) {
  return value_line_mpts(record.value_line);
}

void free_result_record(ResultRecord record) {
  std::free(record.header_line);
  std::free(record.value_line);
}

void release_results(DynArray records) {
  const auto* slots = static_cast<const ResultRecord*>(records.data);
  for (std::uint32_t index = records.count; index-- > 0;) free_result_record(slots[index]);
  dynarray_release(records);
}
