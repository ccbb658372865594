// The streaming scan: the reading rules of the line and record readers
// applied to large blocks of the file instead of one byte at a time.
//
// Each block is indexed 64 bytes at a time with vector comparisons: where its
// lines end. Lines are then taken from the index, and a value line's "(" and
// "#" found in its own bytes.
// A line that does not end inside the buffer is moved to its front and the
// rest of the buffer filled; a line longer than the whole buffer is read a
// buffer at a time, so that the memory stays that of one block.
#include "results/results_scan.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/files.h"
#include "platform/lanes.h"
#include "results/line_index.h"
#include "results/value_line_pieces.h"

namespace {

constexpr std::size_t kWordBytes = kIndexWordBytes;
static_assert(kWordBytes == 64 && kWordBytes % sizeof(WideByteVector) == 0,
              "an index word is a 64-bit mask made of whole vectors");
// What the reading may touch behind the last byte of the buffer: the rest of
// the last index word, the 64 bytes looked at for a line's marks or a
// header's from a line that starts at the end, a number's from a "(" that is
// the last byte.
constexpr std::size_t kPadding = kWordBytes;
static_assert(kPadding >= kWordBytes - 1 && kPadding >= kHeaderReadAhead &&
                  kPadding >= kNumberReadAhead && kPadding >= kTimingReadAhead,
              "the buffer's padding covers every read behind its end");
// Room to look at the byte after a CR, with a byte of the line before it.
constexpr std::size_t kMinBlockSize = 2;

// The index of a buffer of `capacity` bytes: a word for every 64 bytes begun,
// and two more, zero, that a window may look at behind the last.
constexpr std::size_t index_words_for(std::size_t capacity) {
  return capacity / kWordBytes + 3;
}
static_assert(index_words_for(kMinBlockSize) >= (kMinBlockSize + kWordBytes - 1) / kWordBytes + 2 &&
                  index_words_for(kScanBlockSize) >=
                      (kScanBlockSize + kWordBytes - 1) / kWordBytes + 2 &&
                  index_words_for(kScanBlockSize + 1) >=
                      (kScanBlockSize + kWordBytes) / kWordBytes + 2,
              "the index has room for the words of a full buffer and the two behind");

constexpr std::size_t kBatchRecords = 4096;
constexpr std::size_t kBatchMarks = kBatchRecords / kProgressEvery + 1;
static_assert(kBatchMarks >= (kBatchRecords + kProgressEvery - 1) / kProgressEvery,
              "a full batch has room for a mark at every hundredth record");

// The "(" and "#" of a line are looked for in its own bytes: most lines are
// headers, which need neither, and a value line's bytes are at hand.

// The "(" and "#" among 64 bytes, a bit for each.
struct LineMarks {
  std::uint64_t parentheses;
  std::uint64_t hashes;
};

// The marks among the first `length` (below 64) bytes: one instruction
// (bzhi) with wide vectors.
template <typename Vector>
[[gnu::always_inline]] inline std::uint64_t in_line(std::uint64_t marks, std::size_t length) {
  if constexpr (sizeof(Vector) == sizeof(WideByteVector)) {
    return platform_low_bits(marks, static_cast<std::uint32_t>(length));
  } else {
    return marks & ((std::uint64_t{1} << length) - 1);
  }
}

// The "(" and "#" among the 64 bytes from `text` on.
template <typename Vector>
[[gnu::always_inline]] inline LineMarks marks_of(const char* text) {
  LineMarks bits{};
  Vector parentheses, hashes;
  load_lanes(kLaneBytes.parentheses, &parentheses);
  load_lanes(kLaneBytes.hashes, &hashes);
  for (std::size_t part = 0; part < kWordBytes / sizeof(Vector); ++part) {
    Vector bytes;
    std::memcpy(&bytes, text + part * sizeof(Vector), sizeof bytes);
    const std::size_t shift = part * sizeof(Vector);
    bits.parentheses |= std::uint64_t{platform_lane_bits(bytes == parentheses)} << shift;
    bits.hashes |= std::uint64_t{platform_lane_bits(bytes == hashes)} << shift;
  }
  return bits;
}

// The place of the first `byte` in text[0, length), or length.
std::size_t first_of(const char* text, std::size_t length, char byte) {
  const void* const found = std::memchr(text, byte, length);
  return found == nullptr ? length
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text);
}

