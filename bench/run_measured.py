#!/usr/bin/env python3
"""Run one command and print "<wall seconds> <peak RSS KiB> <exit code>".

Usage: run_measured.py LOG -- COMMAND [ARGS...]

The command's output is appended to LOG. The peak resident set size comes from
GNU time's %M when /usr/bin/time exists. Without it, /proc/<pid>/status is
polled for VmHWM (the high-water mark of the process's own memory after exec)
every few milliseconds; a peak reached in the very last milliseconds could be
missed. Neither reads the rusage of a child forked from this interpreter: that
figure starts from the interpreter's own size, which would hide small peaks.
"""

import os
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"


def with_gnu_time(log, argv):
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as out:
        start = time.monotonic()
        code = subprocess.call([GNU_TIME, "-f", "%M", "-o", out.name, "--"] + argv,
                               stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        wall = time.monotonic() - start
        lines = [l for l in out.read().splitlines() if l.strip()]
        # On a non-zero exit GNU time writes a "Command exited..." line first.
        rss = int(lines[-1]) if lines and lines[-1].strip().isdigit() else 0
    return wall, rss, code


def with_polling(log, argv):
    start = time.monotonic()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    peak = 0
    while child.poll() is None:
        try:
            with open(f"/proc/{child.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except (OSError, ValueError):
            pass
        time.sleep(0.005)
    return time.monotonic() - start, peak, child.returncode


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit("usage: run_measured.py LOG -- COMMAND [ARGS...]")
    measure = with_gnu_time if os.access(GNU_TIME, os.X_OK) else with_polling
    with open(sys.argv[1], "ab") as log:
        wall, rss, code = measure(log, sys.argv[3:])
    print(f"{wall:.3f} {rss} {code}")


if __name__ == "__main__":
    main()
