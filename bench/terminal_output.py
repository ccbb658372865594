#!/usr/bin/env python3
"""What the monitor sends to a terminal in its first sample: a results file of
N records (N / 100 progress texts) read by the real binary in a tmux pane of
80 x 25. Prints the bytes the pane received (pipe-pane), the write() and
ioctl() calls (strace, in a run of its own) and the processor time of the
process (user + sys from /proc, in clock ticks, median of the rounds).

    bench/terminal_output.py BINARY [--records N] [--rounds N]

Give the load average (uptime) with the figures; compare two binaries by
running them alternately.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time


def wait(predicate, timeout=300):
    delay = 0.01
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(delay)
        delay = min(delay * 2, 0.2)
    raise SystemExit("timed out")


def run(folder, command, name, records):
    """Runs command in a fresh pane until the sample's final text; returns
    (bytes received, processor seconds of the pane's process)."""
    tmux = ["tmux", "-L", name, "-f", os.devnull]
    go = os.path.join(folder, "go")
    subprocess.run(
        tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-c", folder,
                f"until [ -e {go} ]; do sleep 0.01; done; exec {command}"],
        check=True)
    sent = os.path.join(folder, "sent-" + name)
    subprocess.run(tmux + ["pipe-pane", "-o", f"cat > {sent}"], check=True)
    open(go, "w").close()
    final = f"OK ({records} results)".encode()
    try:
        wait(lambda: os.path.exists(sent) and final in open(sent, "rb").read())
        pid = subprocess.run(tmux + ["display", "-p", "#{pane_pid}"],
                             capture_output=True, text=True).stdout.strip()
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        seconds = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        time.sleep(0.2)
        return len(open(sent, "rb").read()), seconds
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        os.remove(go)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--records", type=int, default=2000000)
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    with tempfile.TemporaryDirectory(prefix="riravuvavu-bench-") as folder:
        with open(os.path.join(folder, "results.dat"), "w") as f:
            for job in range(options.records):
                f.write(f"#job={job};n=1;\n1.5 (1.5 Mpts) job {job} done\n")
        sizes, seconds = set(), []
        for round_number in range(options.rounds):
            size, cpu = run(folder, f"{binary} 1000", f"bench-{os.getpid()}-{round_number}",
                            options.records)
            sizes.add(size)
            seconds.append(cpu)
        trace = os.path.join(folder, "trace")
        run(folder, f"strace -f -o {trace} -e trace=write,ioctl {binary} 1000",
            f"bench-{os.getpid()}-strace", options.records)
        lines = open(trace).read().splitlines()
        writes = sum(" write(" in line or line.startswith("write(") for line in lines)
        ioctls = sum("ioctl(" in line for line in lines)
    print(f"{options.records} records: bytes {sorted(sizes)}, write() calls {writes}, "
          f"ioctl() calls {ioctls}, processor seconds median {statistics.median(seconds):.3f} "
          f"of {sorted(seconds)}")


if __name__ == "__main__":
    main()
