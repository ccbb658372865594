// The consoles that tests put in place of the controlling terminal: an
// in-memory screen buffer with the Win32 console's rules, and a console that
// is absent or whose named calls fail, wrapped around it. Built into the
// platform_testing library, never into a program that ships.
#include "platform/console_test_hooks.h"
#include "platform/posix_console.h"
#include "platform/posix_screen_model.h"

namespace {

// Keys come from the model's input queue; a read that finds it empty waits
// for what the user types, and fails when nobody types.
class ModelConsole final : public PosixConsole {
 public:
  // The in-memory screen, cursor and both key queues; the test hooks below read and set it
  // directly, passing by the failing wrapper.
  ScreenModel model;

  // The model needs no device, so opening always works and the inheritable flag has no effect.
  bool open(bool) override { return true; }

  bool buffer_info(CONSOLE_SCREEN_BUFFER_INFO* info) override {
    info->dwSize = {static_cast<SHORT>(model.columns), static_cast<SHORT>(model.rows)};
    info->dwCursorPosition = model.cursor;
    info->wAttributes = model.attribute;
    info->srWindow = model.window;
    // The largest window is reported as the current window's own size: a window of {0, 0, 79, 24}
    // gives 80 by 25.
    info->dwMaximumWindowSize = {static_cast<SHORT>(model.window.Right - model.window.Left + 1),
                                 static_cast<SHORT>(model.window.Bottom - model.window.Top + 1)};
    return true;
  }
  DWORD fill_characters(WCHAR character, DWORD length, COORD start) override {
    return model_fill_characters(model, character, length, start);
  }
  DWORD fill_attributes(WORD attribute, DWORD length, COORD start) override {
    return model_fill_attributes(model, attribute, length, start);
  }
  bool set_cursor_position(COORD position) override {
    // A position outside the buffer is refused and leaves the cursor where it was.
    if (!model_contains(model, position.X, position.Y)) return false;
    model.cursor = position;
    model_show_cursor(model);
    return true;
  }
  bool set_cursor_info(const CONSOLE_CURSOR_INFO& cursor_info) override {
    model.cursor_info = cursor_info;
    return true;
  }
  bool set_attribute(WORD attribute) override {
    model.attribute = attribute;
    return true;
  }
  bool scroll(const SMALL_RECT& scroll, const SMALL_RECT* clip, COORD destination,
              ModelCell fill) override {
    return model_scroll(model, scroll, clip, destination, fill, nullptr);
  }
  bool read_region(CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord, SMALL_RECT* region,
                   bool wide) override {
    model_read_region(model, buffer, buffer_size, buffer_coord, region, wide);
    return true;
  }
  bool write_region(const CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                    SMALL_RECT* region, bool wide) override {
    model_write_region(model, buffer, buffer_size, buffer_coord, region, wide);
    return true;
  }
  // Each byte is put as one character, with no UTF-8 decoding, under the console's wrap rule
  // rather than the terminal's. model_show_cursor runs once, after the last character.
  bool write_text(const char* bytes, std::size_t length) override {
    for (std::size_t i = 0; i < length; ++i) {
      model_put_character(model, static_cast<unsigned char>(bytes[i]), WrapRule::kConsole);
    }
    model_show_cursor(model);
    return true;
  }
  // Each UTF-16 unit is put on its own, so a surrogate pair goes in as two calls.
  bool write_wide_text(const WCHAR* units, std::size_t length) override {
    for (std::size_t i = 0; i < length; ++i) {
      model_put_character(model, units[i], WrapRule::kConsole);
    }
    model_show_cursor(model);
    return true;
  }

  bool input_mode(DWORD* mode) override {
    *mode = model.input_mode;
    return true;
  }
  bool set_input_mode(DWORD mode) override {
    model.input_mode = mode;
    return true;
  }
  bool flush_input() override {
    model.input.clear();
    return true;
  }
  bool read_keys(char* keys, DWORD to_read, DWORD* read) override {
    return read_queue(to_read, read, [keys](DWORD i, WCHAR key) {
      // A char key holds one byte, so any unit above 0xFF reads back as '?': U+20AC gives '?'.
      keys[i] = static_cast<char>(key <= 0xFF ? key : u'?');
    });
  }
  bool read_wide_keys(WCHAR* units, DWORD to_read, DWORD* read) override {
    return read_queue(to_read, read, [units](DWORD i, WCHAR key) { units[i] = key; });
  }

 private:
  // Keys in `typing` move into the input queue only when a read finds that queue empty, which
  // stands for the user typing while the read waits. When both queues are empty, the read fails.
  // Otherwise up to to_read keys are stored in queue order, fewer if the queue runs out, and *read
  // gets the count; with to_read 0, the read succeeds with 0.
  template <typename Store>
  bool read_queue(DWORD to_read, DWORD* read, Store store) {
    if (model.input.empty()) {
      model.input.insert(model.input.end(), model.typing.begin(), model.typing.end());
      model.typing.clear();
    }
    if (model.input.empty()) return false;
    DWORD got = 0;
    for (; got < to_read && !model.input.empty(); ++got) {
      store(got, model.input.front());
      model.input.pop_front();
    }
    *read = got;
    return true;
  }
};

// Another console with the calls named in `failing` failing; without one,
// no console at all: every open fails.
class FailingConsole final : public PosixConsole {
 public:
  // Null stands for no console at all, and open then fails.
  PosixConsole* inner = nullptr;
  // A set of kModelFail flags. A call whose flag is set returns false before it reaches inner. The
  // fills, the cursor calls, set_attribute, scroll, the text writes and flush_input have no flag
  // and always forward.
  unsigned failing = 0;

