#!/usr/bin/env python3
"""Times the monitor's first sample of a big results file against wc -l and awk,
with the processor time of the terminal that shows it and the instructions
per record.

The monitor runs beside the benchmark it measures, on the same processors, so
its cost is first its processor time: user + system of the whole process, all
threads, from the kernel's accounting, and then its wall time. Both are given
as ratios against `wc -l` on the same file, timed in alternation in the same
run, with the context switches and the load average beside them. The
terminal that shows the monitor's texts works for every byte of them, on
the same processors too: its processor time over the sample is given beside
the monitor's.

For each size a deterministic results file is generated in the work folder
(once; later runs reuse it) and read into the page cache. Then, in
alternation, `wc -l` counts its lines, an awk script sums its Mpts the way
the monitor does (in file order), and the monitor is started in a scratch
folder whose results.dat is that file, with an interval so long that it takes
one sample only, until its first sample is done; it is then killed.

  bench/measure.py --binary build/bench/riravuvavu [--binary other ...] \\
      --generator build/bench/bench/generate_results [--sizes 10M,100M,1G] \\
      [--runs 5] [--output tmux|pty|file] \\
      [--shape records,long-value,long-junk,long-number] \\
      [--no-awk] [--no-instructions]

--output tmux (the default) runs the monitor in a detached tmux pane of
80 x 25, as users run it on a terminal; the sample is done when the metrics
file that it writes after its status appears, and the tmux server's
processor time from the monitor's start until it has taken in the last byte
is the terminal's (`term`). --output pty gives it a pseudo-terminal read by
this script, --output file a file; both end at the status text "No change in
file size", and take the processor time from the rusage that wait4 returns.

The instructions per record come from cachegrind (valgrind), which counts
the instructions that the monitor itself runs whatever the load: once per
size and binary, on a pseudo-terminal, less the count of a run on an empty
file, divided by the records read. A change of one percent shows there,
where the times vary by tens of percent on a busy machine.

A binary whose name ends in .exe is the Windows build: it runs under Wine
(`wine` on the PATH, its server started beforehand with `wineserver -p` so
that its start is not timed), with --output file only, and without an
instruction count (valgrind does not run Wine's programs). Its processor
time is its own process's; the Wine server's work on its behalf, which
Windows does in its kernel, is not in it.

--shape names one shape of results file or several, comma-separated:
records, or one line of the size given (a long value line, a long line that
is no header, a value line whose number runs the whole line), each measured
as above.

Prints one row per shape, size and binary: median processor and wall times, their
ratios against wc -l, median context switches, awk against wc -l, the peak
memory, the terminal's time against wc -l and against the monitor's, the
instructions per record, and the highest load average seen. Several binaries
(a before and an after) take turns in each round, so that their ratios are
taken against the same wc -l runs.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shlex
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


def is_windows_build(binary):
    return binary.endswith(".exe")


def monitor_to_file(binary, scratch):
    """Runs the monitor with standard output on a file; returns its Run."""
    output = os.path.join(scratch, "stdout")
    command = (["wine"] if is_windows_build(binary) else []) + [binary, "100000"]
    with open(output, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=scratch, stdout=out,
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


def monitor_on_pty(binary, scratch, prefix=(), stop=signal.SIGKILL):
    """As monitor_to_file, with a pseudo-terminal as the controlling terminal,
    read by this process. The command runs as prefix + the monitor; returns
    its Run and the count of records of its final text."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

    def own_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    start = time.perf_counter()
    process = subprocess.Popen([*prefix, binary, "100000"], cwd=scratch, stdin=slave,
                               stdout=slave, stderr=subprocess.DEVNULL, preexec_fn=own_terminal)
    os.close(slave)
    seen = b""
    while SAMPLE_DONE not in seen:
        ready, _, _ = select.select([master], [], [], 600)
        if not ready:
            raise RuntimeError("no output from the monitor")
        chunk = os.read(master, 1 << 16)
        if b"\x1b[6n" in seen[-3:] + chunk:
            os.write(master, b"\x1b[1;1R")  # where the cursor is, as a terminal answers
        seen = seen[-200:] + chunk
    elapsed = time.perf_counter() - start
    peak = peak_of(process.pid)
    os.killpg(process.pid, stop)
    run = Run(elapsed, reap(process), peak)
    os.close(master)
    return run, int(re.search(rb"OK \((\d+) results\)", seen).group(1))


