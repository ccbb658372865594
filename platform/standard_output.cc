/*
 * Formats printf-style text into a string and hands it to platform_write_text, so formatted output
 * takes the same path as plain text.
 */
#include "platform/standard_output.h"

#include <string>

void platform_print(std::FILE* stream, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  platform_print_arguments(stream, format, arguments);
  va_end(arguments);
}

void platform_print_arguments(std::FILE* stream, const char* format, std::va_list arguments) {
  std::va_list again;
  // The measuring vsnprintf consumes `arguments`, so the copy feeds the second pass.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  // An empty result or a formatting error (negative length) writes nothing.
  if (length > 0) {
    // One extra byte for the terminator vsnprintf writes; the resize drops it.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
    platform_write_text(stream, text);
  }
  va_end(again);
}
