"""riravuvavu-plot, the real binary beside the monitor, on real log files.

The chart is checked against the log by reading it back the way a person
would: the tick labels of each axis and the unit in the time axis's title
give the scale, and every point of every series must land on its log row. A
run's baseline row carries no measured estimate: it must not be a point of the
estimate. Several runs start together at their baselines unless --uptime is
given. The recent rate is checked against the rule written out here once more.
One test renders the chart in headless Chromium and looks at the pixels.
"""

import os
import random
import shutil
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

import harness
import shared

SVG = "{http://www.w3.org/2000/svg}"
HEADER = shared.LOG_HEADER
# Colours of LOG's runs: the last one green, as the current run in the view.
RUN_COLOURS = {3: (0x2C, 0xA0, 0x2C), 1: (0x94, 0x67, 0xBD)}
UNIT_SECONDS = {"seconds": 1, "minutes": 60, "hours": 3600, "days": 86400}
TIME_TITLES = ("Uptime (", "Time since the run's baseline (")

# Run 1 (LF), an empty run 2 (the monitor started and stopped before the file
# grew), run 3 written on Windows (CR LF) and cut off mid-row by a crash.
LOG = (
    f"{HEADER}\n"
    "97,52.5,0.00\n"
    "99,54.5,1000.00\n"
    "105,60.5,1058.82\n"
    "this is no row\n"
    "111,66.5,1071.43\n"
    f"{HEADER}\n"
    f"{HEADER}\r\n"
    "4000,10.0,0.00\r\n"
    "4030,40.0,-250.25\r\n"
    "4060,100.0,1500.00\r\n"
    "1,2\r\n"
    "4090,2"
)
# Each run's rows as (uptime, Mpts, estimate, whether the estimate was measured):
# a run's first row is its baseline, which carries 0.00.
RUNS = {
    1: [(97, 52.5, 0.0, False), (99, 54.5, 1000.0, True), (105, 60.5, 1058.82, True),
        (111, 66.5, 1071.43, True)],
    3: [(4000, 10.0, 0.0, False), (4030, 40.0, -250.25, True), (4060, 100.0, 1500.0, True)],
}


def plot_binary():
    suffix = ".exe" if harness.BINARY.endswith(".exe") else ""
    return os.path.join(os.path.dirname(harness.BINARY), "riravuvavu-plot" + suffix)


def linear_scale(ticks):
    """value(coordinate) from (coordinate, label) pairs; checks the labels are evenly placed."""
    (c0, v0), (c1, v1) = ticks[0], ticks[-1]
    slope = (v1 - v0) / (c1 - c0)
    for coordinate, value in ticks:
        assert abs(v0 + (coordinate - c0) * slope - value) <= abs(slope) * 0.02, ticks
    return lambda coordinate: v0 + (coordinate - c0) * slope, abs(slope)


def read_chart(path, kind="series"):
    """The chart read back from the SVG: {column: {(log, run): [point, ...]}} with a
    point (time, value, x_step, y_step) of the polylines of the class `kind`;
    the baseline marks, {(column, log, run): [(time, x_step), ...]}, those
    that runs share under (column, None, 0); the time
    axis's title and unit, as "Uptime (minutes)" reads ("Uptime", "minutes");
    the legend as [(log, [entry, ...])]; and the document's root."""
    root = ElementTree.parse(path).getroot()
    series, baselines, units = {}, {}, set()
    for panel in root.iter(SVG + "g"):
        if panel.get("class") != "panel":
            continue
        texts = list(panel.iter(SVG + "text"))
        (title,) = [t.text for t in texts if t.get("class") == "xtitle"]
        (start,) = [start for start in TIME_TITLES if title.startswith(start)]
        unit = title.removeprefix(start).removesuffix(")")
        units.add((start.removesuffix(" ("), unit))
        seconds = UNIT_SECONDS[unit]
        x_of, x_step = linear_scale(
            [(float(t.get("x")), float(t.text) * seconds)
             for t in texts if t.get("class") == "xtick"]
        )
        y_of, y_step = linear_scale(
            [(float(t.get("y")), float(t.text)) for t in texts if t.get("class") == "ytick"]
        )
        runs = {}
        for line in panel.iter(SVG + "polyline"):
            if line.get("class") != kind:
                continue
            points = [p.split(",") for p in line.get("points").split()]
            runs[line.get("data-log"), int(line.get("data-run"))] = [
                (x_of(float(x)), y_of(float(y)), x_step, y_step) for x, y in points
            ]
        for mark in panel.iter(SVG + "g"):
            if mark.get("class") not in ("baseline", "baseline-shared"):
                continue
            (line,) = mark.iter(SVG + "line")
            key = (panel.get("data-column"), mark.get("data-log"), int(mark.get("data-run", 0)))
            baselines.setdefault(key, []).append((x_of(float(line.get("x1"))), x_step))
        series[panel.get("data-column")] = runs
    (unit,) = units
    legend = []
    for text in root.iter(SVG + "text"):
        if text.get("class") == "legend-log":
            legend.append((text.text, []))
        elif text.get("class") == "legend-entry":
            legend[-1][1].append(text.text)
    return series, baselines, unit, legend, root


