// Process start-up on Windows. The console, timing and sleep calls are the
// real Win32 API, declared by <windows.h>; only the start-up and the one
// call on standard output are our own.
#include <cstdio>
#include <cstring>

#include "platform/standard_output.h"
#include "platform/start.h"
#include "platform/win32_console.h"

namespace {

// x87 control word: bits 8-9 select the significand (11 = 64 bits), bits
// 10-11 the rounding (00 = to nearest).
constexpr unsigned short kPrecisionControlMask = 0x0300;
constexpr unsigned short kPrecision64Bits = 0x0300;
constexpr unsigned short kRoundingControlMask = 0x0c00;

// long double arithmetic runs on the x87 unit, which Windows starts at 53
// bits and which the C runtime or a loaded DLL may set again. The control
// word is loaded directly: on x86-64 the runtime's _control87 and _controlfp
// leave the x87 precision as it is.
void set_extended_precision() {
  unsigned short control_word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control_word));
  control_word = static_cast<unsigned short>(
      (control_word & ~(kPrecisionControlMask | kRoundingControlMask)) | kPrecision64Bits);
  __asm__ volatile("fldcw %0" : : "m"(control_word));
}

}  // namespace

void platform_start_process() {
  set_extended_precision();
  // Text mode stays: a line end reaches a file or a pipe as CR LF. Without a
  // buffer every text is on the console before a console call acts at its
  // cursor, and before the sleep that follows a status text.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // The C runtime buffers standard error that goes to a file or a pipe: a
  // reason must be there at once, as on a console.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

bool platform_clear_to_eol() {
  // The console's fills do it.
  return false;
}

bool platform_print_and_clear_to_eol(const char*, std::span<const std::size_t>) {
  // The console's fills go to the screen buffer, not through standard output:
  // there is no second write to save.
  return false;
}

bool platform_standard_output_is_console() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool platform_standard_error_shares_console() {
  // A process has one console at most: both on it is both on the same.
  DWORD mode = 0;
  return platform_standard_output_is_console() &&
         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool platform_slash_switches() {
  return true;
}

std::string_view platform_command_name(const char* argv0) {
  if (argv0 == nullptr) return {};
  std::string_view name(argv0);
  const std::size_t separator = name.find_last_of("\\/:");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  constexpr std::string_view kSuffix = ".exe";
  if (name.size() > kSuffix.size() &&
      _strnicmp(name.data() + name.size() - kSuffix.size(), kSuffix.data(), kSuffix.size()) == 0) {
    name.remove_suffix(kSuffix.size());
  }
  return name;
}

const char* platform_command_prompt() {
  return "DOS";
}

std::string platform_manual(std::string_view program) {
  return "README.txt, beside " + std::string(program) + ".exe";
}
