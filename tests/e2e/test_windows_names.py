"""The Windows build in folders of any name, under Wine: accented Latin,
Cyrillic, Chinese, an emoji outside the Basic Multilingual Plane, spaces, and
names that the ANSI code page (1252) cannot hold. The monitor samples and logs
there and names the folder in its reasons, to a file and on a real console;
the view follows the log given by its path and found in a folder; the chart
draws it and names it in its legend. Names are shown with backslashes."""

import os
import re
import shlex
import subprocess

import harness
from harness import text

FOLDERS = ["Prüfstand Ärger", "Кириллица", "测试 lab", "bench 😀", "lab 3 Ä"]
HEADER = "Uptime (secs),Mpts in file,Estimate kpts/sec\n"
RECORD = "#job=1;n=1;\r\n1.0 (1.0 Mpts) job 1\r\n"
# Arguments reach Wine, and the console reaches the terminal, in UTF-8.
UTF8 = dict(os.environ, LC_ALL="C.UTF-8")


def program(name):
    """A program of the build beside the monitor."""
    return os.path.join(os.path.dirname(harness.BINARY), name + ".exe")


def missing_reason(folder):
    return f"riravuvavu: no results.dat in {harness.native_path(folder)} yet; waiting for it"


class WindowsNamesTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        if not harness.EMULATOR:
            self.skipTest("runs the Windows build under Wine")

    def run_program(self, name, *arguments, cwd):
        result = subprocess.run(
            [*harness.LAUNCHER, program(name), *arguments], cwd=cwd, env=UTF8,
            stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
        )
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        return result.stdout.decode("utf-8")

    def console(self, folder):
        """The monitor on a real Wine console in a tmux pane of its own, in a
        folder without results.dat; returns a reader of the pane's rows."""
        tmux = ["tmux", "-u", "-L", f"riravuvavu-names-{os.getpid()}-{len(self.monitors)}-"
                f"{abs(hash(folder))}", "-f", os.devnull]
        command = shlex.join([*harness.EMULATOR, harness.BINARY, "300"])
        subprocess.run(tmux + ["new-session", "-d", "-x", "250", "-y", "10", "-c", folder,
                               command], check=True, stdin=subprocess.DEVNULL, env=UTF8)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)
        return lambda: subprocess.run(tmux + ["capture-pane", "-p"], check=True,
                                      capture_output=True, env=UTF8).stdout.decode("utf-8")

    def test_any_folder_name(self):
        cases = []
        for number, name in enumerate(FOLDERS):
            # case/NAME/benchcsv.log beside case/other/benchcsv.log, for a
            # legend that names the folders; NAME/empty has no results.dat.
            case = self.path(f"case{number}")
            folder = os.path.join(case, name)
            os.makedirs(os.path.join(folder, "empty"))
            os.makedirs(os.path.join(case, "other"))
            with open(os.path.join(case, "other", "benchcsv.log"), "w") as f:
                f.write(HEADER + "100,1.0,0.00\n200,3.0,2000.00\n")
            cases.append((name, case, folder, self.console(os.path.join(folder, "empty"))))

        for name, case, folder, pane in cases:
            with self.subTest(folder=name):
                # The reason to a file, in UTF-8; then samples and a log row.
                monitor = harness.Monitor(folder, "0.2", env=UTF8)
                self.monitors.append(monitor)

                def error_text():
                    with open(monitor.stderr_path, "rb") as f:
                        return f.read().decode("utf-8")

                harness.wait_until(lambda: missing_reason(folder) in error_text(), timeout=60,
                                   what="the reason")
                self.assertEqual(error_text(), text(missing_reason(folder) + "\n"))
                # The file's appearing is the first growth: the baseline's row.
                with open(os.path.join(folder, "results.dat"), "w", newline="") as f:
                    f.write(RECORD)

                def log_text():
                    with open(os.path.join(folder, "benchcsv.log"), newline="") as f:
                        return f.read()

                harness.wait_until(lambda: log_text().count("\n") == 2, timeout=60,
                                   what="the baseline's row")
                monitor.stop()
                self.assertRegex(log_text(), "^" + re.escape(text(HEADER)) + r"[0-9]+,1\.0,0\.00\r\n$")

                # The view: the log by its full path, and found in a folder.
                log_path = harness.native_path(os.path.join(folder, "benchcsv.log"))
                shown = self.run_program("riravuvavu-view", log_path, cwd=self.folder)
                self.assertTrue(shown.startswith(f"{log_path}: no estimate yet, 1.0 Mpts"), shown)
                case_name = os.path.basename(case)
                shown = self.run_program("riravuvavu-view", case_name, cwd=self.folder)
                self.assertIn(text(f"{case_name}\\{name}\\benchcsv.log: no estimate yet"), shown)

                # The chart, written into the folder, names the log by its
                # folder in its legend.
                drawn = self.run_program("riravuvavu-plot", f"{name}\\benchcsv.log",
                                         "other\\benchcsv.log", "-o", f"{name}\\chart.svg",
                                         cwd=case)
                self.assertEqual(drawn, text(f"wrote {name}\\chart.svg (3 rows from 2 logs)\n"))
                with open(os.path.join(folder, "chart.svg"), encoding="utf-8") as f:
                    self.assertIn(f">{name}</text>", f.read())

                # The reason on the console shows the name as the shell would.
                # Wine's console holds one UTF-16 unit in a cell, and shows a
                # character outside the Basic Multilingual Plane as two U+FFFD.
                reason = "".join(c if ord(c) <= 0xFFFF else "\ufffd\ufffd"
                                 for c in missing_reason(os.path.join(folder, "empty")))
                harness.wait_until(lambda: reason in pane().replace("\n", ""), timeout=60,
                                   what=f"{reason!r} on the console")


if __name__ == "__main__":
    harness.main()
