// Process start-up on Windows. The console, timing and sleep calls are the
// real Win32 API, declared by <windows.h>; only the start-up, the command
// line and the calls on standard output are our own.
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/standard_output.h"
#include "platform/start.h"
#include "platform/win32_console.h"
#include "platform/windows_text.h"

// The C runtime's own splitting of the wide command line into arguments, by
// the rules that gave main its argv; msvcrt.dll exports it, no header
// declares it.
struct WideStartInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expand_wildcards, WideStartInfo* start_info);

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

void platform_write_text(std::FILE* stream, std::string_view text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // The console takes UTF-16 through its own call, whatever its code page;
  // line ends as the runtime's text mode gives them, CR LF.
  std::fflush(stream);
  std::string lines;
  for (const char character : text) {
    if (character == '\n') lines += '\r';
    lines += character;
  }
  const std::wstring wide = windows_wide(lines);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    if (WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) == 0 || written == 0) {
      return;
    }
    done += written;
  }
}

char** platform_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  WideStartInfo start_info{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &start_info) != 0 || count != argc ||
      wide == nullptr) {
    return argv;
  }
  // Held for the process's life, as argv is.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(windows_utf8(wide[i]));
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers.data();
}

std::optional<std::string> platform_environment_variable(const char* name) {
  const wchar_t* value = _wgetenv(windows_wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return windows_utf8(value);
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
  // The zip and the installer both put the programs in bin\ and README.txt
  // in the folder above it.
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (length < module.size()) {
      module.resize(length);
      break;
    }
    module.resize(module.size() * 2);
  }
  const std::filesystem::path readme =
      std::filesystem::path(module).parent_path().parent_path() / L"README.txt";
  std::error_code error;
  if (!module.empty() && std::filesystem::is_regular_file(readme, error)) {
    return windows_utf8(readme.native());
  }
  return "README.txt, one folder up from " + std::string(program) + ".exe";
}
