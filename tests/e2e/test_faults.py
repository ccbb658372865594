"""The real monitor under the faults of a long unattended run: a results file
that is removed, cut, replaced, shrunk mid-read, huge or garbage, a writer that
never stops, a log that cannot be written, signals, and memory that runs out.

Totals are compared exactly: every Mpts value here is a multiple of 0.5, so
sums and their "%.1f" texts are exact whatever the order of addition.
"""

import ctypes
import errno
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import threading
import time
import unittest

import harness
import shared
from harness import text

LOADING = shared.LOADING
HEADER = shared.LOG_HEADER + "\n"
POSIX = os.name == "posix"


def native():
    """The monitor runs as a native POSIX process (not through a launcher)."""
    return POSIX and not harness.LAUNCHER


def scale():
    """How many times smaller the big files are through a launcher."""
    return 16 if harness.LAUNCHER else 1


def sanitized():
    """The binary carries AddressSanitizer, which cannot run in a small address space."""
    with open(harness.BINARY, "rb") as f:
        return b"__asan_init" in f.read()


def record(job, mpts, timed=False):
    return shared.record(job, mpts, timed).encode()


def records(count, first=1):
    """count records of 1 to 9 Mpts (one digit, so that a sample that reads a
    value line only in part counts it whole or not at all)."""
    return b"".join(record(job, job % 9 + 1) for job in range(first, first + count))


def records_total(count, first=1):
    return float(sum(job % 9 + 1 for job in range(first, first + count)))


# ---- The results file's rules, for totals computed independently --------------

UTF8_MARK = b"\xef\xbb\xbf"
HEADER_LINE = re.compile(rb"(?:[A-Za-z0-9#]*=[0-9]*;)*")
NUMBER = re.compile(rb"[ \t\n\v\f\r]*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+))")


def lines_of(data):
    """Lines ended by NUL, LF, CR or CR LF; a lone CR as the last byte ends no line."""
    lines = re.split(rb"\r\n|[\0\n\r]", data)
    if lines[-1] == b"":  # nothing after the last line end
        lines.pop()
        if data.endswith(b"\r") and lines and lines[-1] == b"":
            lines.pop()
    return lines


def value_lines(data):
    """The value line of every record in results file bytes, in file order;
    a UTF-8 byte order mark at the start is no part of the first line."""
    if data.startswith(UTF8_MARK):
        data = data[len(UTF8_MARK):]
    lines = [line.rstrip(bytes(range(1, 33))) for line in lines_of(data)]
    values, index = [], 0
    while index + 1 < len(lines):
        if HEADER_LINE.fullmatch(lines[index]):
            values.append(lines[index + 1])
            index += 2
        else:
            index += 1
    return values


def expected_total(data):
    """The total of counted Mpts in results file bytes."""
    total = 0.0
    for value in value_lines(data):
        if b"#time=" in value and b" by " in value:
            continue
        parenthesis = value.find(b"(")
        number = NUMBER.match(value, parenthesis + 1) if parenthesis >= 0 else None
        total += float(number.group(1)) if number else 0.0
    return total


class TotalRulesTest(unittest.TestCase):
    """The independent reading above, on the cases that decide totals."""

    def test_rules(self):
        cases = [
            (b"#a=1;\r\n2.5 (2.5)\r\n", 2.5),
            (b"=;\r(1.5)\r;=\n(9)\n\n(0.5)", 2.0),
            (b"#a=1;\x00(3)\x00#a=1; \n(4)\n#a=1\n(5)\n", 7.0),
            (b"#t=1;\n#time=1 by w (8)\n#t=1;\n#time=1 (8)\n", 8.0),
            (b"#t=1;\n(1) (2)\n#t=1;\nno number\n#t=1;", 1.0),
            (b"\r", 0.0),
            (UTF8_MARK + b"#a=1;\n(1.5)\n", 1.5),
        ]
        for data, total in cases:
            self.assertEqual(expected_total(data), total, data)


# ---- Helpers -----------------------------------------------------------------------


class FaultTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        self.cleanups = []

    def tearDown(self):
        for monitor in self.monitors:
            monitor.stop()
        for cleanup in reversed(self.cleanups):
            cleanup()
        super().tearDown()

    def require_native(self):
        if not native():
            self.skipTest("POSIX signals, devices and resource limits of a native process")

    def status_end(self):
        nl = re.escape(text("\n"))
        return re.compile(f"No change in file size\r|No estimate so far{nl}|kpts/sec{nl}")

    def finished_samples(self, monitor):
        return len(self.status_end().findall(monitor.stdout()))

    def sample_texts(self, monitor):
        """What each finished sample wrote after the loader's opening text, to
        the end of its status text; the next sample's opening text, which may
        already follow, is no part of it."""
        out = monitor.stdout()
        texts = []
        start = out.find(LOADING + LOADING)
        while start >= 0:
            start += len(LOADING + LOADING)
            end = self.status_end().search(out, start)
            if end is None:
                break
            texts.append(out[start:end.end()])
            start = out.find(LOADING + LOADING, end.end())
        return texts

    def wait_samples(self, monitor, count, timeout=60.0):
        """Waits until `count` samples have shown their status text."""
        harness.wait_until(lambda: monitor.process.poll() is None and
                           self.finished_samples(monitor) >= count or self.dead(monitor),
                           timeout, f"{count} samples")
        self.assertIsNone(monitor.process.poll(), monitor.stderr())

    def dead(self, monitor):
        if monitor.process.poll() is not None:
            raise AssertionError(f"monitor exited with {monitor.process.returncode}:\n"
                                 f"{monitor.stdout()[-2000:]}\n{monitor.stderr()}")
        return False

    def wait_loaded(self, monitor, count, since, timeout=60.0):
        """Waits for a sample that began after stdout offset `since`, loaded
        `count` records and showed its status; returns the offset after it."""
        start_text = LOADING + LOADING  # the opening text, then the first of the loader's
        final = text(f" OK ({count} results)\n")
        ends = self.status_end()

        def seen():
            self.dead(monitor)
            out = monitor.stdout()
            start = out.find(start_text, since)
            while start >= 0:
                following = out.find(start_text, start + 1)
                status = ends.search(out, start, following if following >= 0 else len(out))
                # A sample without status text was skipped; look at the next.
                if status is not None and out.find(final, start, status.start()) >= 0:
                    return status.end()
                if status is None and following < 0:
                    return None
                start = following
            return None

        return harness.wait_until(seen, timeout, f"a sample of {count} records")

    def replace_results(self, data):
        """Replaces results.dat by an atomic rename, as many writers do."""
        with open(self.path("results.new"), "wb") as f:
            f.write(data)
        os.replace(self.path("results.new"), self.path("results.dat"))

    def log_rows(self, name="benchcsv.log", whole=True):
        """The data rows of a log as (uptime, total text, estimate text). With
        whole=False a row still being written is left out."""
        try:
            content = self.read_file(name)
        except FileNotFoundError:
            return []
        rows = content.split(text("\n"))
        if whole:
            self.assertEqual(rows[-1], "", f"torn row in {content!r}")
        return [tuple(row.split(",")) for row in rows[:-1] if row + "\n" != HEADER]

    def totals(self, name="benchcsv.log", whole=True):
        return [row[1] for row in self.log_rows(name, whole)]

    def settled_totals(self, expected, logs=("benchcsv.log",), last=False):
        """The totals of the logs' rows (with last, of the last row only) once
        they are `expected`, or after 30 s: the monitor appends a sample's row
        just after it shows the sample's status text, which the test saw."""
        def read(whole):
            totals = [total for log in logs for total in self.totals(log, whole)]
            return totals[-1:] if last else totals

        try:
            harness.wait_until(lambda: read(False) == expected, 30, "the samples' rows")
        except AssertionError:
            pass
        return read(True)


# ---- The results file changes under the monitor ------------------------------------


