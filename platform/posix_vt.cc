/*
 * Builds a terminal escape sequence into a string from its form in kVtSequences, putting the given
 * numbers in as decimal text where the form marks them.
 */
#include "platform/posix_vt.h"

#include <charconv>

namespace {

// An int takes at most eleven characters in decimal, so sixteen always hold it.
void append_number(std::string& out, int number) {
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, end);
}

}  // namespace

// A '#' takes the next number, or 0 once the numbers run out; a '*' takes every number left,
// joined by ';', and writes nothing when none is left; every other character is copied. For
// example, a form "<ESC>[*m" with {1, 31} gives "<ESC>[1;31m", and any '#' after a '*' gives 0.
void vt_append(std::string& out, Vt sequence, std::span<const int> numbers) {
  const char* form = kVtSequences[static_cast<std::size_t>(sequence)].form;
  auto next = numbers.begin();
  for (; *form != '\0'; ++form) {
    if (*form == '#') {
      append_number(out, next != numbers.end() ? *next++ : 0);
    } else if (*form == '*') {
      for (auto number = next; number != numbers.end(); ++number) {
        if (number != next) out += ';';
        append_number(out, *number);
      }
      next = numbers.end();
    } else {
      out += *form;
    }
  }
}
