#include "reference/reference_measurement.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "monitor/loader_texts.h"
#include "monitor/mpts_sum.h"
#include "monitor/uptime_clock.h"
#include "platform/files.h"
#include "results/record_rules.h"

namespace {

// Sums the Mpts of the records from the last to the first.
double sum_mpts(const DynArray& records) {
  const auto* slots = static_cast<const ResultRecord*>(records.data);
  double total = 0.0;
  for (std::uint32_t index = records.count; index-- > 0;) {
    total = add_rounded(total, record_mpts(slots[index]));
  }
  return total;
}

void free_records(DynArray* records) {
  auto* slots = static_cast<ResultRecord*>(records->data);
  for (std::uint32_t index = 0; index < records->count; ++index) free_result_record(slots[index]);
  dynarray_release(*records);
  *records = DynArray{};
}

}  // namespace

void take_measurement(const char* results_path, double* uptime, double* total) {
  *total = 0.0;
  *uptime = uptime_seconds();
  DynArray records = load_results(results_path);
  drop_timed_records(&records);
  *total = sum_mpts(records);
  release_results(records);
}

ResultsStatus load_results_checked(const char* path, DynArray* records) {
  *records = dynarray_create(sizeof(ResultRecord));
  LoaderTexts texts(path);
  const OpenedResults opened = open_results_file(path);
  if (opened.stream == nullptr) {
    texts.cannot_read();
    return ResultsStatus::kOk;
  }
  texts.set_size(opened.size);

  ResultsStatus status = ResultsStatus::kOk;
  for (;;) {
    ResultRecord record{};
    status = read_result_record_checked(opened.stream, &record);
    if (status != ResultsStatus::kOk || record.header_line == nullptr) break;
    // The count is shown with %d.
    if (records->count >= static_cast<std::uint32_t>(INT_MAX)) {
      free_result_record(record);
      status = ResultsStatus::kTooManyRecords;
      break;
    }
    const std::uint32_t count_before = records->count;
    dynarray_append(records, &record);
    if (records->count == count_before) {
      free_result_record(record);
      status = ResultsStatus::kOutOfMemory;
      break;
    }
    if (records->count % kProgressEvery == 0) {
      const ProgressMark mark{records->count, platform_tell(opened.stream)};
      texts.progress(std::span(&mark, 1));
    }
  }
  std::fclose(opened.stream);
  if (status == ResultsStatus::kReadError) {
    // A file that cannot be read is one that cannot be opened.
    free_records(records);
    *records = dynarray_create(sizeof(ResultRecord));
    texts.cannot_read();
    return ResultsStatus::kOk;
  }
  if (status != ResultsStatus::kOk) {
    free_records(records);
    texts.abandon();
    return status;
  }
  texts.finish(records->count);
  return ResultsStatus::kOk;
}

DynArray load_results(const char* path) {
  DynArray records{};
  if (load_results_checked(path, &records) != ResultsStatus::kOk) {
    records = dynarray_create(sizeof(ResultRecord));
  }
  return records;
}

void drop_timed_records(DynArray* records) {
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
