/*
 * Turns the first command-line argument into a request and holds the fixed texts printed for help,
 * version and a misplaced --service. Only argv[1] is read, and it is compared by exact equality,
 * so "--HELP" or "--help=x" match no option. Any argument that matches none, a number included,
 * yields kMonitor, and the interval is read from it elsewhere.
 */
#include "monitor/command_line.h"

#include <cstring>
#include <string>

#include "platform/start.h"

namespace {

// The fixed part of the help; usage_text adds the manual's location behind it.
constexpr char kUsage[] =
    "Usage: riravuvavu [SECONDS]\n"
    "       riravuvavu --help | --version\n"
    "\n"
    "Measures the throughput of a benchmark that appends its results to results.dat\n"
    "in the current folder. Every SECONDS it reads the whole file again, adds up the\n"
    "Mpts (millions of points) of its records, and from the first time the total\n"
    "grows prints the average throughput since then in kpts/sec. It runs until it\n"
    "is stopped (Ctrl+C). A second monitor in the same folder does not start.\n"
    "\n"
    "  SECONDS        seconds between samples, a decimal number; 300 without it.\n"
    "                 An argument that is not a number means 300, and 0 samples\n"
    "                 without a pause; standard error says so. Only the first\n"
    "                 argument is read.\n"
    "  -h, --help     show this help and exit (also /? on Windows)\n"
    "  --version      show the version and exit\n"
    "  --service      for the Windows service manager only: the monitor as the\n"
    "                 service RiravUvavu, in the folder its settings name\n"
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

// RIRAVUVAVU_VERSION is joined to the literals at compile time, so it must expand to a string
// literal.
constexpr char kVersion[] = "riravuvavu " RIRAVUVAVU_VERSION "\n";

}  // namespace

CommandLineRequest command_line_request(int argc, char** argv) {
  // With no argument the monitor samples at the default interval.
  if (argc < 2) return CommandLineRequest::kMonitor;
  const char* const argument = argv[1];
  const auto is = [argument](const char* option) { return std::strcmp(argument, option) == 0; };
  // "/?" counts as help only where the platform's switches begin with "/"; elsewhere it falls
  // through to kMonitor.
  if (is("--help") || is("-h") || (platform_slash_switches() && is("/?"))) {
    return CommandLineRequest::kHelp;
  }
  if (is("--version")) return CommandLineRequest::kVersion;
  if (is("--service")) return CommandLineRequest::kService;
  // A mistyped option also lands here and is then read as the interval.
  return CommandLineRequest::kMonitor;
}

std::string usage_text() {
  // The manual's location depends on the platform, so it is joined at run time rather than kept in
  // kUsage.
  return std::string(kUsage) + "The manual: " + platform_manual("riravuvavu") + "\n";
}

const char* version_text() {
  return kVersion;
}

// Printed when --service comes from a shell rather than the service manager.
const char* service_switch_text() {
  return "riravuvavu: --service is for the Windows service manager, which did not start this\n"
         "program. To sample the folder you are in, run riravuvavu [SECONDS]; the service\n"
         "RiravUvavu is installed with the MSI package.\n";
}
