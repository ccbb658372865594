/*
 * Keeps whether standard output's row is open, and before a reason goes to standard error ends
 * that row with a line end, but only where the platform says both streams share one console.
 * working_folder names the current path, or "." when it cannot be had.
 */
#include "monitor/reasons.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/standard_output.h"

namespace {

bool g_output_row_open = false;

}  // namespace

void note_output_row_open(bool open) {
  g_output_row_open = open;
}

void begin_reason() {
  if (g_output_row_open && platform_standard_error_shares_console()) {
    std::fputs("\n", stdout);
    // Cleared so that a second reason in a row does not add a second empty line.
    g_output_row_open = false;
  }
}

void report_reason(const char* format, ...) {
  begin_reason();
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

std::string working_folder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return ".";
  try {
    return folder.string();
  } catch (const std::exception&) {
    // A name that the narrow character set cannot spell.
    return ".";
  }
}
