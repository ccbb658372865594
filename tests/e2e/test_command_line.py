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
                                   "RIRAVUVAVU_METRICS_FILE", harness.manual("riravuvavu")):
                        self.assertIn(needed, out)
                else:
                    self.assertRegex(out.replace("\r\n", "\n"), version)
                self.assertNotIn("Loading", out)
                self.assertFalse(os.path.exists(self.path("benchcsv.log")))

    def test_service_switch_from_a_console_says_the_service_manager_did_not_start_it(self):
        self.write_file("results.dat", "#job=1;\n1.0 (1.0 Mpts)\n")
        result = self.run_binary("--service")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.startswith(text(
            "riravuvavu: --service is for the Windows service manager, which did not start this\n"
        ).encode()), result.stderr)
        self.assertFalse(os.path.exists(self.path("benchcsv.log")))

    def test_other_arguments_are_the_interval(self):
        # "/?" is an option only on Windows; "-x" and "--helpme" are no options.
        # Standard error names what was not taken as it stands.
        cases = [
            ("-x", "300.0", "'-x' is not a number of seconds; the interval is 300 s"),
            ("--helpme", "300.0", "'--helpme' is not a number of seconds; the interval is 300 s"),
            ("-5s", "300.0", "'-5s' is not a number of seconds from 0 up; the interval is 300 s"),
            ("2.5e1", "25.0", None),
            ("0", "0.0", "an interval of 0 s samples without a pause"),
        ]
        if not windows():
            cases.append(("/?", "300.0", "'/?' is not a number of seconds; the interval is 300 s"))
        self.write_file("results.dat", "#job=1;\n1.0 (1.0 Mpts)\n")
        for argument, interval, warning in cases:
            with self.subTest(argument=argument):
                monitor = self.start(argument)
                out = monitor.wait_for_output("No change in file size\r")
                self.assertTrue(
                    out.startswith(text(f"RiravUvavu started.  Interval = {interval} sec\n\n")), out)
                expected = text(f"riravuvavu: {warning}\n") if warning else ""
                self.assertEqual(monitor.stderr(), expected)
                monitor.stop()
                os.remove(self.path("benchcsv.log"))

    def test_usage_line_names_the_command_as_started(self):
        # Through a link of another name on POSIX; on Windows the .exe and
        # its folder are not part of the name.
        if windows():
            command, name, prompt = harness.BINARY, "riravuvavu", "DOS"
        else:
            command, name, prompt = self.path("bench-monitor"), "bench-monitor", "a shell"
            os.symlink(harness.BINARY, command)
        process = subprocess.Popen(
            harness.LAUNCHER + [command], cwd=self.folder, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
        )
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        banner = b"".join(process.stdout.readline() for _ in range(2)).decode()
        self.assertEqual(
            banner,
            text("RiravUvavu started.  Interval = 300.0 sec\n"
                 f"Call '{name} 900' or similar from {prompt} to change the interval.\n"),
        )

if __name__ == "__main__":
    harness.main()
