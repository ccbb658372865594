// The line reader and the record reader of the results file, read through a
// C library stream the way the monitor has always read it: each line counted
// byte by byte, then read again as one block.
#include "reference/record_list.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "results/record_rules.h"

namespace {

// A block read that delivers less than was counted is tried this many times
// in all; the file was cut short after the count if it still falls short.
constexpr int kBlockReadAttempts = 3;

bool is_terminator(int byte) {
  return byte != EOF && is_line_end(static_cast<unsigned char>(byte));
}

// Reads the `length` counted bytes of the line at `start` into `buffer`. A
// read that falls short is repeated from the seek on, a few times: a file
// that only grows shows the same bytes again, one that shrank does not, and
// what it still holds of the line is then the rest of the file. Stores the
// bytes delivered in *delivered.
ResultsStatus read_counted_bytes(std::FILE* stream, std::int64_t start, char* buffer,
                                 std::size_t length, std::size_t* delivered) {
  std::size_t got = 0;
  for (int attempt = 0; attempt < kBlockReadAttempts && got < length; ++attempt) {
    if (platform_seek(stream, start, SEEK_SET) != 0) return ResultsStatus::kReadError;
    got = std::fread(buffer, 1, length, stream);
  }
  if (got < length && std::ferror(stream)) return ResultsStatus::kReadError;
  *delivered = got;
  return ResultsStatus::kOk;
}

}  // namespace

ResultsStatus read_line_checked(std::FILE* stream, char** line) {
  *line = nullptr;
  const std::int64_t start = platform_tell(stream);
  if (start < 0) return ResultsStatus::kReadError;

  std::uint64_t counted = 0;
  int byte = 0;
  while ((byte = std::fgetc(stream)) != EOF && !is_terminator(byte)) ++counted;
  if (byte == EOF && std::ferror(stream)) return ResultsStatus::kReadError;
  // counted + 1 bytes must be a size.
  if (counted >= SIZE_MAX) return ResultsStatus::kOutOfMemory;
  std::size_t length = static_cast<std::size_t>(counted);

  char* buffer = static_cast<char*>(std::malloc(length + 1));
  if (buffer == nullptr) return ResultsStatus::kOutOfMemory;
  ResultsStatus status = ResultsStatus::kOk;
  if (length > 0) {
    status = read_counted_bytes(stream, start, buffer, length, &length);
  } else if (platform_seek(stream, start, SEEK_SET) != 0) {
    status = ResultsStatus::kReadError;
  }
  if (status != ResultsStatus::kOk) {
    std::free(buffer);
    return status;
  }
  buffer[length] = '\0';

  // The terminator: CR LF is one line end, a CR before anything else ends the
  // line alone and the byte after it begins the next line.
  if (std::fgetc(stream) == '\r') {
    const int next = std::fgetc(stream);
    if (next != '\n' && next != EOF) platform_seek(stream, -1, SEEK_CUR);
  }
  if (std::ferror(stream)) {
    std::free(buffer);
    return ResultsStatus::kReadError;
  }
  // The seeks above cleared the end-of-file indicator, so it tells only
  // whether the terminator reads met the end: an empty line there is none.
  if (length == 0 && std::feof(stream)) {
    std::free(buffer);
    return ResultsStatus::kOk;
  }
  *line = buffer;
  return ResultsStatus::kOk;
}

char* read_line(std::FILE* stream) {
  char* line = nullptr;
  read_line_checked(stream, &line);
  return line;
}

char* trim_trailing(char* text) {
  std::size_t length = std::strlen(text);
  for (const std::size_t kept = trimmed_length(text, length); length > kept;) text[--length] = '\0';
  return text;
}

std::size_t duplicate_string(char** copy, const char* source) {
  const std::size_t length = std::strlen(source);
  *copy = static_cast<char*>(std::malloc(length + 1));
  if (*copy != nullptr) std::memcpy(*copy, source, length + 1);
  return length;
}

bool is_header_line(const char* line) {
  return is_header_text(line, std::strlen(line));
}

ResultsStatus read_result_record_checked(std::FILE* stream, ResultRecord* record) {
  *record = ResultRecord{};
  if (stream == nullptr) return ResultsStatus::kOk;
  char* pending_header = nullptr;  // set: a header is held
  for (;;) {
    char* line = nullptr;
    const ResultsStatus status = read_line_checked(stream, &line);
    if (status != ResultsStatus::kOk || line == nullptr) {
      std::free(pending_header);
      return status;
    }
    trim_trailing(line);
    if (pending_header != nullptr) {
      *record = ResultRecord{pending_header, line, std::strtod(line, nullptr)};
      return ResultsStatus::kOk;
    }
    if (is_header_line(line)) {
      duplicate_string(&pending_header, line);
      if (pending_header == nullptr) {
        std::free(line);
        return ResultsStatus::kOutOfMemory;
      }
    }
    std::free(line);
  }
}

ResultRecord read_result_record(std::FILE* stream) {
  ResultRecord record{};
  read_result_record_checked(stream, &record);
  return record;
}
