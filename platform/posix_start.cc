// Process start-up on POSIX.
//
// Floating point: long double is the x87 double-extended format on x86 and
// x86-64, whose significand already has 64 bits with rounding to nearest, so
// nothing is set. Elsewhere long double is what the target makes it: IEEE
// quadruple (113 bits) on Linux for AArch64, RISC-V and s390x, which rounds
// less; plain double (53 bits) on Apple silicon and 32-bit ARM, where sums
// and capacities round as in double and can differ in the last place.
//
// Standard output is unbuffered. When it is the controlling terminal, it is
// replaced by a stream of ours that writes each text with one write() and
// tells the terminal layer that its cursor moved, so that a console operation
// that needs the cursor asks the terminal where it stands.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/posix_terminal.h"
#include "platform/standard_output.h"
#include "platform/start.h"

namespace {

// Ours, once standard output is the controlling terminal.
std::FILE* g_terminal_stream = nullptr;

// Writes all of the text to standard output's descriptor; returns how much
// went out.
std::size_t write_and_note(const char* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t written = write(STDOUT_FILENO, bytes + done, length - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  if (done > 0) terminal_note_standard_output();
  return done;
}

#if defined(__APPLE__)
int write_terminal_text(void*, const char* bytes, int length) {
  const std::size_t done = write_and_note(bytes, static_cast<std::size_t>(length));
  return done == 0 && length > 0 ? -1 : static_cast<int>(done);
}

std::FILE* open_terminal_stream() {
  return funopen(nullptr, nullptr, write_terminal_text, nullptr, nullptr);
}
#else
ssize_t write_terminal_text(void*, const char* bytes, std::size_t length) {
  // 0 reports an error to the C library.
  return static_cast<ssize_t>(write_and_note(bytes, length));
}

std::FILE* open_terminal_stream() {
  cookie_io_functions_t functions{};
  functions.write = write_terminal_text;
  return fopencookie(nullptr, "w", functions);
}
#endif

}  // namespace

void platform_start_process() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (!isatty(STDOUT_FILENO) || !terminal_is_controlling(STDOUT_FILENO)) return;
  std::FILE* stream = open_terminal_stream();
  if (stream == nullptr) return;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  std::fflush(stdout);
  stdout = stream;
  g_terminal_stream = stream;
}

bool standard_output_is_noted() {
  return g_terminal_stream != nullptr && stdout == g_terminal_stream;
}

bool platform_standard_output_is_console() {
  return standard_output_is_noted() || isatty(STDOUT_FILENO) != 0;
}

bool platform_standard_error_shares_console() {
  struct stat output {};
  struct stat error {};
  return isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0 &&
         fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &error) == 0 &&
         output.st_rdev == error.st_rdev;
}

bool platform_slash_switches() {
  return false;
}

std::string_view platform_command_name(const char* argv0) {
  if (argv0 == nullptr) return {};
  const std::string_view path(argv0);
  const std::size_t separator = path.rfind('/');
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

const char* platform_command_prompt() {
  return "a shell";
}

// The source folder of a program that runs from its build folder, where CMake
// left its cache beside it; empty for an installed program.
std::string source_folder_of_build() {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return {};
  std::string cache(exe, static_cast<std::size_t>(length));
  cache.erase(cache.rfind('/') + 1);
  cache += "CMakeCache.txt";
  std::FILE* file = std::fopen(cache.c_str(), "r");
  if (file == nullptr) return {};
  constexpr std::string_view kHome = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  std::string folder;
  char line[4096];
  while (folder.empty() && std::fgets(line, sizeof line, file) != nullptr) {
    const std::string_view text(line);
    if (text.substr(0, kHome.size()) != kHome) continue;
    folder = text.substr(kHome.size());
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
  }
  std::fclose(file);
  return folder;
}

std::string platform_manual(std::string_view program) {
  // A program built from the sources and not installed has no man page on
  // the system yet; the one in the sources reads the same.
  const std::string source = source_folder_of_build();
  std::string page = source + "/docs/" + std::string(program) + ".1";
  if (!source.empty() && access(page.c_str(), R_OK) == 0) return "man -l " + page;
  return "man " + std::string(program);
}