class Scanner {
 public:
  Scanner(const ScanSource& source, const ScanSink& sink) : source_(source), sink_(sink) {}
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() {
    std::free(buffer_);
    std::free(line_ends_);
  }

  ScanOutcome run(std::size_t block_size);

 private:
  // Why the line walk stopped.
  enum class Walk { kBufferDone, kNeedsBytes, kFailed };
  // A line that starts at begin_: where it ends, and where the line after it
  // starts.
  struct Line {
    std::size_t end;
    std::size_t next;
  };

  bool allocate(std::size_t capacity);
  void fill();
  void take_piece(std::size_t end);
  bool finish_long_line(std::size_t start, std::size_t line_end, std::size_t next_line);
  bool take_last_line();
  Walk take_lines();
  PLATFORM_WIDE_VECTORS Walk take_lines_wide();
  template <typename Vector>
  [[gnu::always_inline]] inline Walk take_lines_of();
  template <typename Vector>
  [[gnu::always_inline]] inline void take_usual_lines(bool* held);
  [[gnu::always_inline]] inline bool next_line(Line* line, Walk* stop);
  [[gnu::always_inline]] inline bool take_value_line(const Line& line);
  [[gnu::always_inline]] inline MptsCode code_of(const ScannedRecord& record);
  [[gnu::always_inline]] inline bool add_record(MptsCode code, std::size_t next_line);
  [[gnu::always_inline]] inline std::uint64_t window(std::size_t from) const;
  [[gnu::always_inline]] inline std::size_t first_mark(std::uint64_t bits, std::size_t from,
                                                       std::size_t to) const;
  std::size_t find(std::size_t from, std::size_t to) const;
  bool pass_batch();
  bool next_room();
  void fail(ResultsStatus status, int system_error = 0) {
    status_ = status;
    system_error_ = system_error;
  }

  const ScanSource source_;
  const ScanSink sink_;
  const bool wide_ = platform_has_wide_vectors();

  char* buffer_ = nullptr;              // capacity_ + kPadding bytes
  std::uint64_t* line_ends_ = nullptr;  // the index
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;           // first byte not yet taken
  std::size_t end_ = 0;             // bytes in the buffer
  std::int64_t buffer_offset_ = 0;  // file position of buffer_[0]
  bool file_ended_ = false;
  int read_error_ = 0;  // the error number of a read that failed
  ResultsStatus status_ = ResultsStatus::kOk;
  int system_error_ = 0;

  bool header_held_ = false;
  std::uint32_t count_ = 0;
  std::uint32_t until_mark_ = kProgressEvery;  // records before the next progress mark

  // A line longer than the buffer, read so far: a value line when
  // header_held_, else a line that may be a header.
  bool in_long_line_ = false;
  HeaderState long_header_ = HeaderState::kGroupStart;
  ValueLinePieces long_value_;

  // The batch in hand: a record adds a code and at most one other number.
  std::size_t batched_ = 0;
  std::size_t others_batched_ = 0;
  std::size_t marked_ = 0;
  std::uint32_t timed_batched_ = 0;
  std::uint32_t others_count_ = 0;  // numbers with no plain code, so far
  MptsCode* codes_ = nullptr;       // the sink's room
  std::size_t batch_room_ = 0;      // codes that the batch in hand can take
  double others_[kBatchRecords];
  ProgressMark marks_[kBatchMarks];
};

bool Scanner::allocate(std::size_t capacity) {
  buffer_ = static_cast<char*>(source_.allocate(source_.context, capacity + kPadding));
  if (buffer_ == nullptr) return false;
  const std::size_t words = index_words_for(capacity);
  line_ends_ =
      static_cast<std::uint64_t*>(source_.allocate(source_.context, words * sizeof(std::uint64_t)));
  if (line_ends_ == nullptr) return false;
  capacity_ = capacity;
  return true;
}

