#!/usr/bin/env python3
"""Times the monitor's first sample of a big results file against wc -l and awk.

The monitor runs beside the benchmark it measures, on the same processors, so
its cost is first its processor time: user + system of the whole process, all
threads, from the kernel's accounting (the rusage that wait4 returns), and
then its wall time. Both are given as ratios against `wc -l` on the same
file, timed in alternation in the same run, with the context switches and the
load average beside them.

For each size a deterministic results file is generated in the work folder
(once; later runs reuse it) and read into the page cache. Then, in
alternation, `wc -l` counts its lines, an awk script sums its Mpts the way
the monitor does (in file order), and the monitor is started in a scratch
folder whose results.dat is that file, with an interval so long that it takes
one sample only. The monitor's wall time runs from its start until its
standard output shows the first sample's status, "No change in file size",
which comes once the records are loaded, filtered, summed and released; it is
then killed, and its processor time, context switches and peak resident
memory are those that the kernel reports for it (it sleeps after the status).

  bench/measure.py --binary build/release/riravuvavu [--binary other ...] \\
      --generator build/release/bench/generate_results [--sizes 10M,100M,1G] \\
      [--runs 5] [--output file|terminal] [--shape records|long-value|long-junk]

With --output terminal the monitor writes to a pseudo-terminal that is its
controlling terminal (80 x 24, answering cursor reports), as on a console.
Prints one row per size and binary: median processor and wall times, their
ratios against wc -l, median context switches, the peak memory and the load
average. Several binaries (a before and an after) take turns in each round,
so that their ratios are taken against the same wc -l runs.
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

# The first sample's status: the measurement is done, total and all.
SAMPLE_DONE = b"No change in file size"

AWK_TOTAL = r"""
BEGIN { RS = "\r\n|\n|\r" }
{
  line = $0
  sub(/[\001- ]+$/, "", line)
  if (!held) {
    if (line ~ /^([A-Za-z0-9#]*=[0-9]*;)*$/) held = 1
    next
  }
  held = 0
  if (index(line, "#time=") && index(line, " by ")) next
  p = index(line, "(")
  if (p) total += substr(line, p + 1) + 0
}
END { printf "%.17g\n", total }
"""

UNITS = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}


def size_in_bytes(text):
    if text[-1] in UNITS:
        return int(text[:-1]) * UNITS[text[-1]]
    return int(text)


def results_file(generator, folder, size, shape):
    path = os.path.join(folder, f"results-{shape}-{size}.dat")
    if not os.path.exists(path):
        with open(path + ".part", "wb") as out:
            subprocess.run([generator, size, "--shape", shape], stdout=out, check=True)
        os.replace(path + ".part", path)
    # Into the page cache.
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass
    return path


class Run:
    """One timed run: wall and processor seconds, context switches, peak KiB."""

    def __init__(self, wall, usage, peak_kib=None):
        self.wall = wall
        self.cpu = usage.ru_utime + usage.ru_stime
        self.switches = usage.ru_nvcsw + usage.ru_nivcsw
        self.peak_kib = usage.ru_maxrss if peak_kib is None else peak_kib


def peak_of(pid):
    """The peak resident KiB of a live process since its exec.

    The rusage of a child counts the memory of the Python process that it was
    forked from, before its exec: tens of MiB that are not the monitor's.
    """
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def reap(process):
    """Waits for the process and returns its rusage."""
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage


def timed(command):
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    usage = reap(process)
    wall = time.perf_counter() - start
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} failed")
    return Run(wall, usage)


def monitor_to_file(binary, scratch):
    """Runs the monitor with standard output on a file; returns its Run."""
    output = os.path.join(scratch, "stdout")
    with open(output, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen([binary, "100000"], cwd=scratch, stdout=out,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        with open(output, "rb") as watched:
            seen = b""
            while SAMPLE_DONE not in seen:
                chunk = watched.read()
                if chunk:
                    seen = seen[-len(SAMPLE_DONE):] + chunk
                elif process.poll() is not None:
                    raise RuntimeError("the monitor ended before its first sample")
                else:
                    # Looking costs the processors that the monitor runs on:
                    # look rarely, but often enough to err by 0.5% at most.
                    waited = time.perf_counter() - start
                    time.sleep(min(0.002, max(0.0001, waited / 200)))
        elapsed = time.perf_counter() - start
    peak = peak_of(process.pid)
    os.killpg(process.pid, signal.SIGKILL)
    return Run(elapsed, reap(process), peak)


def monitor_on_terminal(binary, scratch):
    """As monitor_to_file, with a pseudo-terminal as the controlling terminal."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

    def own_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    start = time.perf_counter()
    process = subprocess.Popen([binary, "100000"], cwd=scratch, stdin=slave, stdout=slave,
                               stderr=subprocess.DEVNULL, preexec_fn=own_terminal)
    os.close(slave)
    seen = b""
    while SAMPLE_DONE not in seen:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            raise RuntimeError("no output from the monitor")
        chunk = os.read(master, 1 << 16)
        if b"\x1b[6n" in seen[-3:] + chunk:
            os.write(master, b"\x1b[1;1R")  # where the cursor is, as a terminal answers
        seen = seen[-len(SAMPLE_DONE):] + chunk
    elapsed = time.perf_counter() - start
    peak = peak_of(process.pid)
    os.killpg(process.pid, signal.SIGKILL)
    run = Run(elapsed, reap(process), peak)
    os.close(master)
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, action="append")
    parser.add_argument("--generator", required=True)
    parser.add_argument("--sizes", default="10M,100M,1G")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--output", choices=["file", "terminal"], default="file")
    parser.add_argument("--shape", default="records")
    parser.add_argument("--folder", default=os.path.join(tempfile.gettempdir(), "riravuvavu-bench"))
    parser.add_argument("--no-awk", action="store_true", help="skip the awk timing")
    options = parser.parse_args()

    os.makedirs(options.folder, exist_ok=True)
    binaries = [os.path.abspath(binary) for binary in options.binary]
    run_monitor = monitor_on_terminal if options.output == "terminal" else monitor_to_file
    print(f"{'binary':>24} {'size':>6} {'wc cpu':>7} {'wc wall':>7} {'cpu':>7} {'wall':>7} {'cpu/wc':>6}"
          f" {'wall/wc':>7} {'ctxsw':>6} {'wc sw':>5} {'awk':>7} {'peak MiB':>8} {'x size':>6}"
          f" {'load':>5}")
    for size in options.sizes.split(","):
        path = results_file(options.generator, options.folder, size, options.shape)
        scratch = tempfile.mkdtemp(prefix="riravuvavu-bench-")
        os.symlink(path, os.path.join(scratch, "results.dat"))
        wc_runs, awk_runs, loads = [], [], []
        monitor_runs = {binary: [] for binary in binaries}
        for _ in range(options.runs):
            loads.append(os.getloadavg()[0])
            wc_runs.append(timed(["wc", "-l", path]))
            if not options.no_awk:
                awk_runs.append(timed(["awk", AWK_TOTAL, path]))
            for binary in binaries:
                monitor_runs[binary].append(run_monitor(binary, scratch))
        shutil.rmtree(scratch)

        def median(runs, field):
            return statistics.median(getattr(run, field) for run in runs) if runs else float("nan")

        wc_cpu, wc_wall = median(wc_runs, "cpu"), median(wc_runs, "wall")
        file_size = os.path.getsize(path)
        for binary, runs in monitor_runs.items():
            cpu, wall = median(runs, "cpu"), median(runs, "wall")
            peak = max(run.peak_kib for run in runs) / 1024
            name = os.path.relpath(binary)[-24:]
            print(f"{name:>24} {size:>6} {wc_cpu:7.3f} {wc_wall:7.3f} {cpu:7.3f} {wall:7.3f}"
                  f" {cpu / wc_cpu:6.2f} {wall / wc_wall:7.2f} {median(runs, 'switches'):6.0f}"
                  f" {median(wc_runs, 'switches'):5.0f} {median(awk_runs, 'wall'):7.3f}"
                  f" {peak:8.1f} {peak * (1 << 20) / file_size:6.3f} {max(loads):5.2f}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
