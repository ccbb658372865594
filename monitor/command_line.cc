#include "monitor/command_line.h"

#include <string>

#include "platform/start.h"

namespace {

constexpr char kUsage[] =
    "Usage: riravuvavu [SECONDS]\n"
    "       riravuvavu --help | --version\n"
    "\n"
    "Measures the throughput of a benchmark that appends its results to results.dat\n"
    "in the current folder. Every SECONDS it reads the whole file again, adds up the\n"
    "Mpts (millions of points) of its records, and from the first time the total\n"
    "grows prints the average throughput since then in kpts/sec. It runs until it\n"
    "is stopped (Ctrl+C).\n"
    "\n"
    "  SECONDS        seconds between samples, a decimal number; 300 without it.\n"
    "                 An argument that is not a number means 300, and 0 samples\n"
    "                 without a pause; standard error says so. Only the first\n"
    "                 argument is read.\n"
    "  -h, --help     show this help and exit (on Windows also /?, -?, /h, /help)\n"
    "  --version      show the version and exit\n"
    "\n"
    "Files, in the current folder:\n"
    "  results.dat    read at every sample, never written\n"
    "  benchcsv.log   appended: a header row at every start, then a row (uptime,\n"
    "                 Mpts in file, estimate kpts/sec) for every sample at which\n"
    "                 the total grew\n"
    "\n"
    "Environment:\n"
    "  RIRAVUVAVU_METRICS_FILE   write Prometheus metrics to this file after every\n"
    "                            sample\n"
    "\n";

constexpr char kVersion[] = "riravuvavu " RIRAVUVAVU_VERSION "\n";

}  // namespace

CommandSwitch command_line_request(int argc, char** argv) {
  return argc < 2 ? CommandSwitch::kNone : platform_command_switch(argv[1]);
}

std::string usage_text() {
  return std::string(kUsage) + "The manual: " + platform_manual("riravuvavu") + "\n";
}

const char* version_text() {
  return kVersion;
}
