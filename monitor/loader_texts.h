// The loader's texts on standard output, for the measurement and its
// reference alike: the opening text, a progress text at every hundredth
// record with the rest of the row blanked behind it, and the final text, or
// the text of a file that cannot be read.
//
// A progress text ends with a carriage return; it travels with the next text,
// so that the bytes and their order on standard output are those of the
// loader, in half the writes.
//
// On a console every progress text is written over the one before within
// microseconds, yet the console does the work of every byte, beside the
// benchmark: there a progress text goes out at most once in a while, the
// latest one, and the last one before the final text always. A file or a
// pipe gets every text.
#ifndef RIRAVUVAVU_MONITOR_LOADER_TEXTS_H_
#define RIRAVUVAVU_MONITOR_LOADER_TEXTS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "results/results_scan.h"

// The rule for progress texts on a console: one goes out at most once in
// kPause, the latest of those that came meanwhile; the last one held back
// goes out before the text that ends the reading. The time comes in from the
// caller, so that a test can pin the rule without a clock.
struct ProgressThrottle {
  using Clock = std::chrono::steady_clock;
  // Every progress text a person can read: one in so long at most.
  static constexpr std::chrono::milliseconds kPause{50};

  std::optional<Clock::time_point> shown_at;  // of the last progress text
  std::optional<ProgressMark> held;           // a progress text that did not go out

  // The progress text to show of the marks that came at `now`; none when it
  // is held back. REQUIRES: marks not empty.
  std::optional<ProgressMark> take(std::span<const ProgressMark> marks, Clock::time_point now);
  // The progress text held back, to show before the text that ends the
  // reading; none when none is.
  std::optional<ProgressMark> release();
};

class LoaderTexts {
 public:
  // Writes the opening text "Loading '%s'...".
  explicit LoaderTexts(const char* path);
  LoaderTexts(const LoaderTexts&) = delete;
  LoaderTexts& operator=(const LoaderTexts&) = delete;

  // The file's size at opening, which the percentages are of.
  void set_size(std::int64_t size) { size_ = size; }
  // The progress texts of the marks, in one write; on a console the last
  // one, unless one went out a moment ago.
  void progress(std::span<const ProgressMark> marks);
  // "Loading '%s'... OK (%d results)\n".
  void finish(std::uint32_t count);
  // "Loading '%s'... File empty", without a line end.
  void file_empty();
  // Ends the last progress text as the loader does, for a reading that is
  // given up.
  void abandon();

 private:
  void write_progress(std::span<const ProgressMark> marks);
  // The progress text held back on a console, before the text that ends
  // the reading.
  void write_held_progress();
  const char* carriage_return();
  // "Loading '%s'... " with the outcome and the line end, over the row.
  void final_text(const char* outcome, const char* line_end);
  // The progress text of a mark at text[0, capacity); -1 when it does not fit.
  int progress_text(char* text, std::size_t capacity, const ProgressMark& mark,
                    bool starts_with_return) const;

  static constexpr std::size_t kPrefixCapacity = 512;

  const char* const path_;
  std::int64_t size_ = 0;
  char prefix_[kPrefixCapacity];   // "\rLoading '%s'... "
  std::size_t prefix_length_ = 0;  // 0 when the path does not fit
  bool return_pending_ = false;
  const bool on_console_;
  ProgressThrottle throttle_;  // on a console
};

#endif  // RIRAVUVAVU_MONITOR_LOADER_TEXTS_H_
