#ifndef RIRAVUVAVU_PLATFORM_STANDARD_OUTPUT_H_
#define RIRAVUVAVU_PLATFORM_STANDARD_OUTPUT_H_

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

// Writes UTF-8 text to standard output or standard error. Where the stream is
// a Windows console, the text goes to it in UTF-16 through the console's own
// call, so that every name shows as the user typed it, whatever the console's
// code page; a file, a pipe or a terminal gets the UTF-8 bytes themselves.
void platform_write_text(std::FILE* stream, std::string_view text);
// The same for a text formatted as by fprintf.
void platform_print(std::FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void platform_print_arguments(std::FILE* stream, const char* format, std::va_list arguments)
    __attribute__((format(printf, 2, 0)));

// The console's row blanked from the cursor to its end in the current
// attribute by the console itself, as a terminal does (EL): the same screen
// as console_clear_to_eol's two fills give, without asking where the cursor
// stands. False, with nothing done, where the fills must do it: on Windows,
// and where the console is no terminal.
bool platform_clear_to_eol();

// Standard output and the console in one write: each text in turn to
// standard output, then the console row blanked from where the text leaves
// the cursor to the row's end in the current attribute, the same bytes in the
// same order as fwrite and then platform_clear_to_eol send for each. The
// texts lie one after another from `texts`, of the given lengths. Done only
// where standard output is the console's own terminal; false, with nothing
// written, anywhere else, and always on Windows, where the console's fills
// are no writes to standard output.
bool platform_print_and_clear_to_eol(const char* texts, std::span<const std::size_t> lengths);

// Whether standard output reaches the console's screen; false for a file or a
// pipe, where texts written one after another make the same bytes as the
// texts written at once.
bool platform_standard_output_is_console();

// Whether standard error shows on the very console that standard output
// shows on, so that a line written to one lands in a row of the other.
bool platform_standard_error_shares_console();

#endif  // RIRAVUVAVU_PLATFORM_STANDARD_OUTPUT_H_