def monitor_on_terminal(binary, scratch):
    return monitor_on_pty(binary, scratch)[0]


def processor_seconds(pid):
    """Processor time of a live process, all its threads, in nanoseconds'
    precision (the scheduler's own count, not clock ticks)."""
    total = 0
    for thread in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{thread}/schedstat") as stat:
            total += int(stat.read().split()[0])
    return total / 1e9


def context_switches(pid):
    """Voluntary and involuntary context switches of a live process."""
    with open(f"/proc/{pid}/status") as status:
        return sum(int(line.split()[1]) for line in status if "ctxt_switches:" in line)


class TmuxRun:
    """A run in a tmux pane: the monitor's figures as in Run, and the tmux
    server's processor time over the same sample."""

    def __init__(self, wall, cpu, switches, peak_kib, terminal_cpu):
        self.wall, self.cpu, self.switches, self.peak_kib = wall, cpu, switches, peak_kib
        self.terminal_cpu = terminal_cpu


def monitor_in_tmux(binary, scratch):
    """Runs the monitor in a detached tmux pane of 80 x 25, as a user sees it
    in a terminal. The sample is done when the metrics file, written after
    the status text, appears: watching the pane itself would cost the server
    time. The server's processor time is counted from just before the monitor
    starts until the server has drawn the last byte it was sent."""
    # A server of its own for each run: one that is still ending refuses a
    # new session under its name.
    name = f"riravuvavu-measure-{os.getpid()}-{time.monotonic_ns()}"
    tmux = ["tmux", "-L", name, "-f", os.devnull]
    go = os.path.join(scratch, "go")
    metrics = os.path.join(scratch, "metrics.prom")
    for stale in (go, metrics):
        if os.path.exists(stale):
            os.remove(stale)
    command = (f"until [ -e {shlex.quote(go)} ]; do sleep 0.005; done; "
               f"RIRAVUVAVU_METRICS_FILE={shlex.quote(metrics)} exec {shlex.quote(binary)} 100000")
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-c", scratch, command],
                   check=True)
    try:
        pids = subprocess.run(tmux + ["display", "-p", "#{pid} #{pane_pid}"], check=True,
                              capture_output=True, text=True).stdout.split()
        server, monitor = int(pids[0]), int(pids[1])
        server_before = processor_seconds(server)
        start = time.perf_counter()
        open(go, "w").close()
        while not os.path.exists(metrics):
            waited = time.perf_counter() - start
            time.sleep(min(0.002, max(0.0001, waited / 200)))
        elapsed = time.perf_counter() - start
        cpu = processor_seconds(monitor)
        switches = context_switches(monitor)
        peak = peak_of(monitor)
        # The server may still be reading what the monitor wrote last.
        server_after = processor_seconds(server)
        while True:
            time.sleep(0.05)
            now = processor_seconds(server)
            if now == server_after:
                break
            server_after = now
        return TmuxRun(elapsed, cpu, switches, peak, server_after - server_before)
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)


def instructions_of(binary, scratch):
    """The monitor's instructions from its start to its first sample's status
    (cachegrind, on a pseudo-terminal); with the count of records read."""
    out = os.path.join(scratch, "cachegrind.out")
    monitor_on_pty(binary, scratch, stop=signal.SIGTERM,
                   prefix=["valgrind", "--tool=cachegrind", "--cache-sim=no",
                           f"--cachegrind-out-file={out}"])
    with open(out) as counts:
        summary = next(line for line in counts if line.startswith("summary:"))
    os.remove(out)
    return int(summary.split()[1])


