// The switches that the monitor, the view and the chart answer, on the
// platform the test runs on: Linux takes the dash forms only, Windows its own
// slash forms beside them.
#include "platform/command_switches.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/start.h"

namespace {

struct SwitchCase {
  std::string_view argument;
  CommandSwitch on_linux;
  CommandSwitch on_windows;
};

constexpr CommandSwitch kNone = CommandSwitch::kNone;
constexpr CommandSwitch kHelp = CommandSwitch::kHelp;
constexpr CommandSwitch kVersion = CommandSwitch::kVersion;

constexpr SwitchCase kCases[] = {
    {"-h", kHelp, kHelp},
    {"--help", kHelp, kHelp},
    {"--version", kVersion, kVersion},
    {"/?", kNone, kHelp},
    {"-?", kNone, kHelp},
    {"/h", kNone, kHelp},
    {"/H", kNone, kHelp},
    {"/help", kNone, kHelp},
    {"/HELP", kNone, kHelp},
    {"/Help", kNone, kHelp},
    // The dash forms are exact: a path or an interval that looks like one is
    // no switch.
    {"-H", kNone, kNone},
    {"--HELP", kNone, kNone},
    {"--helpme", kNone, kNone},
    {"-help", kNone, kNone},
    {"--version2", kNone, kNone},
    {"/version", kNone, kNone},
    {"/he", kNone, kNone},
    {"/?x", kNone, kNone},
    {"?", kNone, kNone},
    {"/", kNone, kNone},
    {"", kNone, kNone},
    {"300", kNone, kNone},
    {"benchcsv.log", kNone, kNone},
};

TEST(CommandSwitches, EachSpellingOnItsPlatform) {
  const bool windows = platform_slash_switches();
  for (const SwitchCase& one : kCases) {
    EXPECT_EQ(platform_command_switch(one.argument), windows ? one.on_windows : one.on_linux)
        << "argument '" << one.argument << "'";
  }
}

}  // namespace