class ResultsFileFaultTest(FaultTest):
    def test_removed_truncated_replaced_and_restored(self):
        self.replace_results(records(3))
        monitor = self.start("0.02")
        at = self.wait_loaded(monitor, 3, 0)

        os.remove(self.path("results.dat"))
        monitor.wait_for_output(LOADING + LOADING + " File empty")
        at = len(monitor.stdout())
        self.replace_results(records(4))  # back after being gone: growth from 0.0
        at = self.wait_loaded(monitor, 4, at)
        os.truncate(self.path("results.dat"), 0)
        at = self.wait_loaded(monitor, 0, at)
        with open(self.path("results.dat"), "ab") as f:
            f.write(records(5))
        at = self.wait_loaded(monitor, 5, at)
        os.truncate(self.path("results.dat"), len(records(2)) + 7)  # in a header line
        at = self.wait_loaded(monitor, 2, at)
        self.replace_results(records(6))
        at = self.wait_loaded(monitor, 6, at)

        expected = [f"{records_total(n):.1f}" for n in (4, 5, 6)]
        self.assertEqual(self.settled_totals(expected), expected)
        # The file's absence is told once, and its return.
        folder = harness.native_path(os.path.realpath(self.folder))
        self.assertEqual(
            monitor.stderr(),
            text(f"riravuvavu: results.dat is gone from {folder}; waiting for it\n"
                 f"riravuvavu: results.dat has appeared in {folder}\n"),
        )

    def test_shrunk_while_a_sample_reads_it(self):
        # Loads take a while: one value line of 8 MiB, then many records,
        # which the file is cut under. It is cut inside the long line.
        small = records(50)
        long_record = b"#job=0;\n(5) " + b"x" * (8 << 20) + b"\n"
        big = small + long_record + records(400000, first=51)
        cut = len(small) + 1000
        small_count, big_count = len(value_lines(big[:cut])), len(value_lines(big))
        self.replace_results(big)
        monitor = self.start("0")
        at = self.wait_loaded(monitor, big_count, 0, timeout=120)
        progress = re.compile(re.escape(LOADING) + r" [0-9]+ \(")
        final = re.compile(re.escape(" OK (") + "([0-9]+)" + re.escape(text(" results)\n")))
        shrunk_under_a_sample = False
        for _ in range(20):
            harness.wait_until(lambda: self.dead(monitor) or progress.search(monitor.stdout(), at),
                               60, "a load under way")
            os.truncate(self.path("results.dat"), cut)
            at = self.wait_loaded(monitor, small_count, at, timeout=120)
            counts = {int(n) for n in final.findall(monitor.stdout())}
            # Restored in one piece, so any other count comes from a file that
            # shrank while it was read.
            shrunk_under_a_sample = bool(counts - {small_count, big_count})
            self.replace_results(big)
            at = self.wait_loaded(monitor, big_count, at, timeout=120)
            if shrunk_under_a_sample:
                break
        self.assertTrue(shrunk_under_a_sample, "no sample saw the file shrink under it")
        self.assertEqual(monitor.stderr(),
                         text("riravuvavu: an interval of 0 s samples without a pause\n"))
        expected = [f"{expected_total(big):.1f}"]
        self.assertEqual(self.settled_totals(expected, last=True), expected)

    def test_writer_appending_all_the_time(self):
        """A benchmark that appends thousands of records a second, some batches
        in two writes cut anywhere, while the monitor samples: no total is ever
        above what was written, and the first sample after the writer stops
        is exact."""
        written = {"total": 0.0, "records": 0}
        stop = threading.Event()
        failure = []
        chance = random.Random(20261211)

        def writer():
            try:
                fd = os.open(self.path("results.dat"), os.O_WRONLY | os.O_APPEND)
                job = 0
                while not stop.is_set():
                    batch, batch_total = [], 0.0
                    for _ in range(20):
                        job += 1
                        mpts = chance.randrange(1, 40) * 0.5
                        timed = job % 11 == 0
                        batch.append(record(job, mpts, timed))
                        if job % 13 == 0:
                            batch.append(b"checkpoint written\n")
                        if not timed:
                            batch_total += mpts
                    data = b"".join(batch)
                    # Counted before the write: the ceiling for any sample.
                    written["total"] += batch_total
                    written["records"] += 20
                    cut = chance.randrange(1, len(data)) if job % 40 == 0 else len(data)
                    os.write(fd, data[:cut])
                    if cut < len(data):
                        os.write(fd, data[cut:])
                    time.sleep(0.002)  # the writer's pace, not a wait for the monitor
                os.close(fd)
            except Exception as error:  # reported by the main thread
                failure.append(error)

        self.write_file("results.dat", b"")
        monitor = self.start("0.05")
        thread = threading.Thread(target=writer)
        thread.start()
        self.cleanups.append(lambda: (stop.set(), thread.join()))
        # At least five seconds, and enough rows to show many samples.
        enough_rows = 3 if harness.LAUNCHER else 10
        started = time.monotonic()
        try:
            while True:
                self.dead(monitor)
                rows = self.totals(whole=False)
                ceiling = written["total"]  # read after the rows: it only grows
                for total in rows:
                    self.assertLessEqual(float(total), ceiling)
                if time.monotonic() - started > 5 and len(rows) >= enough_rows:
                    break
                harness.wait_until(lambda: len(self.totals(whole=False)) > len(rows) or
                                   time.monotonic() - started > 5, 120, "a new row")
        finally:
            stop.set()
            thread.join()
        self.assertEqual(failure, [])
        self.assertGreater(written["records"], 5000)

        # The first sample that begins after the last write.
        at = len(monitor.stdout())
        self.wait_loaded(monitor, written["records"], at)
        with open(self.path("results.dat"), "rb") as f:
            self.assertEqual(expected_total(f.read()), written["total"])
        expected = [f"{written['total']:.1f}"]
        self.assertEqual(self.settled_totals(expected, last=True), expected)
        self.assertEqual(monitor.stderr(), "")