// Keeps the bytes not yet taken, at the front, fills the buffer behind them
// and indexes it. A read that falls short has met the end of the file as it
// stands, or a read error, which waits until the lines before it are taken.
void Scanner::fill() {
  const std::size_t kept = end_ - begin_;
  if (begin_ > 0 && kept > 0) std::memmove(buffer_, buffer_ + begin_, kept);
  buffer_offset_ += static_cast<std::int64_t>(begin_);
  begin_ = 0;
  end_ = kept;
  const std::size_t wanted = capacity_ - kept;
  int system_error = 0;
  const std::size_t got = source_.read(source_.context, buffer_ + end_, wanted, &system_error);
  end_ += got;
  if (got < wanted) {
    if (system_error != 0) {
      read_error_ = system_error;
    } else {
      file_ended_ = true;
    }
  }
  const std::size_t words = (end_ + kWordBytes - 1) / kWordBytes;
  if (wide_) {
    index_line_ends_wide(buffer_, words, line_ends_);
  } else {
    index_line_ends(buffer_, words, line_ends_);
  }
  // The bytes behind the last one count for nothing, nor do the two words
  // after, which a window may read.
  const std::size_t rest = end_ % kWordBytes;
  if (rest != 0) line_ends_[words - 1] &= (std::uint64_t{1} << rest) - 1;
  line_ends_[words] = line_ends_[words + 1] = 0;
}

ScanOutcome Scanner::run(std::size_t block_size) {
  if (!allocate(std::max(block_size, kMinBlockSize))) {
    return ScanOutcome{ResultsStatus::kOutOfMemory, 0, 0};
  }
  if (source_.position < 0) return ScanOutcome{ResultsStatus::kReadError, EIO, 0};
  buffer_offset_ = source_.position;
  if (!next_room()) return ScanOutcome{status_, 0, 0};
  bool over = false;
  while (!over && status_ == ResultsStatus::kOk) {
    fill();
    const Walk walk = wide_ ? take_lines_wide() : take_lines();
    if (walk == Walk::kFailed) break;
    if (read_error_ != 0) {
      // The records of the lines read whole before the error are passed on,
      // for their progress texts show before the file is found unreadable.
      if (pass_batch()) fail(ResultsStatus::kReadError, read_error_);
      break;
    }
    if (walk == Walk::kNeedsBytes && begin_ == 0 && end_ == capacity_) {
      // One line fills the buffer. A CR at its end stays, for the byte after
      // it tells where the next line starts.
      const std::size_t piece_end = buffer_[end_ - 1] == '\r' ? end_ - 1 : end_;
      take_piece(piece_end);
    }
    if (walk == Walk::kBufferDone && file_ended_) {
      take_last_line();
      over = true;
    }
  }
  if (status_ == ResultsStatus::kOk) pass_batch();
  return ScanOutcome{status_, system_error_, count_};
}

Scanner::Walk Scanner::take_lines() {
  return take_lines_of<ByteVector>();
}
Scanner::Walk Scanner::take_lines_wide() {
  return take_lines_of<WideByteVector>();
}

// Takes the lines that end inside the buffer: a line that may be a header,
// and after a header its value line, in turn. Where the loop stands tells
// the two apart, not a branch on a flag.
template <typename Vector>
Scanner::Walk Scanner::take_lines_of() {
  Line line;
  Walk stop;
  if (in_long_line_) {
    if (!next_line(&line, &stop)) return stop;
    if (!finish_long_line(begin_, line.end, line.next)) return Walk::kFailed;
    begin_ = line.next;
  }
  bool held = header_held_;
  const auto stopped = [&](Walk walk) {
    header_held_ = held;
    return walk;
  };
  for (;;) {
    take_usual_lines<Vector>(&held);
    if (!held) {
      if (!next_line(&line, &stop)) return stopped(stop);
      held = is_header_line_quickly<Vector>(buffer_ + begin_, line.end - begin_);
      begin_ = line.next;
      if (!held) continue;
    }
    if (!next_line(&line, &stop)) return stopped(stop);
    held = false;
    if (!take_value_line(line)) return stopped(Walk::kFailed);
    begin_ = line.next;
  }
}

