"""riravuvavu-view, the real binary beside the monitor, in a real terminal:
a tmux pane runs it on a log in the scratch folder, and the test changes the
log the way the monitor (or a person) would and reads the pane back. The
Windows build runs the same way under Wine, whose console draws into the
pane and turns tmux's keys into console key events.
"""

import os
import re
import shlex
import signal
import subprocess
import time

import harness
import shared
import test_terminal

HEADER = shared.LOG_HEADER + "\n"


def view_binary():
    suffix = ".exe" if harness.BINARY.endswith(".exe") else ""
    return os.path.join(os.path.dirname(harness.BINARY), "riravuvavu-view" + suffix)


def uptime():
    """The machine's uptime, the clock of the log's first column."""
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


def run_rows(start, spacing, rates):
    """Data rows from uptime `start`, one each `spacing` seconds, the total
    growing by each of `rates` (kpts/sec) in turn and the estimate the average
    since the first row, the baseline."""
    rows, total, start = [], 100.0, int(start)
    for i in range(len(rates) + 1):
        estimate = 1000 * (total - 100.0) / (i * spacing) if i else 0.0
        rows.append(f"{int(start + i * spacing)},{total:.1f},{estimate:.2f}\n")
        if i < len(rates):
            total += rates[i] * spacing / 1000
    return "".join(rows)


def rows_every(start, spacing, estimates, mpts=50.0):
    """Data rows from uptime `start`, one each `spacing` seconds; the first
    is the baseline and carries 0.00."""
    rows = []
    for i, estimate in enumerate(estimates):
        rows.append(f"{int(start + i * spacing)},{mpts + i:.1f},{estimate:.2f}\n")
    return "".join(rows)


class ViewTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        self.windows = harness.BINARY.endswith(".exe")
        if self.windows and not harness.EMULATOR:
            self.skipTest("the Windows build runs under Wine")

    def start_view(self, *arguments, before="", after=""):
        """The view in an 80 x 25 pane; `before` and `after` are shell
        commands around it."""
        command = shlex.join([*harness.EMULATOR, view_binary(), *arguments])
        terminal = test_terminal.Terminal(before + command + after, self.folder)
        self.addCleanup(terminal.close)
        return terminal

    def screen(self, terminal):
        return "\n".join(terminal.rows())

    def wait_for(self, terminal, pattern, timeout=30.0):
        """Waits until the pane matches the regular expression; returns the match."""
        return harness.wait_until(
            lambda: re.search(pattern, self.screen(terminal)), timeout, repr(pattern)
        )

    def append(self, text):
        self.write_file("benchcsv.log", text, mode="ab")

    def test_latest_estimate_follows_appended_and_completed_rows(self):
        now = uptime()
        self.write_file(
            "benchcsv.log",
            HEADER + rows_every(now - 400, 100, [0, 80, 90, 95])
            + HEADER + rows_every(now - 300, 100, [95, 101.25, 102.5]),
        )
        terminal = self.start_view()
        self.wait_for(terminal, r"Estimate +102\.50 kpts/sec")
        screen = self.screen(terminal)
        self.assertRegex(screen, r"Mpts in file +52\.0")
        # A loaded machine has shown the second before; the bound is loose.
        self.assertRegex(screen, r"Since baseline +(4m 59|5m 0\d)s")
        self.assertIn("run 2 (now)", screen)
        self.assertIn("run 1", screen)

        # A new row shows without a key or a resize, within a few looks at
        # the log (twice a second); the bound is loose for a loaded machine.
        self.append(f"{int(now + 5)},60.5,123.45\n")
        self.wait_for(terminal, r"Estimate +123\.45 kpts/sec", timeout=5)
        self.assertRegex(self.screen(terminal), r"Mpts in file +60\.5")

        # A row cut short is the monitor still writing it: it shows once whole.
        self.append(f"{int(now + 6)},61")
        harness.wait_until(
            lambda: os.path.getsize(self.path("benchcsv.log")) > 0, what="the cut row"
        )
        self.append(".5,130.00\n")
        self.wait_for(terminal, r"Estimate +130\.00 kpts/sec")
        self.assertNotRegex(self.screen(terminal), r"Mpts in file +61\.0")

    def test_truncated_replaced_and_missing_log_are_followed(self):
        now = uptime()
        self.write_file("benchcsv.log", HEADER + rows_every(now - 200, 100, [0, 40, 44]))
        terminal = self.start_view()
        self.wait_for(terminal, r"Estimate +44\.00 kpts/sec")

        # Emptied and begun again by a new start of the monitor: only the
        # baseline row, which carries no measured estimate.
        self.write_file("benchcsv.log", HEADER + rows_every(now - 10, 10, [44]))
        self.wait_for(terminal, r"Estimate +none yet: baseline only")
        self.assertIn("benchcsv.log was truncated", self.screen(terminal))

        # Another file renamed over it.
        self.write_file("new.log", HEADER + rows_every(now - 100, 50, [0, 7, 7.5]))
        os.replace(self.path("new.log"), self.path("benchcsv.log"))
        self.wait_for(terminal, r"Estimate +7\.50 kpts/sec")
        self.assertIn("benchcsv.log was replaced", self.screen(terminal))

        # Gone for a while: the rows read stay and the view says it waits.
        os.remove(self.path("benchcsv.log"))
        self.wait_for(terminal, r"benchcsv\.log is missing; waiting for it")
        self.assertRegex(self.screen(terminal), r"Estimate +7\.50 kpts/sec")
        self.write_file("benchcsv.log", HEADER + rows_every(now - 100, 50, [0, 3, 3.25]))
        self.wait_for(terminal, r"Estimate +3\.25 kpts/sec")

    def test_log_not_there_yet_is_waited_for(self):
        terminal = self.start_view("other.log")
        self.wait_for(terminal, r"Waiting for other\.log to appear")
        now = uptime()
        self.write_file("other.log", HEADER + rows_every(now - 20, 10, [0, 9.5]))
        self.wait_for(terminal, r"Estimate +9\.50 kpts/sec")

    def test_resize_draws_the_window_again(self):
        if self.windows:
            self.skipTest("Wine's console keeps its size when the terminal is resized")
        now = uptime()
        self.write_file("benchcsv.log", HEADER + rows_every(now - 300, 100, [0, 10, 20, 30]))
        terminal = self.start_view()
        self.wait_for(terminal, r"Estimate +30\.00 kpts/sec")
        terminal.run("resize-window", "-x", "100", "-y", "30")

        def redrawn():
            rows = terminal.run("capture-pane", "-p").split("\n")
            return len(rows) >= 30 and rows[0].rstrip().endswith("q: quit") and len(
                rows[0].rstrip()
            ) == 99 and rows

        rows = harness.wait_until(redrawn, what="the frame at 100 x 30")
        axis = next(row for row in rows if "\u2514" in row)
        self.assertEqual(len(axis.rstrip()), 100)
        self.assertTrue(any(re.search(r"Estimate +30\.00 kpts/sec", row) for row in rows))

    def test_stalled_growth_shows_in_the_warning_colour(self):
        now = uptime()
        # Rows every 10 s, the last one 80 s ago: well inside the minute's
        # text whatever the rounding of the row's uptime and the skew of the
        # clock the view reads (under Wine, one that lags /proc/uptime).
        self.write_file("benchcsv.log", HEADER + rows_every(now - 110, 10, [0, 5, 6, 7]))
        terminal = self.start_view()
        self.wait_for(terminal, r"usually 10s")
        row = next(r for r in terminal.rows(escapes=True) if "Since growth" in r)
        cells = test_terminal.colours(row)
        text = "".join(c for c, _, _ in cells)
        start = text.index("1m ")
        self.assertEqual(cells[start][1:], (97, 41))  # bright white on red

    def test_keys_end_the_view_and_the_terminal_is_as_found(self):
        now = uptime()
        self.write_file("benchcsv.log", HEADER + rows_every(now - 100, 50, [0, 1, 2]))
        # Wine's console takes a lone Esc from the terminal for the start of
        # a key's sequence and waits for the rest.
        keys = ("q", "C-c") if self.windows else ("q", "Escape", "C-c")
        stty = "" if self.windows else "stty -g > before; "
        for key in keys:
            with self.subTest(key):
                for name in ("before", "after", "status"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                terminal = self.start_view(
                    before=stty,
                    after=f"; echo $? > status; {stty.replace('before', 'after.part')}"
                    "touch after.part; mv after.part after; exec sleep 100000",
                )
                self.wait_for(terminal, r"Estimate +2\.00 kpts/sec")
                if not self.windows:
                    self.assertFalse(terminal.cursor()[2])
                terminal.type(key)
                harness.wait_until(lambda: os.path.exists(self.path("after")), what="the end")
                self.assertEqual(self.read_file("status").strip(), "0")
                if not self.windows:
                    self.assertEqual(self.read_file("after"), self.read_file("before"))
                    self.assertTrue(terminal.cursor()[2])
                    # The last frame stays above the prompt.
                    self.assertRegex(self.screen(terminal), r"Estimate +2\.00 kpts/sec")
                terminal.close()

    def test_signal_leaves_the_terminal_restored(self):
        if self.windows:
            self.skipTest("POSIX signals")
        now = uptime()
        self.write_file("benchcsv.log", HEADER + rows_every(now - 100, 50, [0, 1, 2]))
        for signal_name in ("TERM", "HUP", "INT"):
            with self.subTest(signal_name):
                for name in ("before", "after"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                terminal = self.start_view(
                    before="stty -g > before; ",
                    after="; echo $? > status; stty -g > after.part; mv after.part after; "
                    "exec sleep 100000",
                )
                self.wait_for(terminal, r"Estimate +2\.00 kpts/sec")
                view = test_terminal.TerminalTest.demo_process(self, terminal)
                subprocess.run(["kill", "-" + signal_name, str(view)], check=True)
                harness.wait_until(lambda: os.path.exists(self.path("after")), what="the end")
                self.assertEqual(self.read_file("after"), self.read_file("before"))
                # Ended by the signal, as q ends it: the cursor visible below
                # the last frame, which stays.
                number = getattr(signal, "SIG" + signal_name)
                self.assertEqual(self.read_file("status").strip(), str(128 + number))
                self.assertEqual(terminal.cursor(), (0, 24, True))
                self.assertRegex(self.screen(terminal), r"Estimate +2\.00 kpts/sec")
                terminal.close()

    def test_recent_rate_beside_the_estimate_and_marked_when_slow(self):
        now = uptime()
        # Two hours at 100 kpts/sec, then an hour at a quarter of it.
        self.write_file("benchcsv.log", HEADER + run_rows(now - 3 * 3600, 60, [100] * 120 + [25] * 60))
        terminal = self.start_view()
        self.wait_for(terminal, r"Recent 1 hour +25\.00 kpts/sec SLOW")
        self.assertRegex(self.screen(terminal), r"Estimate +75\.00 kpts/sec")
        row = next(r for r in terminal.rows(escapes=True) if "Recent 1 hour" in r)
        cells = test_terminal.colours(row)
        text = "".join(c for c, _, _ in cells)
        self.assertEqual(cells[text.index("SLOW")][1:], (97, 41))  # bright white on red
        self.assertNotEqual(cells[text.index("25.00")][1:], (97, 41))

        # A run younger than an hour: the rate since its baseline, and its span.
        self.append(HEADER + run_rows(now - 600, 60, [40] * 10))
        self.wait_for(terminal, r"Recent 1 hour +40\.00 kpts/sec \(10m 00s\)")
        self.assertNotIn("SLOW", self.screen(terminal))

    def test_overview_of_a_folder_of_machines(self):
        now = time.time()
        os.makedirs(self.path("share/alpha"))
        os.makedirs(self.path("share/beta"))
        # Alpha: a week at a steady rate, its clock far ahead of this machine's.
        self.write_file("share/alpha/benchcsv.log", HEADER + run_rows(900000, 600, [2000] * 1008))
        # Beta: rebooted, then three days of which the last hours are slow.
        self.write_file("share/beta/benchcsv.log", HEADER + run_rows(86400, 300, [1800] * 100)
                        + HEADER + run_rows(50, 300, [1800] * 840 + [400] * 24))
        # Gamma: its benchmark stopped two hours ago.
        self.write_file("share/gamma.log", HEADER + run_rows(5000, 300, [2500] * 50))
        self.write_file("share/notes.txt", "not a log\n")
        os.utime(self.path("share/gamma.log"), (now - 7200, now - 7200))
        os.utime(self.path("share/alpha/benchcsv.log"), (now - 60, now - 60))
        terminal = self.start_view("share")
        self.wait_for(terminal, r"riravuvavu-view  3 logs")
        rows = [r.rstrip() for r in terminal.rows() if re.match(r" +\d ", r)]
        # A benchcsv.log is named by its folder, the machine's.
        self.assertRegex(rows[0], r"^ +1 gamma\.log +2500\.00 +2500\.00 +2h 00m \d\ds +STALLED$")
        self.assertRegex(rows[1], r"^ +2 beta +17\d\d\.\d\d +400\.00 .* SLOW$")
        self.assertRegex(rows[2], r"^ +3 alpha +2000\.00 +2000\.00 +1m 0\ds +ok$")

        # A key opens one log's whole view, another returns.
        terminal.type("2")
        self.wait_for(terminal, r"Recent 1 hour +400\.00 kpts/sec SLOW")
        self.assertRegex(self.screen(terminal), r"riravuvavu-view  beta +b: back")
        terminal.type("b")
        self.wait_for(terminal, r"riravuvavu-view  3 logs")

        # Gamma grows again: it no longer needs a look, and beta comes first.
        self.write_file("share/gamma.log", run_rows(5000 + 50 * 300, 300, [2500]).split("\n")[1] + "\n",
                        mode="ab")
        self.wait_for(terminal, r"1 beta ")
        self.assertRegex(self.screen(terminal), r"\d gamma\.log .* ok")

        # A machine whose log appears later joins; one whose log goes away stays, marked.
        os.makedirs(self.path("share/delta"))
        self.write_file("share/delta/benchcsv.log", HEADER + run_rows(100, 300, [900] * 5))
        self.wait_for(terminal, r"riravuvavu-view  4 logs")
        self.assertRegex(self.screen(terminal), r"\d delta +900\.00")
        os.remove(self.path("share/alpha/benchcsv.log"))
        self.wait_for(terminal, r"\d alpha .* log missing")
        self.assertIn("riravuvavu-view  4 logs", self.screen(terminal))

    def test_restart_keeps_the_last_estimate_of_the_run_before(self):
        now = uptime()
        self.write_file("benchcsv.log", HEADER + rows_every(now - 300, 100, [0, 80, 90]) + HEADER)
        terminal = self.start_view()
        self.wait_for(terminal, r"Estimate +90\.00 kpts/sec \(run 1\)")
        screen = self.screen(terminal)
        self.assertRegex(screen, r"Recent 1 hour +10\.00 kpts/sec \(run 1\) +Since growth")
        self.assertIn("Run 2 started, without an estimate yet; run 1's last one shows", screen)
        # The new run's first measured estimate takes the headline.
        self.append(rows_every(now - 20, 10, [0, 70]))
        self.wait_for(terminal, r"Estimate +70\.00 kpts/sec(?! \(run)")
        self.assertNotIn("(run 1)", self.screen(terminal))

    def test_colours_follow_the_terminal(self):
        """Text in the terminal's own colours on its own background, colour
        only for states and runs; none at all with NO_COLOR."""
        now = uptime()
        # Slow and stalled: rows every 60 s, the last one 10 minutes ago.
        self.write_file("benchcsv.log", HEADER + run_rows(now - 3 * 3600 - 600, 60,
                                                          [100] * 120 + [25] * 60))
        for no_colour in (False, True):
            with self.subTest(no_colour=no_colour):
                terminal = self.start_view(before="NO_COLOR=1 " if no_colour else "")
                self.wait_for(terminal, r"Recent 1 hour +25\.00 kpts/sec SLOW")
                cells = [cell for row in terminal.rows(escapes=True)[1:]
                         for cell in test_terminal.colours(row)]
                looks = {}
                for character, foreground, background in cells:
                    looks.setdefault((foreground, background), set()).add(character)
                if no_colour:
                    self.assertEqual(set(looks), {(None, None)}, looks)
                else:
                    # Values, labels and the large digits: no colour of their own.
                    self.assertIn("\u2588", looks[None, None])
                    self.assertTrue(set("Estimate75.0") <= looks[None, None])
                    self.assertTrue(set("SLOW") <= looks[97, 41], looks)
                    # Every other colour is a foreground on the terminal's background.
                    self.assertTrue(all(bg is None for fg, bg in looks if (fg, bg) != (97, 41)),
                                    looks)
                    self.assertIn("\u25cf", looks[32, None])  # the current run in green
                terminal.close()

    def test_without_a_terminal_one_summary_line(self):
        now = int(uptime())
        line = f"100.00 kpts/sec, 60.0 Mpts in file at uptime {now} s (run 1, 2 rows)"
        cases = [
            (
                HEADER + f"{now - 100},50.0,0.00\n{now},60.0,100.00\n",
                0,
                f"benchcsv.log: {line}, recent 100.00 kpts/sec, ok\n",
            ),
            (
                HEADER + f"{now - 100},50.0,0.00\n{now},60.0,100.00\n" + HEADER + f"{now},60.0,100.00\n",
                0,
                f"benchcsv.log: no estimate yet, 60.0 Mpts in file at uptime {now} s (run 2, 1 row), "
                "recent none yet, run 2 started, baseline only\n",
            ),
            (HEADER, 0, "benchcsv.log: no data row yet\n"),
            # Slow over its last hour, and stalled: a look is needed, status 3.
            (
                HEADER + run_rows(now - 3 * 3600, 60, [100] * 120 + [25] * 60),
                3,
                f"benchcsv.log: 75.00 kpts/sec, 910.0 Mpts in file at uptime {now} s "
                "(run 1, 181 rows), recent 25.00 kpts/sec, SLOW\n",
            ),
            (
                HEADER + run_rows(now - 1200, 60, [100] * 5),
                3,
                f"benchcsv.log: 100.00 kpts/sec, 130.0 Mpts in file at uptime {now - 900} s "
                "(run 1, 6 rows), recent 100.00 kpts/sec, STALLED\n",
            ),
            (None, 1, ""),
        ]
        for log, status, expected in cases:
            with self.subTest(expected or "missing"):
                if log is None:
                    os.remove(self.path("benchcsv.log"))
                else:
                    self.write_file("benchcsv.log", log)
                result = subprocess.run(
                    [*harness.LAUNCHER, view_binary()],
                    cwd=self.folder,
                    stdin=subprocess.DEVNULL,
                    capture_output=True,
                )
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout.decode(), harness.text(expected))
        # Several logs: a line for each, by its path; one that cannot be read fails the whole.
        self.write_file("a.log", HEADER + f"{now - 100},50.0,0.00\n{now},60.0,100.00\n")
        self.write_file("benchcsv.log", HEADER)
        separator = "\\" if self.windows else "/"
        a_line = f"a.log: {line}, recent 100.00 kpts/sec, ok\n"
        for arguments, status, expected in (
            (["a.log", "benchcsv.log"], 0, a_line + "benchcsv.log: no data row yet\n"),
            (["a.log", "missing.log"], 1, a_line),
            # A folder's logs by name; Windows joins a path with a backslash.
            ([self.folder], 0,
             f"{self.folder}{separator}{a_line}{self.folder}{separator}benchcsv.log: no data row yet\n"),
        ):
            with self.subTest(arguments):
                result = subprocess.run(
                    [*harness.LAUNCHER, view_binary(), *arguments],
                    cwd=self.folder,
                    stdin=subprocess.DEVNULL,
                    capture_output=True,
                )
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout.decode(), harness.text(expected))
        os.mkdir(self.path("empty"))
        result = subprocess.run([*harness.LAUNCHER, view_binary(), "empty"], cwd=self.folder,
                                stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"holds no *.log file", result.stderr)
        for option in ("--help", "-h", "--version"):
            result = subprocess.run(
                [*harness.LAUNCHER, view_binary(), option], capture_output=True
            )
            self.assertEqual(result.returncode, 0)
            self.assertIn(b"riravuvavu-view", result.stdout)
            if option != "--version":
                self.assertIn(harness.manual("riravuvavu-view"), result.stdout.decode())

        # A usage error says what was wrong before the usage.
        for arguments, message in ((["--bogus"], "unknown option '--bogus'"),
                                   (["", "a.log"], "an empty argument names no log")):
            result = subprocess.run([*harness.LAUNCHER, view_binary(), *arguments],
                                    cwd=self.folder, stdin=subprocess.DEVNULL, capture_output=True)
            self.assertEqual(result.returncode, 2)
            self.assertTrue(result.stderr.decode().startswith(
                harness.text(f"riravuvavu-view: {message}\nusage: riravuvavu-view")), result.stderr)

if __name__ == "__main__":
    harness.main()
