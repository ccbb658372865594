// The monitor's answers to the switches of platform/command_switches.h, which
// it takes in its first argument only: a request for the usage or for the
// version is answered without sampling and without touching the benchmark
// log. Every other first argument is the interval (parse_interval).
#ifndef RIRAVUVAVU_MONITOR_COMMAND_LINE_H_
#define RIRAVUVAVU_MONITOR_COMMAND_LINE_H_

#include <string>

#include "platform/command_switches.h"

// What the first argument asks for, if anything.
CommandSwitch command_line_request(int argc, char** argv);

// What --help prints.
std::string usage_text();
// What --version prints: the name and the version of the build.
const char* version_text();

#endif  // RIRAVUVAVU_MONITOR_COMMAND_LINE_H_