def decode_png(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, chunks = 8, {}
    while position < len(data):
        length = int.from_bytes(data[position : position + 4], "big")
        kind = data[position + 4 : position + 8]
        chunks[kind] = chunks.get(kind, b"") + data[position + 8 : position + 8 + length]
        position += 12 + length
    header = chunks[b"IHDR"]
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour_type, interlace = header[8], header[9], header[12]
    assert depth == 8 and colour_type in (2, 6) and interlace == 0, header
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        rows.append([tuple(line[i : i + 3]) for i in range(0, stride, channels)])
        previous = line
    return width, height, rows


def recent_rates(rows):
    """[(uptime, rate or None)] at each of the run's rows (uptime, Mpts): over the
    last hour (back to the latest row at least an hour before, or to the first
    row), at least the last four rows, falls of the total adding nothing."""
    rates = []
    for end, (uptime, _) in enumerate(rows):
        before = [i for i in range(end) if rows[i][0] <= uptime - 3600]
        start = before[-1] if before else 0
        if end >= 3:
            start = min(start, end - 3)
        seconds = uptime - rows[start][0]
        work = sum(max(0, rows[i][1] - rows[i - 1][1]) for i in range(start + 1, end + 1))
        rates.append((uptime, 1000 * work / seconds if end > start and seconds > 0 else None))
    return rates


class PlotTest(harness.ScratchTest):
    def plot(self, *arguments):
        return subprocess.run(
            harness.LAUNCHER + [plot_binary(), *arguments],
            cwd=self.folder,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=60,
        )

    def assert_chart_carries(self, path, logs, time_title="Uptime", shifts=None):
        """Checks that the chart holds, for each log {name: {run: rows}}, every row
        of every run in the Mpts and each measured estimate in the estimate, and
        marks the rows that carry an earlier estimate; returns what read_chart read.
        The time axis counts uptime, or with time_title "Time since the run's
        baseline" the time since each run's first row; shifts {(log, run):
        seconds} moves a run on the axis."""
        chart = read_chart(path)
        series, baselines = chart[0], chart[1]
        self.assertEqual(chart[2][0], time_title)
        since_baseline = time_title != "Uptime"
        logs = {
            log: {
                run: [(row[0] - (rows[0][0] if since_baseline else 0)
                       + (shifts or {}).get((log, run), 0), *row[1:]) for row in rows]
                for run, rows in runs.items()
            }
            for log, runs in logs.items()
        }
        expected_keys = sorted((log, run) for log, runs in logs.items() for run in runs)
        for column, index in (("estimate", 2), ("mpts", 1)):
            self.assertEqual(sorted(series[column]), expected_keys, column)
            for log, runs in logs.items():
                for run, rows in runs.items():
                    if column == "estimate":
                        # One mark where the run's baseline stands, its own or
                        # shared with runs whose baselines stand there too.
                        marks = baselines.get((column, log, run), [])
                        if rows[0][3]:
                            self.assertEqual(marks, [], (log, run))
                        else:
                            shared = baselines.get((column, None, 0), [])
                            self.assertLessEqual(len(marks), 1, (log, run))
                            self.assertTrue(any(abs(time - rows[0][0]) <= step * 0.02
                                                for time, step in marks + shared), (log, run))
                        rows = [row for row in rows if row[3]]
                    points = series[column][log, run]
                    self.assertEqual(len(points), len(rows), (column, log, run))
                    for (uptime, value, x_step, y_step), row in zip(points, rows):
                        self.assertAlmostEqual(uptime, row[0], delta=x_step * 0.02)
                        self.assertAlmostEqual(value, row[index], delta=y_step * 0.02)
        self.assertNotIn("mpts", {column for column, _, _ in baselines})
        return chart

    def test_chart_carries_every_row_of_every_run(self):
        self.write_file("benchcsv.log", LOG)
        result = self.plot("benchcsv.log", "-o", "throughput.svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        stderr = result.stderr.decode()
        self.assertIn("'benchcsv.log': skipped 3 rows: line 5 (not three numbers), line 12", stderr)
        self.assertIn("line 13 (cut short)", stderr)
        wrote = harness.text("wrote throughput.svg (7 rows from 1 log)\n")
        self.assertEqual(result.stdout.decode(), wrote)

        # A benchcsv.log is named by its folder, the machine's.
        name = os.path.basename(self.folder)
        logs = {name: RUNS}
        _, _, (_, unit), legend, root = self.assert_chart_carries(
            self.path("throughput.svg"), logs, "Time since the run's baseline"
        )
        self.assertEqual(unit, "seconds")  # run 3 lasts 60 s
        self.assertEqual(legend, [(name, ["run 1 (4 rows)", "run 3 (3 rows)"])])
        self.assertEqual(root.find(SVG + "title").text, f"RiravUvavu throughput: {name}")
        result = self.plot("benchcsv.log", "--uptime", "-o", "uptime.svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        _, _, (_, unit), _, _ = self.assert_chart_carries(self.path("uptime.svg"), logs)
        self.assertEqual(unit, "minutes")  # 97 s to 4090 s
        # Self-contained: nothing to fetch, nothing to run.
        document = self.read_file("throughput.svg")
        for foreign in ("href", "<script", "<image", "url(", "@import"):
            self.assertNotIn(foreign, document)
        titles = [t.text for t in root.iter(SVG + "text") if t.get("class") == "ytitle"]
        self.assertEqual(titles, ["Estimate (kpts/sec)", "Mpts in file"])

    def test_time_axis_counts_in_the_unit_that_fits_the_span(self):
        for span, unit in ((50, "seconds"), (2400, "minutes"), (36000, "hours"),
                           (518400, "days")):
            rows = [(1000 + span * k // 4, 10.0 + k, 100.0 * k, k > 0) for k in range(5)]
            text = HEADER + "\n" + "".join(f"{u},{m:.1f},{e:.2f}\n" for u, m, e, _ in rows)
            self.write_file("benchcsv.log", text)
            with self.subTest(span=span):
                result = self.plot()
                self.assertEqual(result.returncode, 0, result.stderr)
                chart = self.assert_chart_carries(
                    self.path("throughput.svg"), {os.path.basename(self.folder): {1: rows}}
                )
                self.assertEqual(chart[2], ("Uptime", unit))
                ticks = [t.text for t in chart[4].iter(SVG + "text") if t.get("class") == "xtick"]
                self.assertLessEqual(len(ticks), 24, ticks)
                self.assertTrue(all(len(tick) <= 6 for tick in ticks), ticks)

    def test_several_logs_make_one_chart_named_by_file(self):
        os.mkdir(self.path("machine-a"))
        os.mkdir(self.path("machine-b"))
        os.mkdir(self.path("machine-c"))
        # Machine b's log lost its start (rotated): its first rows carry a
        # measured estimate. Its second run saw the file grow twice within the
        # baseline's second, before the clock had passed it.
        self.write_file("machine-a/benchcsv.log",
                        f"{HEADER}\n100,1.0,0.00\n400,301.0,1000.00\n1000,1000.0,1110.00\n")
        self.write_file("machine-b/benchcsv.log",
                        f"5000,80.0,1500.00\n5300,95.0,1510.00\n{HEADER}\r\n"
                        "700,0.5,0.00\r\n700,0.9,0.00\r\n1000,6.0,1833.33\r\n")
        self.write_file("machine-c/benchcsv.log", HEADER + "\n")
        result = self.plot("machine-a/benchcsv.log", "./machine-b/benchcsv.log",
                           "machine-c/benchcsv.log", "-o", "fleet.svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        wrote = harness.text("wrote fleet.svg (8 rows from 3 logs)\n")
        self.assertEqual(result.stdout.decode(), wrote)
        self.assertIn("'machine-c/benchcsv.log' holds no data row yet", result.stderr.decode())
        logs = {
            "machine-a": {
                1: [(100, 1.0, 0.0, False), (400, 301.0, 1000.0, True),
                    (1000, 1000.0, 1110.0, True)],
            },
            "machine-b": {
                1: [(5000, 80.0, 1500.0, True), (5300, 95.0, 1510.0, True)],
                2: [(700, 0.5, 0.0, False), (700, 0.9, 0.0, False), (1000, 6.0, 1833.33, True)],
            },
        }
        _, _, _, legend, root = self.assert_chart_carries(
            self.path("fleet.svg"), logs, "Time since the run's baseline"
        )
        # Machine b rebooted before its second run: on the uptime axis that run
        # goes on from where the first one ended, never before it.
        self.assertEqual(legend, [
            ("machine-a", ["run 1 (3 rows)"]),
            ("machine-b", ["run 1 (2 rows)", "run 2 (3 rows, rebooted)"]),
        ])
        colours = [line.get("stroke") for line in root.iter(SVG + "polyline")]
        self.assertEqual(len(set(colours)), 3, colours)  # per panel, one colour a series
        result = self.plot("machine-a/benchcsv.log", "machine-b/benchcsv.log", "--uptime",
                           "-o", "uptime.svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_chart_carries(self.path("uptime.svg"), logs,
                                  shifts={("machine-b", 2): 5300 - 700})
        # A folder stands for its machines' logs, as in the view.
        result = self.plot(".", "-o", "folder.svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(), harness.text("wrote folder.svg (8 rows from 3 logs)\n"))
        self.assert_chart_carries(self.path("folder.svg"), logs, "Time since the run's baseline")

    def test_axes_fit_the_data_and_each_baseline_is_marked_once(self):
        # Three runs, restarted without a reboot, at a flat 2500 kpts/sec, a
        # row every three hours, the last one 6.05 days after the first.
        text, uptime, mpts = "", 86400, 100.0
        for run_end in (2 * 86400, 4 * 86400, 6.05 * 86400):
            text += HEADER + "\n"
            first = True
            while uptime <= 86400 + run_end:
                text += f"{uptime},{mpts:.1f},{0 if first else 2500:.2f}\n"
                first, uptime, mpts = False, uptime + 10800, mpts + 27000
            uptime -= 10800 - 60
        self.write_file("benchcsv.log", text)
        self.assertEqual(self.plot("--uptime", "-o", "uptime.svg").returncode, 0)
        series, baselines, (_, unit), _, root = read_chart(self.path("uptime.svg"))
        self.assertEqual(unit, "days")
        panel = next(g for g in root.iter(SVG + "g") if g.get("data-column") == "estimate")
        # The flat line stands below the plot's top, under a round tick above it.
        ticks = [float(t.text) for t in panel.iter(SVG + "text") if t.get("class") == "ytick"]
        self.assertGreater(max(ticks), 2500)
        frame = next(p for p in panel.iter(SVG + "path")).get("d")
        top, right = float(frame.split(",")[1].split("V")[0]), float(frame.split("H")[1])
        lines = [line for line in panel.iter(SVG + "polyline") if line.get("class") == "series"]
        ys = {float(point.split(",")[1]) for line in lines for point in line.get("points").split()}
        self.assertGreater(min(ys), top + 10)
        # The time axis ends at the last row, its last tick at 6 days after day 1.
        xs = [float(point.split(",")[0]) for point in lines[-1].get("points").split()]
        self.assertAlmostEqual(max(xs), right, delta=0.01)
        xticks = [float(t.text) for t in panel.iter(SVG + "text") if t.get("class") == "xtick"]
        self.assertEqual(max(xticks), 7)
        # One mark per run, where it starts.
        marks = sorted((run, time) for (column, _, run), places in baselines.items()
                       for time, _ in places if column == "estimate")
        self.assertEqual([run for run, _ in marks], [1, 2, 3])
        starts = [int(run.split("\n")[1].split(",")[0]) for run in text.split(HEADER)[1:]]
        for (run, time), start in zip(marks, starts, strict=True):
            self.assertAlmostEqual(time, start, delta=600)
        # With the runs started together, their marks are one, not three stacked.
        self.assertEqual(self.plot("-o", "together.svg").returncode, 0)
        baselines = read_chart(self.path("together.svg"))[1]
        self.assertEqual([key for key in baselines if key[0] == "estimate"],
                         [("estimate", None, 0)])

    def test_recent_rate_shows_a_slowdown_in_the_last_day_of_a_week(self):
        # Six days at 2000 kpts/sec, then a day at a quarter of it; a row
        # every ten minutes, and a second run of an hour with rows an hour
        # apart, where the window holds the last four rows.
        rows, mpts = [], 100.0
        for k in range(7 * 144 + 1):
            rows.append((86400 + 600 * k, round(mpts, 1)))
            mpts += 1200.0 if k < 6 * 144 else 300.0
        hourly = [(500 + 3600 * k, 10.0 + 7200.0 * k + (k % 2) * 100) for k in range(6)]
        text = HEADER + "\n"
        for run in (rows, hourly):
            text += HEADER + "\n" if run is hourly else ""
            for k, (uptime, total) in enumerate(run):
                estimate = 1000 * (total - run[0][1]) / (uptime - run[0][0]) if k else 0.0
                text += f"{uptime},{total:.1f},{estimate:.2f}\n"
        self.write_file("benchcsv.log", text)
        result = self.plot()
        self.assertEqual(result.returncode, 0, result.stderr)
        recent = read_chart(self.path("throughput.svg"), "recent")[0]["estimate"]
        for run, expected in ((1, recent_rates(rows)), (2, recent_rates(hourly))):
            points = recent[os.path.basename(self.folder), run]
            known = [(t, rate) for t, rate in expected if rate is not None]
            self.assertEqual(len(points), len(known), run)
            for (time, value, x_step, y_step), (uptime, rate) in zip(points, known):
                self.assertAlmostEqual(time, uptime - expected[0][0], delta=x_step * 0.02)
                self.assertAlmostEqual(value, rate, delta=y_step * 0.02)
        # The week's last point: a quarter of the average before the slowdown.
        self.assertAlmostEqual(recent[os.path.basename(self.folder), 1][-1][1], 500, delta=10)

    def test_rows_before_their_runs_baseline_are_left_out(self):
        # Uptimes that fall within a run, far below its first row's: drawn,
        # they once took the view billions of columns to reach.
        fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
        names = ["uptime-falls-far.log", "uptime-falls-and-returns.log"]
        for name in names:
            shutil.copy(os.path.join(fixtures, name), self.path(name))
        result = self.plot(*names, "--uptime", "-o", "fallen.svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        logs = {
            "uptime-falls-far.log": {1: [(11111111300, 0.5, 0.15, True)]},
            "uptime-falls-and-returns.log": {
                1: [(16011008, 180.5, 1.0, True), (16011008, 0.5, 1950.12, True)],
            },
        }
        root = self.assert_chart_carries(self.path("fallen.svg"), logs)[4]
        notes = [t.text for t in root.iter(SVG + "text") if "baseline" in (t.text or "")]
        self.assertTrue(
            any(n.endswith("; 3 rows before their run's baseline are not drawn") for n in notes),
            notes)

    def test_failures_are_reported_with_their_cause(self):
        self.write_file("benchcsv.log", LOG)
        self.write_file("header-only.log", HEADER + "\n" + HEADER + "\n")
        os.mkdir(self.path("folder.log"))
        cases = [
            (["missing.log"], 1, "cannot read 'missing.log'"),
            (["folder.log"], 1, "'folder.log' holds no *.log file and no folder with a benchcsv.log"),
            (["benchcsv.log", "missing.log"], 1, "cannot read 'missing.log'"),
            (["header-only.log"], 1, "holds no data row"),
            (["benchcsv.log", "-o", "no-such-folder/chart.svg"], 1, "cannot write 'no-such-folder"),
            (["benchcsv.log", "-o", "./benchcsv.log"], 1, "would overwrite it"),
            (["header-only.log", "benchcsv.log", "-o", "benchcsv.log"], 1, "would overwrite it"),
            # A usage error says what was wrong before the usage.
            (["benchcsv.log", "--bogus"], 2,
             "riravuvavu-plot: unknown option '--bogus'\nusage: riravuvavu-plot"),
            (["benchcsv.log", "-o"], 2,
             "riravuvavu-plot: -o needs the name of the chart to write\nusage: riravuvavu-plot"),
            (["", "benchcsv.log"], 2,
             "riravuvavu-plot: an empty argument names no log\nusage: riravuvavu-plot"),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = self.plot(*arguments)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(harness.text(message), result.stderr.decode())
        self.assertEqual([name for name in os.listdir(self.folder) if name.endswith(".svg")], [])
        self.assertEqual(self.read_file("benchcsv.log"), LOG)

    def test_help_and_version_answer_and_do_nothing_else(self):
        self.write_file("benchcsv.log", LOG)
        for option, expected in (("--help", r"usage: riravuvavu-plot \[LOG \| FOLDER\]\.\.\. \[--uptime\] \[-o SVG\]\n"),
                                 ("-h", r"usage: riravuvavu-plot"),
                                 ("--version", r"riravuvavu-plot \d+\.\d+\.\d+\n\Z")):
            with self.subTest(option=option):
                result = self.plot(option)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertRegex(result.stdout.decode().replace("\r\n", "\n"), "^" + expected)
                if option != "--version":
                    self.assertIn(harness.manual("riravuvavu-plot"), result.stdout.decode())
        self.assertEqual(sorted(os.listdir(self.folder)), ["benchcsv.log"])

    def test_garbage_never_crashes_it(self):
        generator = random.Random(7)
        pieces = [HEADER, "1,2,3", "1,2", ",,", "1e400,1,1", "nan,1,2", "-5,-1.5,-0.25", "\r",
                  "\x00", "\xff\xfe", "9" * 400, "1,2,3,4", " 1,2,3", "1,2,3 ",
                  "1e-310,1e-310,1e-310", "2e-310,3e-310,5e-310", "1e15,-1e15,1e15"]
        for attempt in range(20):
            text = "\n".join(generator.choice(pieces) for _ in range(generator.randrange(1, 60)))
            self.write_file("garbage.log", text)
            with self.subTest(attempt=attempt):
                result = self.plot("garbage.log", "-o", "garbage.svg")
                self.assertIn(result.returncode, (0, 1), result.stderr)
                if result.returncode == 0:
                    read_chart(self.path("garbage.svg"))

    def test_chart_shows_in_a_browser(self):
        browser = shutil.which("chromium")
        if browser is None:
            self.skipTest("chromium is not installed (tools/test installs it)")
        self.write_file("benchcsv.log", LOG)
        self.assertEqual(self.plot("benchcsv.log", "-o", "throughput.svg").returncode, 0)
        with tempfile.TemporaryDirectory(prefix="riravuvavu-chromium-") as profile:
            screenshot = os.path.join(self.folder, "throughput.png")
            subprocess.run(
                [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                 "--hide-scrollbars", "--window-size=1000,700", f"--screenshot={screenshot}",
                 "file://" + self.path("throughput.svg")],
                stdin=subprocess.DEVNULL,
                capture_output=True,
                timeout=180,
                check=True,
            )
            with open(screenshot, "rb") as f:
                width, height, rows = decode_png(f.read())
        pixels = [pixel for row in rows for pixel in row]
        self.assertEqual((width, height), (1000, 700))
        inked = sum(1 for pixel in pixels if min(pixel) < 200)
        self.assertGreater(inked, width * height // 100, "the picture is blank")
        for run, colour in RUN_COLOURS.items():
            near = sum(1 for p in pixels if sum(abs(a - b) for a, b in zip(p, colour)) < 60)
            self.assertGreater(near, 100, f"run {run}'s series is not drawn")


if __name__ == "__main__":
    harness.main()
