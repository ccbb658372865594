// The switches that every program of ours answers at once, without doing its
// work and without creating anything: a request for its usage or its version.
// One table serves the monitor, the view and the chart, so that they cannot
// drift apart.
#ifndef RIRAVUVAVU_PLATFORM_COMMAND_SWITCHES_H_
#define RIRAVUVAVU_PLATFORM_COMMAND_SWITCHES_H_

#include <cstdio>
#include <string_view>

enum class CommandSwitch { kNone, kHelp, kVersion };

// What one argument asks for. "-h" and "--help" ask for the usage and
// "--version" for the version, everywhere. Where the platform's commands take
// switches that begin with "/" (Windows), "/?", "-?", "/h" and "/help" ask for
// the usage too, in any case, as Windows users type them. Any other argument,
// "/?" on Linux among them (a path there), is none.
CommandSwitch platform_command_switch(std::string_view argument);

// Answers such a request on standard output, the usage through print_usage
// and the version as version_line; true when the argument was one, and the
// program then ends with status 0.
bool platform_answer_command_switch(std::string_view argument,
                                    void (*print_usage)(std::FILE* stream),
                                    const char* version_line);

#endif  // RIRAVUVAVU_PLATFORM_COMMAND_SWITCHES_H_
