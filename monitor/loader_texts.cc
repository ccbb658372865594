#include "monitor/loader_texts.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "console/console.h"
#include "monitor/reasons.h"
#include "platform/standard_output.h"
#include "results/record_rules.h"

namespace {

// Room for a count and a percentage behind the prefix.
constexpr std::size_t kNumbersCapacity = 64;

}  // namespace

std::optional<ProgressMark> ProgressThrottle::take(std::span<const ProgressMark> marks,
                                                   Clock::time_point now) {
  if (shown_at && now - *shown_at < kPause) {
    held = marks.back();
    return std::nullopt;
  }
  shown_at = now;
  held.reset();
  return marks.back();
}

std::optional<ProgressMark> ProgressThrottle::release() {
  std::optional<ProgressMark> mark = held;
  held.reset();
  return mark;
}

LoaderTexts::LoaderTexts(const char* path)
    : path_(path), on_console_(platform_standard_output_is_console()) {
  std::printf("Loading '%s'...", path);
  note_output_row_open(true);
  const int length = std::snprintf(prefix_, sizeof prefix_, "\rLoading '%s'... ", path);
  prefix_length_ = length > 0 && static_cast<std::size_t>(length) < sizeof prefix_
                       ? static_cast<std::size_t>(length)
                       : 0;
}

const char* LoaderTexts::carriage_return() {
  const char* const text = return_pending_ ? "\r" : "";
  return_pending_ = false;
  return text;
}

// "%sLoading '%s'... %d (%.1f%%)" by hand, for it is written a hundred
// thousand times a gigabyte; to_chars gives the digits that printf gives.
int LoaderTexts::progress_text(char* text, std::size_t capacity, const ProgressMark& mark,
                               bool starts_with_return) const {
  if (prefix_length_ == 0) return -1;
  const std::size_t skip = starts_with_return ? 0 : 1;  // the prefix begins with "\r"
  const std::size_t length = prefix_length_ - skip;
  if (capacity < length) return -1;
  std::memcpy(text, prefix_ + skip, length);
  char* const end = text + capacity;
  const auto [count_end, count_error] =
      std::to_chars(text + length, end, static_cast<int>(mark.count));
  if (count_error != std::errc{} || end - count_end < 2) return -1;
  char* at = count_end;
  *at++ = ' ';
  *at++ = '(';
  const auto [percent_end, percent_error] =
      std::to_chars(at, end, progress_percent(mark.position, size_), std::chars_format::fixed, 1);
  if (percent_error != std::errc{} || end - percent_end < 2) return -1;
  at = percent_end;
  *at++ = '%';
  *at++ = ')';
  return static_cast<int>(at - text);
}

void LoaderTexts::progress(std::span<const ProgressMark> marks) {
  if (marks.empty()) return;
  if (!on_console_) {
    write_progress(marks);
    return;
  }
  if (const std::optional<ProgressMark> shown =
          throttle_.take(marks, ProgressThrottle::Clock::now())) {
    write_progress(std::span(&*shown, 1));
  }
}

void LoaderTexts::write_held_progress() {
  if (const std::optional<ProgressMark> held = throttle_.release()) {
    write_progress(std::span(&*held, 1));
  }
}

void LoaderTexts::write_progress(std::span<const ProgressMark> marks) {
  constexpr std::size_t kBatchTexts = 64;
  constexpr std::size_t kTextCapacity = kPrefixCapacity + kNumbersCapacity;
  char batch[kBatchTexts * 64 + kTextCapacity];
  std::size_t lengths[kBatchTexts];
  std::size_t used = 0;
  std::size_t count = 0;
  const auto send = [&] {
    if (count == 0) return;
    console_print_each_and_clear_to_eol(batch, std::span(lengths, count));
    used = count = 0;
  };
  for (const ProgressMark& mark : marks) {
    if (count == kBatchTexts || sizeof batch - used < kTextCapacity) send();
    const bool starts_with_return = return_pending_;
    return_pending_ = true;
    const int length = progress_text(batch + used, kTextCapacity, mark, starts_with_return);
    if (length >= 0) {
      lengths[count++] = static_cast<std::size_t>(length);
      used += static_cast<std::size_t>(length);
      continue;
    }
    // A path too long for the buffers.
    send();
    std::printf("%sLoading '%s'... %d (%.1f%%)", starts_with_return ? "\r" : "", path_,
                static_cast<int>(mark.count), progress_percent(mark.position, size_));
    console_clear_to_eol();
  }
  send();
}

void LoaderTexts::finish(std::uint32_t count) {
  write_held_progress();
  char outcome[32];
  std::snprintf(outcome, sizeof outcome, "OK (%d results)", static_cast<int>(count));
  final_text(outcome, "\n");
}

void LoaderTexts::file_empty() {
  write_held_progress();
  final_text("File empty", "");
}

// A final text written over a progress text is shorter than it when the count
// has fewer digits than the progress text's count and percentage together,
// and the opening text may stand over an earlier status text: on the console
// the rest of the row is blanked behind the final text, so that no tail of an
// earlier text stays visible. A file or a pipe gets the loader's bytes alone.
void LoaderTexts::final_text(const char* outcome, const char* line_end) {
  const char* const start = carriage_return();
  note_output_row_open(*line_end == '\0');
  if (!on_console_) {
    std::printf("%sLoading '%s'... %s%s", start, path_, outcome, line_end);
    return;
  }
  const int length = std::snprintf(nullptr, 0, "%sLoading '%s'... %s", start, path_, outcome);
  if (length <= 0) return;
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%sLoading '%s'... %s", start, path_, outcome);
  console_print_and_clear_to_eol(text.data(), text.size());
  std::fputs(line_end, stdout);
}

void LoaderTexts::abandon() {
  write_held_progress();
  std::fputs(carriage_return(), stdout);
}