class OddResultsFileTest(FaultTest):
    """Huge and garbage files: the sample completes with the exact total."""

    def check_total(self, data, count=None, total=None):
        """Loads data, then data and one more record, and checks the total that
        the log shows. count and total, when given, spare the reading in
        Python; data then ends with a whole record."""
        if os.path.exists(self.path("benchcsv.log")):
            os.remove(self.path("benchcsv.log"))
        # "x" ends whatever the file left open: a header waiting for its
        # value line takes it, so the record after it counts in any case.
        tail = b"\nx\n" + record(1, 3)
        if count is None:
            count, total = len(value_lines(data)), expected_total(data)
            longer_count = len(value_lines(data + tail))
        else:
            longer_count = count + 2  # the empty line and "x", then the record
        self.replace_results(data)
        monitor = self.start("0.2")
        at = self.wait_loaded(monitor, count, 0, timeout=300)
        self.replace_results(data + tail)
        self.wait_loaded(monitor, longer_count, at, timeout=300)
        # The row goes to the log after the status text.
        harness.wait_until(lambda: self.totals(whole=False), 30, "the sample's row")
        self.assertEqual(self.totals(), [f"{total + 3:.1f}"])
        self.assertEqual(monitor.stderr(), "")
        monitor.stop()

    def test_large_file(self):
        # 32 MiB (2 MiB through a launcher, whose console makes every progress
        # text slow); bench/soak.py --big 1G takes the monitor to 1 GiB.
        block = records(20000)
        copies = (32 << 20) // len(block) // scale()
        self.check_total(block * copies, 20000 * copies, records_total(20000) * copies)

    def test_one_line_of_100_mib(self):
        self.check_total(record(1, 1) + b"#job=2;\n(2.5) " + b"y" * (100 << 20) + b"\n")

    def test_only_line_ends_and_only_nul_bytes(self):
        # Every empty line is a header and the line after it its value.
        size = (1 << 18) // scale()
        for data in (b"\n" * size, b"\r\n\n\r\r" * (size // 4), b"\0" * size):
            with self.subTest(first=data[:5]):
                self.check_total(data)


class UnreadableResultsFileTest(FaultTest):
    """A results.dat that is there but cannot be read reads as one that cannot
    be opened, and standard error says why, once when it starts and once when
    it ends."""

    def wait_stderr_lines(self, monitor, count):
        return harness.wait_until(
            lambda: not self.dead(monitor) and len(monitor.stderr().splitlines()) >= count
            and monitor.stderr().splitlines(), 30, f"{count} lines on standard error")

    def check_unreadable_then_readable(self, make_unreadable, make_readable, **options):
        make_unreadable()
        monitor = self.start("0.05", **options)
        self.wait_samples(monitor, 3)
        cannot = LOADING + LOADING + " File empty"
        for sample in self.sample_texts(monitor)[:3]:
            self.assertEqual(sample, " File empty" + "No change in file size\r")
        self.assertIn(cannot, monitor.stdout())
        [reason] = self.wait_stderr_lines(monitor, 1)
        self.assertRegex(reason, r"^riravuvavu: cannot read results\.dat: .+$")

        # Readable again: its total counts as growth from the 0.0 before.
        make_readable()
        self.wait_loaded(monitor, 2, len(monitor.stdout()))
        self.wait_samples(monitor, self.finished_samples(monitor) + 1)
        self.assertEqual(monitor.stderr().splitlines(),
                         [reason, "riravuvavu: results.dat can be read again"])
        self.assertEqual(self.totals()[:1], [f"{records_total(2):.1f}"])

    def test_folder_in_its_place(self):
        def make_readable():
            # The file takes the folder's place in one step where the system
            # swaps the two (Linux): between two steps a sample finds nothing.
            with open(self.path("results.new"), "wb") as f:
                f.write(records(2))
            exchange = getattr(ctypes.CDLL(None), "renameat2", None) if POSIX else None
            at_working_folder, swap = -100, 2
            new, dat = self.path("results.new"), self.path("results.dat")
            if exchange and exchange(at_working_folder, new.encode(), at_working_folder,
                                     dat.encode(), swap) == 0:
                os.rmdir(new)  # the folder, swapped out
            else:
                os.rmdir(dat)
                os.replace(new, dat)

        self.check_unreadable_then_readable(lambda: os.mkdir(self.path("results.dat")),
                                            make_readable)

    def test_file_without_read_permission(self):
        self.require_native()
        options = {}
        if os.geteuid() == 0:
            # Root reads any file: the monitor runs as nobody instead.
            os.chmod(self.folder, 0o777)

            def as_nobody():
                os.setgid(65534)
                os.setuid(65534)

            options["preexec_fn"] = as_nobody
        self.replace_results(records(2))
        self.check_unreadable_then_readable(
            lambda: os.chmod(self.path("results.dat"), 0),
            lambda: os.chmod(self.path("results.dat"), 0o644), **options)

    def test_byte_order_marks(self):
        # A UTF-8 mark costs no record; a UTF-16 file, with a mark or without
        # one, is named once on standard error, however many samples read it.
        self.replace_results(UTF8_MARK + records(2))
        monitor = self.start("0.05")
        self.wait_loaded(monitor, 2, 0)
        forms = [("utf-16-le", "\ufeff"), ("utf-16-le", ""), ("utf-16-be", "")]
        for count, (encoding, mark) in enumerate(forms, start=3):
            utf16 = (mark + "#job=1;\n(1.5)\n").encode(encoding)
            self.replace_results(utf16)
            at = self.wait_loaded(monitor, len(value_lines(utf16)), len(monitor.stdout()))
            self.wait_loaded(monitor, len(value_lines(utf16)), at)
            self.replace_results(UTF8_MARK + records(count))
            self.wait_loaded(monitor, count, len(monitor.stdout()))
        self.assertEqual(monitor.stderr().splitlines(),
                         ["riravuvavu: results.dat is UTF-16 text; it must be 8-bit text to be read"]
                         * len(forms))
        expected = [f"{records_total(n):.1f}" for n in (3, 4, 5)]
        self.assertEqual(self.settled_totals(expected), expected)


# ---- The benchmark log cannot be written ---------------------------------------------


class LogFaultTest(FaultTest):
    def grow(self, monitor, count, at):
        """Makes the results file hold `count` records and waits for a sample of them."""
        self.replace_results(records(count))
        return self.wait_loaded(monitor, count, at)

    def check_outage(self, start, break_log, mend_log, logs=("benchcsv.log",)):
        """Rows for 2 to 7 records, the log broken from the third row on until
        after the fourth: every row exactly once, in order, and one message
        each way on standard error. start() starts the monitor."""
        self.replace_results(records(1))
        monitor = start()
        at = self.wait_loaded(monitor, 1, 0)
        at = self.grow(monitor, 2, at)
        break_log()
        for count in (3, 4):
            at = self.grow(monitor, count, at)
        harness.wait_until(lambda: "cannot write" in monitor.stderr(), what="the message")
        mend_log()
        for count in (5, 6, 7):
            at = self.grow(monitor, count, at)
        expected = [f"{records_total(n):.1f}" for n in range(2, 8)]
        self.assertEqual(self.settled_totals(expected, logs), expected)
        lines = monitor.stderr().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertIn("benchcsv.log", lines[0])
        self.assertIn("writable again", lines[1])
        return lines

    def test_log_on_a_full_disk(self):
        self.require_native()
        log = self.path("benchcsv.log")

        def break_log():  # every write to /dev/full fails: no space left
            os.replace(log, self.path("saved.log"))
            os.symlink("/dev/full", log)

        def mend_log():
            os.remove(log)
            os.replace(self.path("saved.log"), log)

        lines = self.check_outage(lambda: self.start("0.02"), break_log, mend_log)
        self.assertIn(os.strerror(errno.ENOSPC), lines[0])

    def test_log_that_is_immutable(self):
        self.require_native()
        if not shutil.which("chattr"):
            self.skipTest("no chattr")
        # chmod does not stop root; the immutable attribute does.
        log = self.path("benchcsv.log")
        self.write_file("benchcsv.log", b"")
        if subprocess.run(["chattr", "+i", log], capture_output=True).returncode != 0:
            self.skipTest("the file system or the process cannot set the immutable attribute")
        subprocess.run(["chattr", "-i", log], check=True)
        self.cleanups.append(lambda: subprocess.run(["chattr", "-i", log], capture_output=True))
        self.check_outage(lambda: self.start("0.02"),
                          lambda: subprocess.run(["chattr", "+i", log], check=True),
                          lambda: subprocess.run(["chattr", "-i", log], check=True))

    def test_row_cut_short_is_taken_back_and_log_rotated(self):
        """A file size limit lets the third row reach the log only in part: the
        part is taken back. Then the log is rotated and the limit lifted: the
        kept rows go to the new log. The monitor's output goes through pipes,
        to which the limit does not apply."""
        self.require_native()
        if not hasattr(resource, "prlimit"):
            self.skipTest("no prlimit")
        monitors = []
        log = self.path("benchcsv.log")

        def start():
            monitors.append(self.start_piped("0.02", preexec_fn=ignore_file_size_signal))
            return monitors[0]

        def limit_log():
            limit = os.path.getsize(log) + 5
            resource.prlimit(monitors[0].process.pid, resource.RLIMIT_FSIZE,
                             (limit, resource.RLIM_INFINITY))

        def rotate():
            os.replace(log, self.path("benchcsv.log.1"))
            resource.prlimit(monitors[0].process.pid, resource.RLIMIT_FSIZE,
                             (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

        lines = self.check_outage(start, limit_log, rotate,
                                  logs=("benchcsv.log.1", "benchcsv.log"))
        self.assertIn(os.strerror(errno.EFBIG), lines[0])

    def start_piped(self, *arguments, **popen_options):
        """The monitor with its output copied through pipes into the usual files."""
        monitor = harness.Monitor.__new__(harness.Monitor)
        monitor.folder = self.folder
        monitor.stdout_path = self.path(".stdout")
        monitor.stderr_path = self.path(".stderr")
        monitor.process = subprocess.Popen(
            harness.LAUNCHER + [harness.BINARY, *arguments], cwd=self.folder,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True, **popen_options)
        self.monitors.append(monitor)
        for pipe, path in ((monitor.process.stdout, monitor.stdout_path),
                           (monitor.process.stderr, monitor.stderr_path)):
            open(path, "wb").close()
            copier = threading.Thread(target=copy_pipe, args=(pipe, path))
            copier.start()
            self.cleanups.append(copier.join)
        return monitor


def ignore_file_size_signal():
    # Writes beyond the limit then fail with EFBIG instead of ending the process.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def copy_pipe(pipe, path):
    with pipe, open(path, "ab", buffering=0) as out:
        for chunk in iter(lambda: pipe.read1(65536), b""):
            out.write(chunk)


# ---- Signals and memory -----------------------------------------------------------------


class SignalTest(FaultTest):
    def setUp(self):
        super().setUp()
        self.require_native()

    def big_results(self):
        """A file whose load takes long enough to be caught under way."""
        if not os.path.exists(self.path("big.dat")):
            with open(self.path("big.dat"), "wb") as f:
                f.write(records(20000) * 100)
        shutil.copyfile(self.path("big.dat"), self.path("results.dat"))

    def stop_in_load(self, pid, screen):
        """Stops the monitor (SIGSTOP) while it has results.dat open and
        screen(), the text it has shown, holds its load begun and not ended.
        A load lasts a fraction of a second, less under a busy machine's
        scheduling than a look at the screen takes; a signal sent to the
        stopped monitor comes at SIGCONT, mid-load."""
        results = os.path.realpath(self.path("results.dat"))
        folder = f"/proc/{pid}/fd"

        def reading():
            try:
                return any(os.readlink(os.path.join(folder, fd)) == results
                           for fd in os.listdir(folder))
            except FileNotFoundError:
                return False  # a descriptor closed while we looked

        def loading():
            shown = screen()
            return LOADING in shown and " OK (" not in shown

        def under_way():
            # What it wrote before the stop may take a moment to be shown.
            try:
                return harness.wait_until(lambda: reading() and loading(), 2)
            except AssertionError:
                return False

        deadline = time.monotonic() + 60
        while True:
            if reading():
                os.kill(pid, signal.SIGSTOP)
                harness.wait_until(lambda: self.stopped(pid), 10, "the monitor stopped")
                if under_way():
                    return
                os.kill(pid, signal.SIGCONT)
            self.assertLess(time.monotonic(), deadline, "no load under way")
            time.sleep(0.0005)

    def test_signals_end_the_monitor_at_once(self):
        for number in (signal.SIGINT, signal.SIGTERM):
            for phase in ("sleep", "load"):
                with self.subTest(signal=number.name, phase=phase):
                    if phase == "sleep":
                        self.replace_results(records(3))
                        monitor = self.start("300")
                        monitor.wait_for_sample(1)
                    else:
                        self.big_results()
                        monitor = self.start("300")
                        self.stop_in_load(monitor.process.pid, monitor.stdout)
                    monitor.process.send_signal(number)
                    if phase == "load":
                        monitor.process.send_signal(signal.SIGCONT)
                    self.assertEqual(monitor.process.wait(timeout=10), -number)
                    if phase == "load":
                        self.assertNotIn(" OK (", monitor.stdout())
                    self.assertEqual(monitor.stderr(), "")

    def test_kept_rows_after_a_signal(self):
        """Rows that the log could not take are tried once more at a stop and
        what still cannot be written goes to standard error; the process ends
        by the signal. A directory in the log's place stops root too."""
        cases = [
            # signal, interval, records of the growing samples, log mended before the stop
            (signal.SIGTERM, "300", (), False),  # only the header, stopped in the sleep
            (signal.SIGINT, "0.05", (2, 3), False),
            (signal.SIGHUP, "0.05", (2,), False),
            (signal.SIGTERM, "300", (), True),
        ]
        for number, interval, growth, mended in cases:
            with self.subTest(signal=number.name, interval=interval, mended=mended):
                os.mkdir(self.path("benchcsv.log"))
                self.replace_results(records(1))
                monitor = self.start(interval)
                at = self.wait_loaded(monitor, 1, 0)
                for count in growth:
                    self.replace_results(records(count))
                    at = self.wait_loaded(monitor, count, at)
                harness.wait_until(lambda: "cannot write" in monitor.stderr(), what="the message")
                if mended:
                    os.rmdir(self.path("benchcsv.log"))
                monitor.process.send_signal(number)
                self.assertEqual(monitor.process.wait(timeout=10), -number)
                lines = monitor.stderr().splitlines(keepends=True)
                self.assertIn("cannot write benchcsv.log", lines[0])
                totals = [f"{records_total(count):.1f}" for count in growth]
                if mended:
                    self.assertEqual(lines[1:], [
                        "riravuvavu: benchcsv.log is writable again; 1 kept rows written\n"])
                    self.assertEqual(self.read_file("benchcsv.log"), HEADER)
                    os.remove(self.path("benchcsv.log"))
                else:
                    self.assertEqual(lines[1:3], [
                        "riravuvavu: these rows could not be written to benchcsv.log:\n", HEADER])
                    self.assertEqual([row.split(",")[1] for row in lines[3:]], totals)
                    os.rmdir(self.path("benchcsv.log"))

    def test_terminal_as_it_was_after_a_signal(self):
        """In a real terminal: Ctrl+C, and SIGTERM, during the sleep and during
        a load leave the terminal's settings as they were, and the cursor on a
        fresh row."""
        if not shutil.which("tmux"):
            self.skipTest("no tmux")
        with open(self.path("run.sh"), "w") as f:
            f.write('trap "echo interrupted" INT\n'  # a handler: the monitor gets the default
                    'stty -g > stty.before\n'
                    # stopped until the test has the monitor in sight
                    'sh -c \'kill -STOP $$ && exec "$@"\' run "$@"\n'
                    'status=$?\n'
                    'echo after-stop\n'
                    'stty -g > stty.after\n'
                    'echo $status > status\n'
                    'read keep_the_pane\n')
        for phase in ("sleep", "load"):
            for number in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(signal=number.name, phase=phase):
                    # A server of our own for each run: it ends with the pane,
                    # and its socket goes with the scratch folder.
                    socket = self.path(f"tmux-{phase}-{number}")
                    tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
                    self.cleanups.append(
                        lambda tmux=tmux: subprocess.run(tmux + ["kill-server"], capture_output=True))
                    for name in ("status", "stty.before", "stty.after"):
                        if os.path.exists(self.path(name)):
                            os.remove(self.path(name))
                    if phase == "sleep":
                        self.replace_results(records(3))
                    else:
                        self.big_results()
                    subprocess.run(tmux + ["new-session", "-d", "-x", "120", "-y", "30",
                                           "-c", self.folder, "sh", "run.sh",
                                           *harness.LAUNCHER, harness.BINARY, "300"], check=True)

                    def pane():
                        return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                              text=True).stdout

                    monitor = self.pane_child(tmux)
                    os.kill(monitor, signal.SIGCONT)
                    if phase == "sleep":
                        harness.wait_until(lambda: "No change in file size" in pane(), 60,
                                           "the sleep")
                    else:
                        self.stop_in_load(monitor, pane)
                    self.assertIn("RiravUvavu started.", pane())
                    if number == signal.SIGINT:
                        subprocess.run(tmux + ["send-keys", "C-c"], check=True)
                    else:
                        os.kill(monitor, signal.SIGTERM)
                    if phase == "load":
                        # The signal waits in the stopped monitor for SIGCONT.
                        harness.wait_until(lambda: self.pending(monitor, number), 10,
                                           "the signal pending")
                        os.kill(monitor, signal.SIGCONT)
                    status = harness.wait_until(
                        lambda: self.read_if_any("status").strip(), 10, "the monitor's end")
                    self.assertEqual(int(status), 128 + number)
                    self.assertEqual(self.read_file("stty.after"), self.read_file("stty.before"))
                    # The shell's next words start a row of their own, not on
                    # the monitor's last text.
                    rows = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                          text=True).stdout.split("\n")
                    said = [row.rstrip() for row in rows if "interrupted" in row or "after-stop" in row]
                    self.assertIn("after-stop", said)
                    self.assertTrue(set(said) <= {"interrupted", "after-stop"}, rows)

    def pane_child(self, tmux):
        """The monitor that the pane's shell runs, stopped before it began."""
        shell = subprocess.run(tmux + ["display-message", "-p", "#{pane_pid}"],
                               capture_output=True, text=True, check=True).stdout.strip()
        path = f"/proc/{shell}/task/{shell}/children"

        def child():
            with open(path) as f:
                return next((int(pid) for pid in f.read().split() if self.stopped(int(pid))), None)

        return harness.wait_until(child, 10, "the monitor")

    def stopped(self, pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "T"
        except FileNotFoundError:
            return False  # a command before it, ended

    def pending(self, pid, number):
        with open(f"/proc/{pid}/status") as f:
            masks = [int(line.split()[1], 16) for line in f
                     if line.startswith(("SigPnd:", "ShdPnd:"))]
        return any(mask & (1 << (number - 1)) for mask in masks)

    def read_if_any(self, name):
        try:
            return self.read_file(name)
        except FileNotFoundError:
            return ""


class MemoryTest(FaultTest):
    def test_sample_that_runs_out_of_memory_is_skipped(self):
        self.require_native()
        if sanitized():
            self.skipTest("AddressSanitizer needs more address space than the limit leaves")
        limit = 48 << 20

        def small_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        self.replace_results(records(1))
        monitor = self.start("0.05", preexec_fn=small_address_space)
        at = self.wait_loaded(monitor, 1, 0)
        # Sixteen million records of 1 Mpts each: more than 48 MiB can hold.
        count = 16 << 20
        self.replace_results(b"\n(1)\n" * count)
        held = text(f" OK ({count} results)")
        harness.wait_until(lambda: self.dead(monitor) or held in monitor.stdout() or
                           monitor.stderr().count("out of memory") >= 2, 300,
                           "two samples that ran out of memory")
        if held in monitor.stdout():
            self.skipTest("the measurement holds sixteen million records in 48 MiB")
        self.replace_results(records(2))
        self.wait_loaded(monitor, 2, at)
        # The skipped samples logged nothing and left the total where it was.
        expected = [f"{records_total(2):.1f}"]
        self.assertEqual(self.settled_totals(expected), expected)
        for line in monitor.stderr().splitlines():
            self.assertEqual(line, "riravuvavu: results.dat: out of memory, sample skipped")

    def peak_of_first_sample(self, data):
        """The monitor's peak memory (KiB) over its first sample of data, and
        the total that its metrics file gives, exactly."""
        self.replace_results(data)
        metrics = self.path("metrics.prom")
        environment = dict(os.environ, RIRAVUVAVU_METRICS_FILE=metrics)
        monitor = self.start("100000", env=environment)
        harness.wait_until(lambda: self.dead(monitor) or os.path.exists(metrics), 300,
                           "the first sample's metrics")
        with open(f"/proc/{monitor.process.pid}/status") as status:
            peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
        monitor.stop()
        with open(metrics) as f:
            total = next(float(line.split()[-1]) for line in f
                         if line.startswith("riravuvavu_results_mpts{"))
        os.remove(metrics)
        return peak, total

    def test_number_of_100_mib_in_the_memory_of_a_small_file(self):
        self.require_native()
        table = bytes(ord("0") + byte % 10 for byte in range(256))
        digits = random.Random(28).randbytes(100 << 20).translate(table)
        small_peak, small_total = self.peak_of_first_sample(b"#job=1;\n(1.5 Mpts)\n")
        self.assertEqual(small_total, 1.5)
        number = b"1." + digits
        peak, total = self.peak_of_first_sample(b"#job=1;\n(" + number + b" Mpts)\n")
        libc = ctypes.CDLL(None)
        libc.atof.restype = ctypes.c_double
        self.assertEqual(total, libc.atof(number))
        # The scan's buffer may or may not get a huge page: 2 MiB either way.
        self.assertLess(peak, small_peak + (8 << 10), f"{peak} KiB against {small_peak} KiB")


if __name__ == "__main__":
    harness.main()
