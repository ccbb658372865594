"""What the end-to-end tests share: the texts of the monitor and its log that
several tests look for, and records of results.dat."""

# The log's header row, without its line end (LF, or CR LF on Windows).
LOG_HEADER = "Uptime (secs),Mpts in file,Estimate kpts/sec"
# The loader's opening text; a sample writes it twice on its row.
LOADING = "Loading 'results.dat'..."


def record(job, mpts, timed=False, line_end="\n"):
    """One record of results.dat as text; a timed record counts no Mpts."""
    value = f"{mpts} ({mpts} Mpts) job {job}"
    if timed:
        value = f"#time={job}s by worker-{job % 7} ({mpts} Mpts wall)"
    return f"#job={job};n=1;{line_end}{value}{line_end}"
