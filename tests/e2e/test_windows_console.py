"""The Windows build's monitor on a real console: Wine runs riravuvavu.exe in
a tmux pane, and the pane shows the console's rows. Only the first rows are
looked at: Wine mirrors changes of the console's bottom row onto the terminal
with a scroll of its own."""

import os
import shlex
import subprocess

import harness


class WindowsConsoleTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        if not harness.EMULATOR:
            self.skipTest("runs the Windows build under Wine")

    def pane(self, command, folder=None, width=80):
        """A tmux server of our own with one pane of width x 25 running command."""
        folder = folder or self.folder
        tmux = ["tmux", "-L", f"riravuvavu-windows-{os.getpid()}-{self._testMethodName}"
                f"-{os.path.basename(folder)}", "-f", os.devnull]
        subprocess.run(
            tmux + ["new-session", "-d", "-x", str(width), "-y", "25", "-c", folder, command],
            check=True,
            stdin=subprocess.DEVNULL,
        )
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)
        return lambda *arguments: subprocess.run(
            tmux + list(arguments), check=True, capture_output=True, text=True
        ).stdout

    def test_progress_texts_leave_nothing_behind_on_the_row(self):
        # On the console the last progress text goes out over the opening
        # text, then the final text, each blanking the row behind it: with
        # 150 records the final text is shorter than the progress text.
        panes = {}
        for count in (99, 150, 300):
            folder = os.path.join(self.folder, str(count))
            os.mkdir(folder)
            with open(os.path.join(folder, "results.dat"), "w", newline="") as f:
                f.write("".join(f"#job={job};n=1;\r\n1.0 (1.0 Mpts) job {job}\r\n"
                                for job in range(count)))
            panes[count] = self.pane(shlex.join([*harness.EMULATOR, harness.BINARY, "300"]), folder)
        for count, tmux in panes.items():
            with self.subTest(count=count):
                def rows():
                    return [row.rstrip() for row in tmux("capture-pane", "-p").split("\n")[:5]]

                shown = harness.wait_until(
                    lambda: (r := rows())[3] == "No change in file size" and r,
                    what="the first sample's status text",
                )
                loading = "Loading 'results.dat'..."
                self.assertEqual(
                    shown,
                    [
                        "RiravUvavu started.  Interval = 300.0 sec",
                        "",
                        (loading if count < 100 else "") + f"{loading} OK ({count} results)",
                        "No change in file size",
                        "",
                    ],
                )
                # "\r" ends the status text: the cursor waits at the row's start.
                self.assertEqual(tmux("display", "-p", "#{cursor_x} #{cursor_y}").split(),
                                 ["0", "3"])

    def test_reasons_start_on_rows_of_their_own(self):
        # Standard error on the same console: the reason below the status
        # row, which stays whole (81 characters, so the pane is wider).
        os.mkdir(self.path("results.dat"))
        tmux = self.pane(shlex.join([*harness.EMULATOR, harness.BINARY, "300"]), width=100)
        reason = "riravuvavu: cannot read results.dat: "
        shown = harness.wait_until(
            lambda: (r := [row.rstrip() for row in tmux("capture-pane", "-p").split("\n")[:5]])[3]
            .startswith(reason) and r,
            what="the reason",
        )
        loading = "Loading 'results.dat'..."
        self.assertEqual(shown[:3], ["RiravUvavu started.  Interval = 300.0 sec", "",
                                     f"{loading}{loading} File emptyNo change in file size"])

    def test_ctrl_c_leaves_the_cursor_on_a_fresh_row(self):
        # Wine hands the terminal's Ctrl+C to the program as a console control
        # event. The shell's next words must not land on the status text.
        self.write_file("results.dat", "#job=1;\r\n1.0 (1.0 Mpts)\r\n")
        self.write_file("run.sh", 'trap "" INT\n"$@"\necho "after-stop $?"\nread keep_the_pane\n')
        tmux = self.pane(shlex.join(["sh", "run.sh", *harness.EMULATOR, harness.BINARY, "300"]))

        def rows():
            return [row.rstrip() for row in tmux("capture-pane", "-p").split("\n")[:6]]

        harness.wait_until(lambda: rows()[3] == "No change in file size", what="the first sample")
        tmux("send-keys", "C-c")
        shown = harness.wait_until(lambda: (r := rows())[4].startswith("after-stop") and r,
                                   what="the shell after the monitor")
        # The terminal itself echoes "^C" where the cursor waited; the low byte
        # of STATUS_CONTROL_C_EXIT is 58.
        self.assertEqual(shown[3:5], ["^C change in file size", "after-stop 58"])


if __name__ == "__main__":
    harness.main()
