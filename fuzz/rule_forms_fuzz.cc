// Arbitrary bytes as one line, given to every fast form of the record rules
// and to the plain form that it must equal, which fails on any difference:
// header or not, and where the grammar stands after a long line read piece
// by piece; timing record or not, and the Mpts bit for bit, of a whole value
// line, of the number after "(" read ahead, and of a value line read in
// pieces of every size; the short forms of the number's code and of a
// timing record where they answer; the sum's quick form, the value of a
// code and the store's total. The bytes
// behind the line, which the fast forms may read, are the input's own after
// the line's end.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/mpts_store.h"
#include "monitor/mpts_sum.h"
#include "platform/lanes.h"
#include "results/fast_record_rules.h"
#include "results/record_rules.h"
#include "results/results_scan.h"
#include "results/value_line_pieces.h"

namespace {

// What the fast forms may read behind the line's last byte.
constexpr std::size_t kReadAhead = 32;
// Longer lines are cut here: every piece size of a line costs its length
// squared, and 512 bytes hold many of the 32-byte windows of the long forms.
constexpr std::size_t kLongestLine = 512;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "rule forms check failed: %s\n", what);
    std::abort();
  }
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

PLATFORM_WIDE_VECTORS bool is_header_line_wide(const char* line, std::size_t length) {
  return is_header_line_quickly<WideByteVector>(line, length);
}

PLATFORM_WIDE_VECTORS bool read_mpts_code_wide(const char* text, MptsCode* code) {
  return read_mpts_code_ahead<WideByteVector>(text, code);
}

void check_header_forms(const std::string& padded, std::size_t length) {
  const char* line = padded.data();
  const bool header = is_header_text(line, length);
  check(is_header_line_quickly<ByteVector>(line, length) == header, "is_header_line_quickly");
  if (platform_has_wide_vectors()) {
    check(is_header_line_wide(line, length) == header, "is_header_line_quickly, wide");
  }
  // From every state, the whole line, then the line in pieces of every size.
  for (const HeaderState from : {HeaderState::kGroupStart, HeaderState::kName, HeaderState::kNumber,
                                 HeaderState::kTrailing}) {
    const HeaderState plain = follow_header(from, line, length);
    check(follow_long_header(from, line, length) == plain, "follow_long_header");
    for (std::size_t piece = 1; piece < length; ++piece) {
      HeaderState state = from;
      for (std::size_t at = 0; at < length; at += piece) {
        state = follow_long_header(state, line + at, std::min(piece, length - at));
      }
      check(state == plain, "follow_long_header in pieces");
    }
  }
}

void check_record(const ScannedRecord& record, bool timed, double mpts, const char* what) {
  check(record.timed == timed, what);
  if (!timed) check(same_bits(mpts_value(record.mpts), mpts), what);
}

void check_value_forms(std::string padded, std::size_t length) {
  const std::string line = padded.substr(0, length);
  const std::string trimmed = line.substr(0, trimmed_length(line.data(), length));
  const bool timed = is_timing_record(trimmed);
  const double mpts = value_line_mpts(trimmed.c_str());

  for (const std::string_view wanted : {kTimeText, kByText}) {
    check(find_text(line, wanted) == std::string_view(line).find(wanted), "find_text");
  }
  if (line.size() >= 3) {
    const std::string_view wanted = std::string_view(line).substr(line.size() / 2, 3);
    check(find_text(line, wanted) == std::string_view(line).find(wanted), "find_text, own text");
  }

  const std::size_t hash = line.find('#');
  if (hash != std::string::npos && is_usual_timing_record(padded.data(), length, hash)) {
    check(timed, "is_usual_timing_record");
  }

  // The scan's whole line: a C string there, with the bytes behind it.
  padded[length] = '\0';
  const std::size_t parenthesis = line.find('(');
  if (!timed && parenthesis != std::string::npos) {
    const char* number = padded.data() + parenthesis + 1;
    check(same_bits(mpts_value(read_mpts_number(number)), std::atof(number)), "read_mpts_number");
    check(same_bits(mpts_value(read_mpts_number_ahead(number)), mpts), "read_mpts_number_ahead");
    MptsCode code = 0;
    const bool short_form = read_mpts_code_ahead<ByteVector>(number, &code);
    if (short_form) {
      MptsCode plain = 0;
      check(plain_mpts_code(read_mpts_number(number), &plain) && plain == code,
            "read_mpts_code_ahead");
      check(same_bits(plain_code_value(code), mpts), "read_mpts_code_ahead, value");
    }
    if (platform_has_wide_vectors()) {
      MptsCode wide = 0;
      check(read_mpts_code_wide(number, &wide) == short_form && wide == code,
            "read_mpts_code_ahead, wide");
    }
  }
  for (int count = 1; count <= 8 && static_cast<std::size_t>(count) <= length; ++count) {
    if (!is_digit(static_cast<unsigned char>(line[count - 1]))) break;
    std::uint64_t value = 0;
    for (int at = 0; at < count; ++at) value = value * 10 + static_cast<unsigned>(line[at] - '0');
    check(value_of_digits(padded.data(), count) == value, "value_of_digits");
  }

  ValueLinePieces pieces;
  for (std::size_t piece = 1; piece <= length; ++piece) {
    pieces.start();
    for (std::size_t at = 0; at < length; at += piece) {
      pieces.take(line.data() + at, std::min(piece, length - at));
    }
    check_record(pieces.finish(), timed, mpts, "value line in pieces");
  }
}