// The usual lines from begin_ on, with the walk's state in locals: lines of
// under 64 bytes, each seen in one window of the index, ended by LF, NUL or
// CR LF, and value lines without "#" whose number has the short form of
// read_mpts_code_ahead. Stops before the first line that is not so, and
// before a record that is a hundredth, fills the batch or reaches the
// count's limit: the general walk takes that one.
template <typename Vector>
void Scanner::take_usual_lines(bool* held) {
  const char* const buffer = buffer_;
  const std::uint64_t* const line_ends = line_ends_;
  const std::size_t end = end_;
  std::size_t begin = begin_;
  bool header_held = *held;
  MptsCode* const codes = codes_ + batched_;
  const std::size_t budget = std::min({batch_room_ - 1 - batched_, std::size_t{until_mark_} - 1,
                                       static_cast<std::size_t>(INT_MAX) - count_});
  // Where the next code goes, stepped as a pointer.
  MptsCode* out = codes;
  MptsCode* const out_end = codes + budget;
  std::uint32_t timed = 0;
  // The line from `begin` on, if it is a usual one: its length, and where
  // the line after it starts.
  std::size_t length, next_line;
  const auto usual_line = [&] {
    const std::uint64_t ends = line_ends_from(line_ends, begin);
    if (ends == 0) return false;
    length = static_cast<std::size_t>(std::countr_zero(ends));
    next_line = begin + length + 1;
    if (buffer[next_line - 1] == '\r') {
      if (next_line == end || buffer[next_line] != '\n') return false;
      ++next_line;
    }
    return true;
  };
  // A header and its value line in turn, so that where the loop stands
  // tells which one comes.
  for (;;) {
    if (!header_held) {
      if (!usual_line()) break;
      header_held = is_header_line_quickly<Vector>(buffer + begin, length);
      begin = next_line;
      if (!header_held) continue;
    }
    if (out == out_end || !usual_line()) break;
    const LineMarks marks = marks_of<Vector>(buffer + begin);
    const std::uint64_t hashes = in_line<Vector>(marks.hashes, length);
    MptsCode code = kTimedCode;
    if (hashes != 0) {
      if (!is_usual_timing_record(buffer + begin, length, std::countr_zero(hashes))) break;
      ++timed;
    } else {
      const std::uint64_t parentheses = in_line<Vector>(marks.parentheses, length);
      code = 0;  // no "(": kNoMpts
      if (parentheses != 0 && !read_mpts_code_ahead<Vector>(
                                  buffer + begin + std::countr_zero(parentheses) + 1, &code)) {
        break;
      }
    }
    *out++ = code;
    header_held = false;
    begin = next_line;
  }
  const auto taken = static_cast<std::size_t>(out - codes);
  begin_ = begin;
  *held = header_held;
  batched_ += taken;
  timed_batched_ += timed;
  count_ += static_cast<std::uint32_t>(taken);
  until_mark_ -= static_cast<std::uint32_t>(taken);
}

// The line that starts at begin_, if it ends inside the buffer. A CR that is
// the buffer's last byte waits for the byte after it while the file goes on.
bool Scanner::next_line(Line* line, Walk* stop) {
  const std::size_t line_end = first_mark(window(begin_), begin_, end_);
  if (line_end == end_) {
    *stop = file_ended_ ? Walk::kBufferDone : Walk::kNeedsBytes;
    return false;
  }
  std::size_t next = line_end + 1;
  if (buffer_[line_end] == '\r') {
    if (next < end_) {
      next += buffer_[next] == '\n' ? 1 : 0;
    } else if (!file_ended_) {
      *stop = Walk::kNeedsBytes;
      return false;
    } else if (line_end == begin_ && !in_long_line_) {
      // An empty line ended by a CR that is the file's last byte is the end
      // of the file.
      begin_ = end_;
      *stop = Walk::kBufferDone;
      return false;
    }
  }
  *line = Line{line_end, next};
  return true;
}

