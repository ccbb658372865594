#ifndef RIRAVUVAVU_PLATFORM_START_H_
#define RIRAVUVAVU_PLATFORM_START_H_

#include <string>
#include <string_view>

// Process start-up, called first thing in main on every platform: sets the
// floating-point precision to a 64-bit significand with rounding to nearest,
// makes standard output unbuffered so that each text reaches the console at
// once. (The terminal is put back when a signal ends the process once the
// console layer first changes its modes, cursor or colours, not here.)
void platform_start_process();

// Whether the platform's commands take switches that begin with "/", as
// "/?" for help on Windows.
bool platform_slash_switches();

// The command's name as the user typed it, from argv[0]: what follows the
// last folder separator, without the ".exe" that Windows adds; empty when
// argv[0] names nothing.
std::string_view platform_command_name(const char* argv0);
// Where the user types commands, for the usage line: "DOS" on Windows, "a
// shell" elsewhere.
const char* platform_command_prompt();
// Where the manual of `program` is: its man page (the Debian package installs
// them; a program run from its build folder names the page in the sources,
// "man -l SOURCES/docs/PROGRAM.1"), or on Windows the README.txt that stands
// beside the programs.
std::string platform_manual(std::string_view program);

#endif  // RIRAVUVAVU_PLATFORM_START_H_
