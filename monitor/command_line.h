// The command line's options beside the interval: a request for the usage or
// for the version is answered without sampling and without touching the
// benchmark log. Every other argument is the interval (parse_interval).
#ifndef RIRAVUVAVU_MONITOR_COMMAND_LINE_H_
#define RIRAVUVAVU_MONITOR_COMMAND_LINE_H_

#include <string>

enum class CommandLineRequest { kMonitor, kHelp, kVersion, kService };

// What the first argument asks for: "--help" or "-h" (and "/?" where the
// platform's switches begin with "/") the usage, "--version" the version,
// "--service" the monitor as a Windows service.
CommandLineRequest command_line_request(int argc, char** argv);

// What --help prints.
std::string usage_text();
// What --version prints: the name and the version of the build.
const char* version_text();
// What standard error says when --service was given to a program that the
// service manager did not start.
const char* service_switch_text();

#endif  // RIRAVUVAVU_MONITOR_COMMAND_LINE_H_
