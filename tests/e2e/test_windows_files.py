"""The Windows build's files under Wine, shared with other Windows programs: a
benchmark that renames a new results.dat over the old one while a sample reads
it, and a program that holds the log with no sharing, as spreadsheets do, while
the total stands still and when Ctrl+C stops the monitor."""

import os
import re
import signal
import subprocess

import harness
import shared
from harness import text

HEADER = shared.LOG_HEADER + "\n"
# What a process ended by Ctrl+C exits with, as a Linux exit status: the low
# byte of STATUS_CONTROL_C_EXIT (0xC000013A).
CONTROL_C_EXIT = 0x3A

FINAL = " OK ("  # the loader's final text, once per sample


def helper(name):
    """A test program built beside the monitor."""
    return os.path.join(os.path.dirname(harness.BINARY), name)


class WindowsFilesTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        if not harness.EMULATOR:
            self.skipTest("runs the Windows build under Wine")

    def test_results_file_renamed_over_during_samples(self):
        self.write_file("results.dat", b"#job=1;n=1;\r\n1.0 (1.0 Mpts) job 1\r\n" * 200000)
        monitor = self.start("0")
        monitor.wait_for_sample(1, timeout=120)
        # Rounds of renames until several samples ran while a round ran: a
        # loaded machine reads the file more slowly than a quiet one.
        samples_during = 0
        for _ in range(20):
            samples_before = monitor.stdout().count(FINAL)
            replacer = subprocess.run(
                [*harness.EMULATOR, helper("results_replacer.exe"), "200"],
                cwd=self.folder,
                capture_output=True,
                text=True,
                timeout=300,
            )
            self.assertEqual(replacer.returncode, 0, replacer.stdout + replacer.stderr)
            samples_during += monitor.stdout().count(FINAL) - samples_before
            if samples_during > 3:
                break
        self.assertGreater(samples_during, 3)
        # The file was never missing to a sample.
        self.assertEqual(monitor.stderr(),
                         harness.text("riravuvavu: an interval of 0 s samples without a pause\n"))

    def test_runs_with_no_console_and_output_on_nul(self):
        # As Task Scheduler starts it at logon: no console at all, standard
        # output on NUL. It samples, logs and writes the metrics file.
        self.write_file("results.dat", b"#job=1;n=1;\r\n1.0 (1.0 Mpts) job 1\r\n")
        environment = dict(os.environ, RIRAVUVAVU_METRICS_FILE="riravuvavu.prom")
        with open(self.path("stderr"), "wb") as errors:
            monitor = subprocess.Popen(
                [*harness.LAUNCHER, "--detached", harness.BINARY, "0.2"],
                cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=errors, env=environment, start_new_session=True,
            )
        self.addCleanup(monitor.wait)
        self.addCleanup(monitor.kill)
        prom = self.path("riravuvavu.prom")

        def samples():
            try:
                with open(prom) as f:
                    match = re.search(r"\nriravuvavu_samples_total\{[^}]*\} (\d+)", f.read())
            except OSError:
                return 0
            return int(match[1]) if match else 0

        harness.wait_until(lambda: samples() >= 2, 120, "two samples in the metrics file")
        self.write_file("results.dat", b"#job=1;n=1;\r\n1.0 (1.0 Mpts) job 1\r\n" * 3)
        harness.wait_until(lambda: "3.0," in self.read_file("benchcsv.log"), 120, "a log row")
        self.assertIsNone(monitor.poll())
        self.assertTrue(self.read_file("benchcsv.log").startswith(
            shared.LOG_HEADER + "\r\n"))
        self.assertEqual(self.read_file("stderr"), "")

    def lock(self, name):
        """Holds the file with no sharing until the returned function is called."""
        locker = subprocess.Popen(
            [*harness.EMULATOR, helper("file_locker.exe"), name],
            cwd=self.folder,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        self.assertEqual(locker.stdout.readline().strip(), "held")

        def release():
            locker.communicate("\n", timeout=120)
            self.assertEqual(locker.returncode, 0)

        return release

    def monitor_process(self):
        """The Linux process in which Wine runs the monitor itself (not the
        launcher), found by its program and its folder."""

        def find():
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        program = f.read().split(b"\0")[0].decode(errors="replace")
                    folder = os.readlink(f"/proc/{pid}/cwd")
                except OSError:
                    continue
                if program.endswith("riravuvavu.exe") and folder == self.folder:
                    return int(pid)
            return None

        return harness.wait_until(find, what="the monitor's process")

    def test_locked_results_file_keeps_the_metrics_totals(self):
        # The screen and the log show a locked results.dat as they always
        # did, "File empty" and a total of 0; the metrics file keeps the
        # total it last read, and says why its samples are skipped.
        self.write_file("results.dat", b"#job=1;n=1;\r\n2.5 (2.5 Mpts) job 1\r\n")
        environment = dict(os.environ, RIRAVUVAVU_METRICS_FILE="riravuvavu.prom")
        monitor = self.start("0.2", env=environment)
        prom = self.path("riravuvavu.prom")

        def metrics():
            try:
                with open(prom, encoding="utf-8") as f:
                    return f.read()
            except OSError:
                return ""

        harness.wait_until(lambda: "riravuvavu_results_mpts" in metrics(), 120, "a total")
        release = self.lock("results.dat")
        reason = 'reason="cannot read results.dat: Permission denied"} '
        harness.wait_until(lambda: reason in metrics(), 120, "the skipped sample")
        written = metrics()
        release()
        self.assertRegex(written, r"\nriravuvavu_results_mpts\{[^}]*\} 2\.5\n")
        self.assertRegex(written, r"\nriravuvavu_skipped_samples_total\{[^}]*\} [1-9]")
        self.assertIn(text("OK (1 results)\n"), monitor.stdout())
        self.assertIn("File empty", monitor.stdout())
        harness.wait_until(lambda: "skipped_since" not in metrics(), 120, "a sample that reads")
        self.assertRegex(metrics(), r"\nriravuvavu_results_mpts\{[^}]*\} 2\.5\n")

    def test_lock_that_ends_while_the_total_stands_still(self):
        self.write_file("results.dat", "#job=1;\r\n1.0 (1.0 Mpts)\r\n")
        monitor = self.start("0.2")
        monitor.wait_for_sample(1, timeout=120)
        release = self.lock("benchcsv.log")
        self.write_file("results.dat", "#job=1;\r\n1.0 (1.0 Mpts)\r\n#job=2;\r\n2.0 (2.0 Mpts)\r\n")
        harness.wait_until(lambda: "cannot write" in monitor.stderr(), 120, "the kept row")
        release()
        harness.wait_until(lambda: "writable again" in monitor.stderr(), 120, "the kept row written")
        log = self.read_file("benchcsv.log").split(text("\n"))
        self.assertEqual(log[0] + "\n", HEADER)
        self.assertRegex(log[1], r"^[0-9]+,3\.0,0\.00$")
        self.assertEqual(log[2:], [""])
        self.assertEqual(len(monitor.stderr().splitlines()), 2, monitor.stderr())

    def test_ctrl_c(self):
        """Ctrl+C, which Wine delivers as SIGINT to the program's process: the
        header row that the locked log could not take goes to standard error,
        or to the log when the lock ended before; without kept rows the
        monitor ends at once."""
        self.write_file("results.dat", "#job=1;\r\n1.0 (1.0 Mpts)\r\n")
        for locked, released in ((True, False), (True, True), (False, False)):
            with self.subTest(locked=locked, released=released):
                release = self.lock("benchcsv.log") if locked else None
                monitor = self.start("300")
                monitor.wait_for_sample(1, timeout=120)
                if locked:
                    harness.wait_until(lambda: "cannot write" in monitor.stderr(), 120, "the message")
                if released:
                    release()
                os.kill(self.monitor_process(), signal.SIGINT)
                self.assertEqual(monitor.process.wait(timeout=120), CONTROL_C_EXIT)
                lines = monitor.stderr().splitlines(keepends=True)
                if not locked:
                    self.assertEqual(lines, [])
                elif released:
                    self.assertIn("writable again", lines[1])
                    self.assertEqual(len(lines), 2, lines)
                    self.assertEqual(self.read_file("benchcsv.log"), text(HEADER))
                else:
                    self.assertEqual(lines[1:], [
                        text("riravuvavu: these rows could not be written to benchcsv.log:\n"),
                        text(HEADER)])
                    release()
                os.remove(self.path("benchcsv.log"))


if __name__ == "__main__":
    harness.main()