// The 64 line ends from `from` on.
std::uint64_t Scanner::window(std::size_t from) const {
  const std::size_t word = from / kWordBytes;
  const std::size_t shift = from % kWordBytes;
  // Two shifts, for a shift by 64 is undefined.
  return line_ends_[word] >> shift | line_ends_[word + 1] << 1 << (63 - shift);
}

// The first position in [from, to) of a line end, or `to`, with the window
// from `from` on at hand: a line of up to 64 bytes is seen in it.
std::size_t Scanner::first_mark(std::uint64_t bits, std::size_t from, std::size_t to) const {
  if (bits != 0) return std::min(to, from + static_cast<std::size_t>(std::countr_zero(bits)));
  return to - from <= kWordBytes ? to : find(from + kWordBytes, to);
}

// first_mark for the far part of a long line.
std::size_t Scanner::find(std::size_t from, std::size_t to) const {
  std::size_t word = from / kWordBytes;
  std::uint64_t bits = line_ends_[word] & (~std::uint64_t{0} << (from % kWordBytes));
  while (bits == 0) {
    if (++word * kWordBytes >= to) return to;
    bits = line_ends_[word];
  }
  return std::min(to, word * kWordBytes + static_cast<std::size_t>(std::countr_zero(bits)));
}

// A value line: its record.
bool Scanner::take_value_line(const Line& line) {
  char* const text = buffer_ + begin_;
  // The line as a C string, for the number conversion.
  buffer_[line.end] = '\0';
  const std::size_t length = line.end - begin_;
  // Where the first "#" and the first "(" stand in the line, or its length.
  std::size_t hash, parenthesis;
  if (length < kWordBytes) {
    // The usual line: one look at its bytes finds both, and without a "#"
    // it is no timing record.
    const LineMarks marks = marks_of<ByteVector>(text);
    const std::uint64_t in_line = (std::uint64_t{1} << length) - 1;
    const std::uint64_t parentheses = marks.parentheses & in_line;
    const std::uint64_t hashes = marks.hashes & in_line;
    if (hashes == 0) {
      MptsCode code = 0;  // no "(": kNoMpts
      if (parentheses != 0) {
        const char* const number = text + std::countr_zero(parentheses) + 1;
        if (!read_mpts_code_ahead<ByteVector>(number, &code)) {
          code = code_of(ScannedRecord{read_mpts_number_ahead(number), false});
        }
      }
      return add_record(code, line.next);
    }
    hash = static_cast<std::size_t>(std::countr_zero(hashes));
    parenthesis =
        parentheses != 0 ? static_cast<std::size_t>(std::countr_zero(parentheses)) : length;
  } else {
    hash = first_of(text, length, '#');
    parenthesis = first_of(text, length, '(');
  }
  ScannedRecord record{kNoMpts, false};
  // "#time=" begins at a "#", so the search begins at the first.
  if (hash < length) {
    const std::string_view trimmed(text, trimmed_length(text, length));
    record.timed = hash < trimmed.size() &&
                   find_text(trimmed.substr(hash), kTimeText) != std::string_view::npos &&
                   find_text(trimmed, kByText) != std::string_view::npos;
  }
  if (!record.timed && parenthesis < length) {
    record.mpts = read_mpts_number_ahead(text + parenthesis + 1);
  }
  return add_record(code_of(record), line.next);
}

// The last line of a file that does not end in a line end.
bool Scanner::take_last_line() {
  if (in_long_line_) return finish_long_line(begin_, end_, end_);
  // A header here has no value line after it.
  if (begin_ == end_ || !header_held_) return true;
  header_held_ = false;
  return take_value_line(Line{end_, end_});
}

