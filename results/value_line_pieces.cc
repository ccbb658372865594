#include "results/value_line_pieces.h"

#include <algorithm>
#include <cstring>
#include <string_view>

void ValueLinePieces::start() {
  taken_ = 0;
  seam_length_ = 0;
  has_time_text_ = false;
  has_by_text_ = false;
  by_text_end_ = 0;
  solid_end_ = 0;
  number_phase_ = NumberPhase::kNoParenthesis;
}

void ValueLinePieces::take(const char* piece, std::size_t length) {
  if (length == 0) return;
  find_texts(piece, length);
  if (has_by_text_) {
    // Trimming may leave " by " out of the line: it counts only if a byte
    // that trimming keeps follows it.
    for (std::size_t at = length; at > 0; --at) {
      if (!is_trimmed(static_cast<unsigned char>(piece[at - 1]))) {
        solid_end_ = taken_ + at;
        break;
      }
    }
  }
  read_number(piece, length);
  if (length >= kSeamBytes) {
    std::memcpy(seam_, piece + length - kSeamBytes, kSeamBytes);
    seam_length_ = kSeamBytes;
  } else {
    const std::size_t kept = std::min(seam_length_, kSeamBytes - length);
    std::memmove(seam_, seam_ + seam_length_ - kept, kept);
    std::memcpy(seam_ + kept, piece, length);
    seam_length_ = kept + length;
  }
  taken_ += length;
}

// Notes "#time=" and the first " by ": first those that begin in the seam
// and end in this piece, a few bytes searched the plain way, then those
// inside the piece.
void ValueLinePieces::find_texts(const char* piece, std::size_t length) {
  const auto note = [this](std::string_view text, std::uint64_t offset, std::size_t starts_before,
                           auto find) {
    if (!has_time_text_) {
      has_time_text_ = find(text, kTimeText) < starts_before;
    }
    if (!has_by_text_) {
      const std::size_t at = find(text, kByText);
      if (at < starts_before) {
        has_by_text_ = true;
        by_text_end_ = offset + at + kByText.size();
      }
    }
  };
  if (has_time_text_ && has_by_text_) return;
  if (seam_length_ > 0) {
    char joined[2 * kSeamBytes];
    std::memcpy(joined, seam_, seam_length_);
    const std::size_t head = std::min(length, kSeamBytes);
    std::memcpy(joined + seam_length_, piece, head);
    note(std::string_view(joined, seam_length_ + head), taken_ - seam_length_, seam_length_,
         [](std::string_view text, std::string_view wanted) { return text.find(wanted); });
  }
  note(std::string_view(piece, length), taken_, length, find_text);
}

// The text of the number after the line's first "(", past the white space
// before it and up to the first byte that cannot belong to it.
void ValueLinePieces::read_number(const char* piece, std::size_t length) {
  std::size_t at = 0;
  if (number_phase_ == NumberPhase::kNoParenthesis) {
    const void* parenthesis = std::memchr(piece, '(', length);
    if (parenthesis == nullptr) return;
    at = static_cast<std::size_t>(static_cast<const char*>(parenthesis) - piece) + 1;
    number_phase_ = NumberPhase::kSpace;
    number_.start();
  }
  if (number_phase_ == NumberPhase::kSpace) {
    while (at < length && is_space(static_cast<unsigned char>(piece[at]))) ++at;
    if (at == length) return;
    number_phase_ = NumberPhase::kText;
  }
  if (number_phase_ == NumberPhase::kText) {
    std::size_t end = at;
    while (end < length && is_number_character(static_cast<unsigned char>(piece[end]))) ++end;
    number_.take(piece + at, end - at);
    if (end < length) number_phase_ = NumberPhase::kDone;
  }
}

ScannedRecord ValueLinePieces::finish() {
  if (has_time_text_ && has_by_text_ && by_text_end_ <= solid_end_) {
    return ScannedRecord{kNoMpts, true};
  }
  if (number_phase_ == NumberPhase::kNoParenthesis) return ScannedRecord{kNoMpts, false};
  return ScannedRecord{read_mpts_number(number_.text()), false};
}
