"""The options of the real binary: --help and --version answer and exit without
sampling or touching the log; every other argument is the interval."""

import os
import re
import subprocess

import harness
from harness import text



def windows():
    return harness.BINARY.endswith(".exe")


class CommandLineTest(harness.ScratchTest):
    def run_binary(self, *arguments):
        return subprocess.run(
            harness.LAUNCHER + [harness.BINARY, *arguments],
            cwd=self.folder,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=60,
        )

    def test_help_and_version_answer_and_exit(self):
        self.write_file("results.dat", "#job=1;\n1.0 (1.0 Mpts)\n")
        version = re.compile(r"riravuvavu [0-9]+\.[0-9]+\.[0-9]+\n")
        cases = [("--help", "usage"), ("-h", "usage"), ("--version", "version")]
        if windows():
            cases.append(("/?", "usage"))
        for argument, answer in cases:
            with self.subTest(argument=argument):
                # Later arguments change nothing.
                result = self.run_binary(argument, "5")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                out = result.stdout.decode()
                if answer == "usage":
                    self.assertTrue(out.startswith(text("Usage: riravuvavu [SECONDS]\n")), out)
                    for needed in ("300", "results.dat", "benchcsv.log",
                                   "RIRAVUVAVU_METRICS_FILE", "man riravuvavu"):
                        self.assertIn(needed, out)
                else:
                    self.assertRegex(out.replace("\r\n", "\n"), version)
                self.assertNotIn("Loading", out)
                self.assertFalse(os.path.exists(self.path("benchcsv.log")))

    def test_other_arguments_are_the_interval(self):
        # "/?" is an option only on Windows; "-x" and "--helpme" are no options.
        cases = [("-x", "300.0"), ("--helpme", "300.0"), ("-5", "300.0"), ("2.5e1", "25.0")]
        if not windows():
            cases.append(("/?", "300.0"))
        for argument, interval in cases:
            with self.subTest(argument=argument):
                monitor = self.start(argument)
                out = monitor.wait_for_output("No change in file size\r")
                self.assertTrue(
                    out.startswith(text(f"RiravUvavu started.  Interval = {interval} sec\n\n")), out)
                monitor.stop()
                os.remove(self.path("benchcsv.log"))


if __name__ == "__main__":
    harness.main()