// The sum's quick form against its plain one: on two doubles of the input,
// and on the first with the second moved to where it lands near half a unit
// in the last place of the first, where rounding twice can differ.
void check_sum_forms(const std::uint8_t* data, std::size_t size) {
  if (size < 2 * sizeof(double) + 1) return;
  std::uint64_t total_bits, mpts_bits;
  std::memcpy(&total_bits, data, sizeof total_bits);
  std::memcpy(&mpts_bits, data + sizeof total_bits, sizeof mpts_bits);
  const int exponent = static_cast<int>(total_bits >> 52 & 0x7ff) - 53 + data[16] % 24 - 12;
  const std::uint64_t near_bits = (mpts_bits & 0x800fffffffffffffu) |
                                  static_cast<std::uint64_t>(std::clamp(exponent, 1, 0x7fe)) << 52;
  const double total = std::bit_cast<double>(total_bits);
  for (const std::uint64_t bits : {mpts_bits, near_bits}) {
    const double mpts = std::bit_cast<double>(bits);
    check(same_bits(add_rounded_quickly(total, mpts), add_rounded(total, mpts)),
          "add_rounded_quickly");
  }
}

// The value of a plain code against the number it stands for, and the
// store's total in the form that the processor chooses against its plain
// form, on records made of the input's words: a timing record, a number
// kept beside the codes, or a plain code.
void check_store_forms(const std::uint8_t* data, std::size_t size) {
  MptsStore chosen, plain;
  std::vector<MptsCode> codes;
  std::vector<double> others;
  std::size_t timed = 0;
  for (std::size_t at = 0; at + sizeof(std::uint32_t) <= size; at += sizeof(std::uint32_t)) {
    std::uint32_t bits;
    std::memcpy(&bits, data + at, sizeof bits);
    const MptsCode code = bits & ~kElsewhereCode;
    const MptsNumber number{true, (code & kNegativeCode) != 0,
                            static_cast<std::uint8_t>(code >> kCodeFractionShift & 15),
                            code & kCodeDigitsMask, 0.0};
    check(same_bits(plain_code_value(code), mpts_value(number)), "plain_code_value");
    if ((bits & kElsewhereCode) == 0) {
      codes.push_back(code);
    } else if ((bits & 1) != 0) {
      codes.push_back(kTimedCode);
      ++timed;
    } else {
      codes.push_back(kElsewhereCode | static_cast<MptsCode>(others.size()));
      others.push_back(
          std::ldexp(static_cast<double>(bits >> 8), static_cast<int>(bits % 64) - 40));
    }
  }
  for (MptsStore* const store : {&chosen, &plain}) {
    check(store->append(codes, others, timed), "MptsStore::append");
  }
  check(same_bits(chosen.total(), plain.plain_total()), "MptsStore::total");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t length = 0;
  while (length < size && length < kLongestLine && !is_line_end(data[length])) ++length;
  // The line, then what the input holds after its end, then filler: the
  // fast forms may read there and must not be swayed by it.
  std::string padded(reinterpret_cast<const char*>(data), size);
  padded.resize(length + kReadAhead + (size > length ? size - length : 0), '7');
  check_header_forms(padded, length);
  check_value_forms(padded, length);
  check_sum_forms(data, size);
  check_store_forms(data, size);
  return 0;
}