  // The inheritable flag is passed on to inner.
  bool open(bool inheritable) override { return inner != nullptr && inner->open(inheritable); }
  void close() override { inner->close(); }

  bool buffer_info(CONSOLE_SCREEN_BUFFER_INFO* info) override {
    return !fails(kModelFailBufferInfo) && inner->buffer_info(info);
  }
  DWORD fill_characters(WCHAR character, DWORD length, COORD start) override {
    return inner->fill_characters(character, length, start);
  }
  DWORD fill_attributes(WORD attribute, DWORD length, COORD start) override {
    return inner->fill_attributes(attribute, length, start);
  }
  bool set_cursor_position(COORD position) override { return inner->set_cursor_position(position); }
  bool set_cursor_info(const CONSOLE_CURSOR_INFO& cursor_info) override {
    return inner->set_cursor_info(cursor_info);
  }
  bool set_attribute(WORD attribute) override { return inner->set_attribute(attribute); }
  bool scroll(const SMALL_RECT& scroll, const SMALL_RECT* clip, COORD destination,
              ModelCell fill) override {
    return inner->scroll(scroll, clip, destination, fill);
  }
  bool read_region(CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord, SMALL_RECT* region,
                   bool wide) override {
    return !fails(kModelFailReadOutput) &&
           inner->read_region(buffer, buffer_size, buffer_coord, region, wide);
  }
  bool write_region(const CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                    SMALL_RECT* region, bool wide) override {
    return !fails(kModelFailWriteOutput) &&
           inner->write_region(buffer, buffer_size, buffer_coord, region, wide);
  }
  bool write_text(const char* bytes, std::size_t length) override {
    return inner->write_text(bytes, length);
  }
  bool write_wide_text(const WCHAR* units, std::size_t length) override {
    return inner->write_wide_text(units, length);
  }
  bool input_mode(DWORD* mode) override {
    return !fails(kModelFailGetMode) && inner->input_mode(mode);
  }
  bool set_input_mode(DWORD mode) override {
    return !fails(kModelFailSetMode) && inner->set_input_mode(mode);
  }
  bool flush_input() override { return inner->flush_input(); }
  bool read_keys(char* keys, DWORD to_read, DWORD* read) override {
    return !fails(kModelFailReadConsole) && inner->read_keys(keys, to_read, read);
  }
  bool read_wide_keys(WCHAR* units, DWORD to_read, DWORD* read) override {
    return !fails(kModelFailReadConsole) && inner->read_wide_keys(units, to_read, read);
  }

 private:
  // For example, kModelFailGetMode | kModelFailSetMode makes both mode calls fail while key reads
  // still go through.
  bool fails(unsigned call) const { return (failing & call) != 0; }
};

// The one model and the one wrapper that every hook works on. The wrapper is what gets installed,
// so failures can be switched on after installing.
ModelConsole g_model;
FailingConsole g_failing;

}  // namespace

// Fits the model to the given size and window, clears every failure flag and installs the wrapper
// around the model.
void platform_use_screen_model(int columns, int rows, SMALL_RECT window) {
  model_reset(g_model.model, columns, rows, window);
  g_failing.inner = &g_model;
  g_failing.failing = 0;
  install_console(&g_failing);
}

void platform_use_no_console() {
  // The failure flags stay as they were; with no inner, every open fails.
  g_failing.inner = nullptr;
  install_console(&g_failing);
}

void platform_use_terminal() {
  install_console(nullptr);
}

void platform_model_fail_calls(unsigned calls) {
  // Replaces the whole set rather than adding to it, and holds from the next call through the
  // wrapper.
  g_failing.failing = calls;
}

CHAR_INFO platform_model_cell(int column, int row) {
  CHAR_INFO info{};
  // The model's cell itself, read without the wrapper, so failure flags have no effect here.
  const ModelCell cell = model_cell(g_model.model, column, row);
  info.Char.UnicodeChar = cell.character;
  info.Attributes = cell.attribute;
  return info;
}

CONSOLE_CURSOR_INFO platform_model_cursor_info() {
  return g_model.model.cursor_info;
}

void platform_model_type_ahead(const WCHAR* keys) {
  // Keys up to the terminating zero go straight into the input queue, where the next read finds
  // them.
  for (; *keys != 0; ++keys) g_model.model.input.push_back(*keys);
}

void platform_model_type_while_reading(const WCHAR* keys) {
  // These keys reach the input queue only when a read finds it empty, so type-ahead keys are read
  // first.
  for (; *keys != 0; ++keys) g_model.model.typing.push_back(*keys);
}

int platform_model_pending_keys() {
  // Counts the keys in both queues: those typed ahead and those still to be typed.
  return static_cast<int>(g_model.model.input.size() + g_model.model.typing.size());
}