// Takes buffer_[begin_, end) as the next piece of a line that goes on.
void Scanner::take_piece(std::size_t end) {
  if (!in_long_line_) {
    in_long_line_ = true;
    if (header_held_) {
      long_value_.start();
    } else {
      long_header_ = HeaderState::kGroupStart;
    }
  }
  if (header_held_) {
    long_value_.take(buffer_ + begin_, end - begin_);
  } else {
    long_header_ = follow_long_header(long_header_, buffer_ + begin_, end - begin_);
  }
  begin_ = end;
}

// The last piece of a long line, buffer_[start, line_end).
bool Scanner::finish_long_line(std::size_t start, std::size_t line_end, std::size_t next_line) {
  begin_ = start;
  take_piece(line_end);
  in_long_line_ = false;
  if (!header_held_) {
    header_held_ =
        long_header_ == HeaderState::kGroupStart || long_header_ == HeaderState::kTrailing;
    return true;
  }
  header_held_ = false;
  return add_record(code_of(long_value_.finish()), next_line);
}

// A record's code; a number with no plain code goes to the list beside.
MptsCode Scanner::code_of(const ScannedRecord& record) {
  if (record.timed) {
    ++timed_batched_;
    return kTimedCode;
  }
  MptsCode code;
  if (plain_mpts_code(record.mpts, &code)) return code;
  // The count of records, and so of these, stays below INT_MAX: the place
  // fits the code's low bits and never makes kTimedCode.
  others_[others_batched_++] = mpts_value(record.mpts);
  return kElsewhereCode | others_count_++;
}

// Passes on a value line's record; next_line is where the line after it
// starts. A full batch is passed on at once, and room for the next one
// taken, so that there is always room for the next record.
bool Scanner::add_record(MptsCode code, std::size_t next_line) {
  if (count_ >= static_cast<std::uint32_t>(INT_MAX)) {
    // The count is shown with %d.
    fail(ResultsStatus::kTooManyRecords);
    return false;
  }
  codes_[batched_++] = code;
  ++count_;
  if (--until_mark_ == 0) {
    until_mark_ = kProgressEvery;
    marks_[marked_++] = ProgressMark{count_, buffer_offset_ + static_cast<std::int64_t>(next_line)};
  }
  return batched_ < batch_room_ || (pass_batch() && next_room());
}

bool Scanner::pass_batch() {
  if (batched_ == 0) return true;
  const bool kept = sink_.take(
      sink_.context, ScanBatch{std::span(codes_, batched_), std::span(others_, others_batched_),
                               timed_batched_, std::span(marks_, marked_)});
  batched_ = others_batched_ = marked_ = 0;
  timed_batched_ = 0;
  if (!kept) fail(ResultsStatus::kOutOfMemory);
  return kept;
}

// Where the next batch's codes go.
bool Scanner::next_room() {
  const std::span<MptsCode> room = sink_.room(sink_.context);
  if (room.empty()) {
    fail(ResultsStatus::kOutOfMemory);
    return false;
  }
  codes_ = room.data();
  batch_room_ = std::min(room.size(), kBatchRecords);
  return true;
}

}  // namespace

ScanOutcome scan_results(const ScanSource& source, const ScanSink& sink, std::size_t block_size) {
  // The batch is too large for some threads' stacks.
  void* const memory = source.allocate(source.context, sizeof(Scanner));
  if (memory == nullptr) return ScanOutcome{ResultsStatus::kOutOfMemory, 0, 0};
  Scanner* const scanner = new (memory) Scanner(source, sink);
  const ScanOutcome outcome = scanner->run(block_size);
  scanner->~Scanner();
  std::free(memory);
  return outcome;
}

ScanSource stream_scan_source(std::FILE* stream) {
  const auto read = [](void* context, char* buffer, std::size_t size, int* system_error) {
    auto* const from = static_cast<std::FILE*>(context);
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, from);
    if (got < size && std::ferror(from)) *system_error = errno != 0 ? errno : EIO;
    return got;
  };
  const auto allocate = [](void*, std::size_t size) { return std::malloc(size); };
  return ScanSource{read, allocate, stream, platform_tell(stream)};
}