def instructions_per_record(binary, scratch, empty):
    """Instructions per record of the first sample: the count on the file
    less the count on an empty file (start, banner, exit), by the records."""
    _, records = monitor_on_pty(binary, scratch)
    if records == 0:
        return float("nan")
    return (instructions_of(binary, scratch) - instructions_of(binary, empty)) / records


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, action="append")
    parser.add_argument("--generator", required=True)
    parser.add_argument("--sizes", default="10M,100M,1G")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--output", choices=["tmux", "pty", "file"], default="tmux")
    parser.add_argument("--shape", default="records",
                        help="records, long-value, long-junk or long-number; several, "
                             "comma-separated, one after the other")
    parser.add_argument("--folder", default=os.path.join(tempfile.gettempdir(), "riravuvavu-bench"))
    parser.add_argument("--no-awk", action="store_true", help="skip the awk timing")
    parser.add_argument("--no-instructions", action="store_true",
                        help="skip the instruction count under cachegrind")
    options = parser.parse_args()

    os.makedirs(options.folder, exist_ok=True)
    binaries = [os.path.abspath(binary) for binary in options.binary]
    if any(map(is_windows_build, binaries)) and options.output != "file":
        parser.error("a Windows build (.exe) is measured with --output file only")
    run_monitor = {"tmux": monitor_in_tmux, "pty": monitor_on_terminal,
                   "file": monitor_to_file}[options.output]
    empty = tempfile.mkdtemp(prefix="riravuvavu-bench-")
    open(os.path.join(empty, "results.dat"), "w").close()
    print(f"{'binary':>24} {'shape':>11} {'size':>5} {'wc cpu':>6} {'cpu':>6} {'wall':>6} {'cpu/wc':>6}"
          f" {'wall/wc':>7} {'ctxsw':>5} {'awk/wc':>6} {'peak MiB':>8} {'x size':>6}"
          f" {'term':>6} {'term/wc':>7} {'term/cpu':>8} {'instr/rec':>9} {'load':>5}")
    shapes_and_sizes = [(shape, size) for shape in options.shape.split(",")
                        for size in options.sizes.split(",")]
    for shape, size in shapes_and_sizes:
        path = results_file(options.generator, options.folder, size, shape)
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
        loads.append(os.getloadavg()[0])
        counts = {binary: float("nan") if options.no_instructions or is_windows_build(binary)
                  else instructions_per_record(binary, scratch, empty) for binary in binaries}
        shutil.rmtree(scratch)

        def median(runs, field):
            return statistics.median(getattr(run, field) for run in runs) if runs else float("nan")

        wc_cpu, wc_wall = median(wc_runs, "cpu"), median(wc_runs, "wall")
        file_size = os.path.getsize(path)
        for binary, runs in monitor_runs.items():
            cpu, wall = median(runs, "cpu"), median(runs, "wall")
            terminal = median(runs, "terminal_cpu") if options.output == "tmux" else float("nan")
            peak = max(run.peak_kib for run in runs) / 1024
            name = os.path.relpath(binary)[-24:]
            print(f"{name:>24} {shape:>11} {size:>5} {wc_cpu:6.3f} {cpu:6.3f} {wall:6.3f} {cpu / wc_cpu:6.2f}"
                  f" {wall / wc_wall:7.2f} {median(runs, 'switches'):5.0f}"
                  f" {median(awk_runs, 'cpu') / wc_cpu:6.2f} {peak:8.1f}"
                  f" {peak * (1 << 20) / file_size:6.3f} {terminal:6.3f} {terminal / wc_cpu:7.3f}"
                  f" {terminal / cpu:8.3f} {counts[binary]:9.1f} {max(loads):5.2f}")
        sys.stdout.flush()
    shutil.rmtree(empty)


if __name__ == "__main__":
    main()
