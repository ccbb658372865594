"""The monitor end to end: banner, log rows and status texts of the real binary
while the test rewrites results.dat between samples."""

import os
import re

import harness
import shared
from harness import text

LOADING = shared.LOADING


def usage():
    """The usage line: the command as it was started, and where commands are typed."""
    prompt = "DOS" if harness.BINARY.endswith(".exe") else "a shell"
    return f"Call 'riravuvavu 900' or similar from {prompt} to change the interval.\n"


HEADER = shared.LOG_HEADER + "\n"


def record(job, mpts, timed=False):
    return shared.record(job, mpts, timed, line_end="\r\n")


def loaded(count):
    return f"{LOADING}{LOADING} OK ({count} results)\n"


def system_uptime():
    try:
        with open("/proc/uptime") as f:
            return float(f.read().split()[0])
    except OSError:
        return None


class MonitorTest(harness.ScratchTest):
    def test_banner_without_argument_and_first_sample(self):
        self.write_file("results.dat", record(1, 2.5) + record(2, 9.0, timed=True))
        monitor = self.start()
        out = monitor.wait_for_output("No change in file size\r")
        self.assertEqual(
            out,
            text("RiravUvavu started.  Interval = 300.0 sec\n" + usage() + "\n"
                 + loaded(2) + "No change in file size\r"),
        )
        self.assertEqual(self.read_file("benchcsv.log"), text(HEADER))

    def test_argument_that_is_no_number_keeps_300_without_usage_line(self):
        monitor = self.start("abc")
        out = monitor.wait_for_output("No change in file size\r")
        self.assertEqual(
            out,
            text("RiravUvavu started.  Interval = 300.0 sec\n\n"
                 + f"{LOADING}{LOADING} File empty" + "No change in file size\r"),
        )

    def test_samples_follow_the_file(self):
        results = record(1, 1.5) + record(2, 2.0) + record(3, 7.0, timed=True)
        self.write_file("results.dat", results)
        monitor = self.start("1")

        def sample(number, pattern):
            shown = monitor.wait_for_sample(number)
            self.assertRegex(shown, "^" + pattern + "$")
            return shown

        nl = re.escape(text("\n"))
        sample(1, re.escape(text(" OK (3 results)\n")) + "No change in file size\r")
        # Growth: this sample becomes the baseline.
        results += record(4, 0.5)
        self.write_file("results.dat", results)
        sample(2, re.escape(text(" OK (4 results)\nuptime+0 Mpts+0.0   No estimate so far\n")))
        sample(3, re.escape(text(" OK (4 results)\n")) + r"uptime\+[0-9]+   No change in file size\r")
        results += record(5, 1.0) + record(6, 100.0, timed=True)
        self.write_file("results.dat", results)
        shown = sample(4, re.escape(text(" OK (6 results)\n"))
                       + r"uptime\+([0-9]+) Mpts\+1\.0   Estimate ([0-9.]+) kpts/sec" + nl)
        seconds = int(re.search(r"uptime\+([0-9]+)", shown).group(1))
        estimate = re.search(r"Estimate ([0-9.]+)", shown).group(1)
        self.assertGreaterEqual(seconds, 2)
        self.assertLessEqual(float(estimate), 1000.0 / seconds)
        self.assertGreater(float(estimate), 1000.0 / (seconds + 1))
        # The file disappears: its total falls to 0.0, which is no change.
        os.remove(self.path("results.dat"))
        sample(5, re.escape(" File empty") + r"uptime\+[0-9]+   No change in file size\r")

        # Every text of the run, byte for byte where the clock does not enter.
        self.assertRegex(
            monitor.stdout(),
            "(?s)^" + re.escape(text("RiravUvavu started.  Interval = 1.0 sec\n\n"))
            + re.escape(LOADING) + ".*" + re.escape(LOADING + LOADING + " File empty")
            + r"uptime\+[0-9]+   No change in file size\r",
        )
        self.assertEqual(monitor.stdout().count(LOADING + LOADING), 5)

        rows = self.read_file("benchcsv.log").split(text("\n"))
        self.assertEqual(rows[0] + "\n", HEADER)
        self.assertRegex(rows[1], r"^[0-9]+,4\.0,0\.00$")
        self.assertEqual(rows[2].split(",")[1:], ["5.0", estimate])
        self.assertEqual(rows[3:], [""])
        columns_apart = int(rows[2].split(",")[0]) - int(rows[1].split(",")[0])
        self.assertIn(columns_apart, (seconds, seconds + 1))
        uptime = system_uptime()
        if uptime is not None:
            self.assertLessEqual(abs(int(rows[2].split(",")[0]) - uptime), 30)

    def test_second_run_appends_a_second_header(self):
        self.write_file("benchcsv.log", text(HEADER + "97,52.5,0.00\n"))
        monitor = self.start("300")
        monitor.wait_for_output("No change in file size\r")
        self.assertEqual(self.read_file("benchcsv.log"), text(HEADER + "97,52.5,0.00\n" + HEADER))

    def test_unwritable_log_keeps_its_rows_until_it_is_writable(self):
        # A directory in the log's place: nothing can be appended to it.
        os.mkdir(self.path("benchcsv.log"))
        self.write_file("results.dat", record(1, 1.0))
        monitor = self.start("0.2")
        monitor.wait_for_sample(1)
        self.write_file("results.dat", record(1, 1.0) + record(2, 2.0))
        monitor.wait_for_output("No estimate so far")
        samples = monitor.stdout().count(LOADING + LOADING)
        monitor.wait_for_sample(samples + 1)
        self.assertEqual(len(monitor.stderr().splitlines()), 1, monitor.stderr())
        self.assertIn("benchcsv.log", monitor.stderr())

        # The log is writable again while the total stands still: the kept
        # rows go out at the next sample all the same.
        os.rmdir(self.path("benchcsv.log"))
        harness.wait_until(lambda: "writable again" in monitor.stderr(), what="the kept rows")
        rows = self.read_file("benchcsv.log").split(text("\n"))
        self.assertEqual(rows[0] + "\n", HEADER)
        self.assertRegex(rows[1], r"^[0-9]+,3\.0,0\.00$")
        self.assertEqual(rows[2:], [""])
        self.assertEqual(len(monitor.stderr().splitlines()), 2, monitor.stderr())

        self.write_file("results.dat", record(1, 1.0) + record(2, 2.0) + record(3, 4.0))
        harness.wait_until(lambda: self.read_file_if_any("benchcsv.log").count(",") >= 6,
                           what="the next row in the log")
        rows = self.read_file("benchcsv.log").split(text("\n"))
        self.assertRegex(rows[2], r"^[0-9]+,7\.0,[0-9]+\.[0-9]{2}$")
        self.assertEqual(rows[3:], [""])
        self.assertEqual(len(monitor.stderr().splitlines()), 2, monitor.stderr())

    def test_metrics_file_follows_no_link_planted_beside_it(self):
        if harness.BINARY.endswith(".exe"):
            self.skipTest("symbolic links are a Linux matter here")
        self.write_file("results.dat", record(1, 1.0))
        os.mkdir(self.path("elsewhere"))
        victim = self.path("elsewhere/victim")
        self.write_file("elsewhere/victim", "someone else's\n")
        metrics = self.path("metrics")
        os.mkdir(metrics)
        # A file left by a monitor that ended half way, and a link at the name
        # the temporary file once had.
        self.write_file("metrics/riravuvavu.prom.1.tmp", "half a file")
        os.symlink(victim, os.path.join(metrics, "riravuvavu.prom.tmp"))

        def plant_links():
            # In the monitor's process before it starts: its id names the
            # temporary files it tries in turn; links at the first four.
            for name in (".{0}.tmp", ".{0}-1.tmp", ".{0}-2.tmp", ".{0}-3.tmp"):
                os.symlink(victim, os.path.join(metrics, "riravuvavu.prom" + name.format(os.getpid())))

        environment = dict(os.environ, RIRAVUVAVU_METRICS_FILE=metrics + "/riravuvavu.prom")
        monitor = self.start("0.2", env=environment, preexec_fn=plant_links)
        monitor.wait_for_sample(6)
        self.assertEqual(self.read_file("elsewhere/victim"), "someone else's\n")
        self.assertRegex(self.read_file("metrics/riravuvavu.prom"),
                         r"\nriravuvavu_samples_total\{folder=\"[^\n]*\"\} ([6-9]|\d\d+)\n")
        # A temporary file stands there only for the moment of a write; the
        # lock file that claims the metrics file stays.
        pid = monitor.process.pid
        left = sorted(["riravuvavu.prom", "riravuvavu.prom.lock", "riravuvavu.prom.tmp"] +
                      [f"riravuvavu.prom.{pid}{name}.tmp" for name in ("", "-1", "-2", "-3")])
        harness.wait_until(lambda: sorted(os.listdir(metrics)) == left, what=f"only {left}")
        self.assertEqual(monitor.stderr(), "")

    def test_log_that_is_a_link_is_written_where_it_leads(self):
        if harness.BINARY.endswith(".exe"):
            self.skipTest("symbolic links are a Linux matter here")
        os.mkdir(self.path("logs"))
        os.symlink(self.path("logs/bench.csv"), self.path("benchcsv.log"))
        monitor = self.start("300")
        monitor.wait_for_sample(1)
        self.assertTrue(os.path.islink(self.path("benchcsv.log")))
        self.assertEqual(self.read_file("logs/bench.csv"), text(HEADER))

    def read_file_if_any(self, name):
        try:
            return self.read_file(name)
        except OSError:
            return ""


if __name__ == "__main__":
    harness.main()
