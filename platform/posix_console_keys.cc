// Single keys from the controlling terminal. The console's input mode 0 is
// the terminal's raw mode (posix_terminal_modes.cc); the keys are read here on a
// descriptor of our own, after a poll() that ends at the timeout or at a
// signal such as the SIGWINCH of a resize. The terminal layer's signal
// handler already puts the terminal's mode and looks back when a signal ends
// the process.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "platform/console_keys.h"
#include "platform/posix_terminal.h"
#include "platform/posix_utf8.h"
#include "platform/win32_console.h"
#include "platform/win32_timing.h"

namespace {

constexpr unsigned char kEscape = 0x1B;

struct Found {
  DWORD input_mode = 0;
  WORD attribute = 7;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
};
Found g_found;

// Bytes read from the terminal and not yet taken as keys: several keys, or a
// pasted text, can arrive in one read.
unsigned char g_pending[64];
std::size_t g_pending_count = 0;

int keys_descriptor() {
  static const int fd = terminal_open(false);
  return fd;
}

void drop_pending(std::size_t count) {
  for (std::size_t i = count; i < g_pending_count; ++i) g_pending[i - count] = g_pending[i];
  g_pending_count -= count;
}

// The length of the key that the pending bytes start with. An escape
// followed by more bytes of the same read is a sequence that a key without a
// character sends (CSI ... final byte, or SS3 and one byte); Esc alone is 1.
std::size_t key_length() {
  if (g_pending[0] != kEscape || g_pending_count == 1) {
    // A byte that starts no sequence is a key of its own.
    const std::size_t length = std::max<std::size_t>(utf8_sequence_length(g_pending[0]), 1);
    return std::min(length, g_pending_count);
  }
  if (g_pending[1] == 'O') return g_pending_count >= 3 ? 3 : g_pending_count;
  if (g_pending[1] != '[') return 2;
  std::size_t end = 2;
  while (end < g_pending_count && !(g_pending[end] >= 0x40 && g_pending[end] <= 0x7E)) ++end;
  return end < g_pending_count ? end + 1 : g_pending_count;
}

int take_key() {
  const std::size_t length = key_length();
  const unsigned char lead = g_pending[0];
  int key = kConsoleOtherKey;
  if (length == 1) {
    key = lead;
  } else {
    Utf8Decoder decoder;
    Utf8Step step = Utf8Step::kPending;
    for (std::size_t i = 0; i < length; ++i) step = decoder.take(g_pending[i]);
    // Latin-1 letters, the only ones a UTF-16 unit of one byte could name.
    if (step == Utf8Step::kWhole && decoder.code_point() < 0x100) {
      key = static_cast<int>(decoder.code_point());
    }
  }
  drop_pending(length);
  return key;
}

}  // namespace

bool platform_console_keys_begin() {
  const HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  const bool taken = GetConsoleMode(input, &g_found.input_mode) && SetConsoleMode(input, 0);
  CloseHandle(input);
  if (!taken || keys_descriptor() < 0) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (terminal_query(keys_descriptor(), &info)) g_found.attribute = info.wAttributes;
  g_found.cursor = terminal_shadow(keys_descriptor()).cursor_info;
  return true;
}

void platform_console_keys_end() {
  const HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input != INVALID_HANDLE_VALUE) {
    SetConsoleMode(input, g_found.input_mode);
    CloseHandle(input);
  }
  const HANDLE output =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (output != INVALID_HANDLE_VALUE) {
    SetConsoleTextAttribute(output, g_found.attribute);
    SetConsoleCursorInfo(output, &g_found.cursor);
    CloseHandle(output);
  }
}

int platform_console_read_key(DWORD milliseconds) {
  const int fd = keys_descriptor();
  if (g_pending_count > 0) return take_key();
  if (fd < 0) {
    // Without a terminal the caller still waits the time, never spins.
    Sleep(milliseconds);
    return kConsoleNoKey;
  }
  pollfd ready{fd, POLLIN, 0};
  // A signal (EINTR) ends the wait early on purpose: it may be a resize.
  if (poll(&ready, 1, static_cast<int>(milliseconds)) <= 0) return kConsoleNoKey;
  const ssize_t got = read(fd, g_pending, sizeof g_pending);
  if (got <= 0) return kConsoleNoKey;
  g_pending_count = static_cast<std::size_t>(got);
  return take_key();
}
