// The controlling terminal as the console behind the console calls.
#include <cstddef>
#include <span>

#include "platform/posix_console.h"
#include "platform/posix_terminal.h"
#include "platform/posix_utf8.h"

namespace {

// The controlling terminal behind the console calls. Every handle shares its
// descriptor, opened by the first: a console operation then costs no open and
// close of its own. One kept open for inheritable handles stays inheritable
// between handles, which matters only to a program started in between, and
// this layer starts none.
class TerminalConsole final : public PosixConsole {
 public:
  bool open(bool inheritable) override {
    int& fd = descriptors_[inheritable ? 1 : 0];
    if (fd < 0) fd = terminal_open(inheritable);
    fd_ = fd;
    return fd >= 0;
  }
  void close() override { held_unit_ = 0; }

  bool buffer_info(CONSOLE_SCREEN_BUFFER_INFO* info) override { return terminal_query(fd_, info); }
  DWORD fill_characters(WCHAR character, DWORD length, COORD start) override {
    return terminal_fill_characters(fd_, character, length, start);
  }
  DWORD fill_attributes(WORD attribute, DWORD length, COORD start) override {
    return terminal_fill_attributes(fd_, attribute, length, start);
  }
  bool set_cursor_position(COORD position) override {
    return terminal_set_cursor_position(fd_, position);
  }
  bool set_cursor_info(const CONSOLE_CURSOR_INFO& cursor_info) override {
    return terminal_set_cursor_info(fd_, cursor_info);
  }
  bool set_attribute(WORD attribute) override {
    terminal_set_attribute(fd_, attribute);
    return true;
  }
  bool scroll(const SMALL_RECT& scroll, const SMALL_RECT* clip, COORD destination,
              ModelCell fill) override {
    return terminal_scroll(fd_, scroll, clip, destination, fill);
  }
  bool read_region(CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord, SMALL_RECT* region,
                   bool wide) override {
    model_read_region(terminal_shadow(fd_), buffer, buffer_size, buffer_coord, region, wide);
    return true;
  }
  bool write_region(const CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                    SMALL_RECT* region, bool wide) override {
    terminal_write_region(fd_, buffer, buffer_size, buffer_coord, region, wide);
    return true;
  }
  bool write_text(const char* bytes, std::size_t length) override {
    return terminal_write_text(fd_, bytes, length);
  }
  bool write_wide_text(const WCHAR* units, std::size_t length) override {
    return terminal_write_wide(fd_, units, length);
  }

  bool input_mode(DWORD* mode) override { return terminal_get_input_mode(fd_, mode); }
  bool set_input_mode(DWORD mode) override { return terminal_set_input_mode(fd_, mode); }
  bool flush_input() override {
    held_unit_ = 0;
    return terminal_flush_input(fd_);
  }
  bool read_keys(char* keys, DWORD to_read, DWORD* read) override {
    std::size_t count = 0;
    if (!terminal_read_bytes(fd_, reinterpret_cast<unsigned char*>(keys), to_read, &count)) {
      return false;
    }
    *read = static_cast<DWORD>(count);
    return true;
  }
  // One UTF-8 sequence at a time, as UTF-16 units.
  bool read_wide_keys(WCHAR* units, DWORD to_read, DWORD* read) override {
    DWORD got = 0;
    if (held_unit_ != 0) {
      units[got++] = held_unit_;
      held_unit_ = 0;
    }
    while (got == 0) {
      // A sequence that is cut short, or ends with the input, is U+FFFD.
      Utf8Decoder decoder;
      Utf8Step step = Utf8Step::kPending;
      bool any = false;
      while (step == Utf8Step::kPending) {
        unsigned char byte = 0;
        std::size_t count = 0;
        if (!terminal_read_bytes(fd_, &byte, 1, &count)) return false;
        if (count == 0) break;
        any = true;
        step = decoder.take(byte);
      }
      if (!any) break;
      WCHAR pair[2];
      const std::size_t count =
          utf16_units(step == Utf8Step::kWhole ? decoder.code_point() : 0xFFFD, pair);
      units[got++] = pair[0];
      // The second half of a surrogate pair that a one-unit read cannot take.
      if (count == 2 && got < to_read) {
        units[got++] = pair[1];
      } else if (count == 2) {
        held_unit_ = pair[1];
      }
    }
    *read = got;
    return true;
  }

  bool clear_to_eol() override { return open(true) && terminal_clear_to_eol(fd_); }
  bool print_and_clear_to_eol(const char* texts, std::span<const std::size_t> lengths) override {
    if (!standard_output_is_noted()) return false;
    terminal_write_output_and_clear_to_eol(texts, lengths);
    return true;
  }

 private:
  int descriptors_[2] = {-1, -1};
  int fd_ = -1;
  WCHAR held_unit_ = 0;
};

}  // namespace

PosixConsole& terminal_console() {
  static TerminalConsole console;
  return console;
}
