"""One monitor per folder: a second monitor on a folder, or on a metrics file,
that a running monitor has refuses before it writes anything, names the other
one, and exits with status 1; the claim ends with the process that held it,
however it ended."""

import os
import re
import subprocess

import harness

RECORD = "#job=1;n=1;\r\n1.0 (1.0 Mpts) job 1\r\n"


class OneMonitorTest(harness.ScratchTest):
    def run_second(self, folder, env=None):
        return subprocess.run(
            harness.LAUNCHER + [harness.BINARY, "0.2"], cwd=folder, env=env,
            stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
        )

    def assert_refused(self, second, first, what):
        self.assertEqual(second.returncode, 1, second)
        self.assertEqual(second.stdout, b"")
        reason = second.stderr.decode("latin-1")
        match = re.fullmatch(
            r"riravuvavu: another monitor \(process (\d+)\) already (.*); this one does not start"
            + harness.NEWLINE, reason)
        self.assertIsNotNone(match, reason)
        self.assertEqual(match[2], what)
        if not harness.LAUNCHER:
            self.assertEqual(int(match[1]), first.process.pid)

    def test_second_monitor_in_the_folder_refuses_until_the_first_is_killed(self):
        self.write_file("results.dat", RECORD)
        first = self.start("0.2")
        first.wait_for_sample(1)
        second = self.run_second(self.folder)
        self.assert_refused(second, first, "samples " + harness.native_path(os.path.realpath(self.folder)))
        # It wrote no header row into the other's log, and the claim made no
        # file in the folder.
        self.assertEqual(self.read_file("benchcsv.log").count("Uptime (secs)"), 1)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         [".stderr", ".stdout", "benchcsv.log", "results.dat"])
        # Killed, as by a crash: nothing of its claim stays.
        first.stop()
        self.start("0.2").wait_for_sample(1)

    def test_second_monitor_writing_the_same_metrics_file_refuses(self):
        for name in ("a", "b"):
            os.mkdir(self.path(name))
            self.write_file(f"{name}/results.dat", RECORD)
        metrics = harness.native_path(self.path("riravuvavu.prom"))
        first = harness.Monitor(self.path("a"), "0.2",
                                env=dict(os.environ, RIRAVUVAVU_METRICS_FILE=metrics))
        self.monitors.append(first)
        first.wait_for_sample(1)
        # The same file, named another way.
        other_name = os.path.join("..", "riravuvavu.prom")
        second = self.run_second(self.path("b"),
                                 env=dict(os.environ, RIRAVUVAVU_METRICS_FILE=other_name))
        self.assert_refused(second, first, "writes the metrics file " + other_name)
        self.assertFalse(os.path.exists(self.path("b/benchcsv.log")))


if __name__ == "__main__":
    harness.main()
