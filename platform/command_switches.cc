/*
 * Matches one argument against a fixed table of help and version spellings and answers it. Dash
 * spellings must match exactly. The slash spellings and "-?" match in any case, and only where
 * platform_slash_switches says the platform takes them. platform_answer_command_switch prints the
 * usage or the version line to standard output for a recognised switch and returns whether it did.
 */
#include "platform/command_switches.h"

#include <algorithm>
#include <cctype>

#include "platform/start.h"

namespace {

struct SwitchSpelling {
  std::string_view text;
  CommandSwitch request;
  // Windows' own spellings: taken only where switches begin with "/", and
  // in any case, as the system's own commands take them.
  bool windows_only;
};

constexpr SwitchSpelling kSpellings[] = {
    {"-h", CommandSwitch::kHelp, false},
    {"--help", CommandSwitch::kHelp, false},
    {"--version", CommandSwitch::kVersion, false},
    {"/?", CommandSwitch::kHelp, true},
    {"-?", CommandSwitch::kHelp, true},
    {"/h", CommandSwitch::kHelp, true},
    {"/help", CommandSwitch::kHelp, true},
};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The four-iterator std::equal also compares lengths, so "/he" does not match "/help". Each char
  // goes to tolower as unsigned char, so bytes above 127 are not passed as negative values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

CommandSwitch platform_command_switch(std::string_view argument) {
  const bool slash_switches = platform_slash_switches();
  for (const SwitchSpelling& spelling : kSpellings) {
    // The first entry that matches gives the request. For example, "/HELP" gives kHelp where
    // slashes begin switches and kNone elsewhere.
    if (spelling.windows_only ? slash_switches && same_ignoring_case(argument, spelling.text)
                              : argument == spelling.text) {
      return spelling.request;
    }
  }
  return CommandSwitch::kNone;
}

bool platform_answer_command_switch(std::string_view argument,
                                    void (*print_usage)(std::FILE* stream),
                                    const char* version_line) {
  switch (platform_command_switch(argument)) {
    case CommandSwitch::kHelp:
      print_usage(stdout);
      return true;
    // The version line is written as given, with no line end added.
    case CommandSwitch::kVersion:
      std::fputs(version_line, stdout);
      return true;
    case CommandSwitch::kNone:
      break;
  }
  return false;
}
