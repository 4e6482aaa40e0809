#!/usr/bin/env python3
"""Times `ondrel-tools fds` of a history against the plain NumPy/SciPy
version of the job (fds_scipy.py), side by side on the same machine in one
run, and compares their tables.

  fds_compare.py ONDREL_TOOLS [--seconds S] [--runs R] [--threads T] [--folder DIR]

The job: the fatigue damage spectrum (pseudo-velocity, Q = 10, b = 8) of S
seconds (default 60) of Gaussian white noise at 20 kHz, 1 G RMS, fixed
seed, at 50 natural frequencies 7 to the octave from 15.625 Hz to 2 kHz
(fifty evenly spaced on a log scale from 20 Hz to 2 kHz would need 7.38 to
the octave; this is the nearest whole number that gives fifty up to 2 kHz).
Each program runs R times (default 3), the two taking turns, each after a
sync so that no run pays for the previous one's write-back.  Whole processes
are timed, start-up and file reading included, as a user meets them; the
SciPy script's computation is also timed in memory, after reading, and set
against the whole ondrel-tools process.  Processor times are printed beside
wall times: on a shared machine the wall clock measures the others' load
too.

The tables differ by what each counts: ondrel-tools counts the reversals of
the continuous response (solved between samples), the SciPy script those of
the samples, which cut the peaks by up to 1 - cos(pi fn / fs) of a response
at fn.  The differences are printed by band, whatever they are; the run
fails only where the two cannot both be right: where the samples hide almost
nothing (below fs / 100) and the damages part by more than the sampling and
the filter's rounding allow.
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

from srs_compare import table  # the rows of a table, its # lines skipped

HERE = os.path.dirname(os.path.abspath(__file__))
FS = 20000.0
SLOPE = 8.0
RANGE = ["--from", "15.625", "--to", "2000", "--per-octave", "7", "--q", "10", "--b", "8"]


def make_history(path, seconds):
    n = int(round(seconds * FS))
    rng = np.random.default_rng(20261213)
    a = rng.normal(0.0, 1.0, n)
    a /= math.sqrt(np.mean(a * a))
    t = np.arange(n) / FS
    np.savetxt(path, np.column_stack((t, a)), fmt="%.9g", header="time_s acceleration_g")


def timed(command):
    """Wall and processor seconds of one run of `command`, and its standard
    output."""
    subprocess.run(["sync"], check=True)
    with tempfile.TemporaryFile(mode="w+") as out, tempfile.TemporaryFile(mode="w+") as err:
        start = time.perf_counter()
        pid = os.posix_spawnp(command[0], command, os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, out.fileno(), 1),
                                            (os.POSIX_SPAWN_DUP2, err.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if code != 0:
            sys.exit("failed (%d): %s\n%s" % (code, " ".join(command), err.read()))
        return wall, usage.ru_utime + usage.ru_stime, out.read()


def field(printed, name):
    fields = printed.split()
    return fields[fields.index(name) + 1]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("tools")
    p.add_argument("--seconds", type=float, default=60.0)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--threads", type=int, default=os.cpu_count() or 1,
                   help="ondrel-tools' workers (default: the processor count, as its own default)")
    p.add_argument("--folder", default=None)
    a = p.parse_args()

    folder = a.folder or tempfile.mkdtemp(prefix="ondrel-fds-bench-")
    os.makedirs(folder, exist_ok=True)
    history = os.path.join(folder, "history.txt")
    make_history(history, a.seconds)
    out = {name: os.path.join(folder, name + ".txt") for name in ("ondrel", "scipy")}
    commands = {
        "ondrel": [a.tools, "fds", history, "-o", out["ondrel"], "--threads", str(a.threads)] + RANGE,
        "scipy": [sys.executable, os.path.join(HERE, "fds_scipy.py"), history, "-o", out["scipy"]] + RANGE,
    }
    walls = {name: [] for name in commands}
    cpus = {name: [] for name in commands}
    loops, loop_cpus = [], []
    turning = 0
    for _ in range(a.runs):
        for name, command in commands.items():
            wall, cpu, printed = timed(command)
            walls[name].append(wall)
            cpus[name].append(cpu)
            if name == "scipy":
                loops.append(float(field(printed, "loop_seconds")))
                loop_cpus.append(float(field(printed, "loop_cpu_seconds")))
                turning = int(field(printed, "turning_points"))

    print("fatigue damage spectrum: %g s of white noise at %g Hz (1 G RMS), 50 natural frequencies "
          "(15.625 Hz to 2 kHz, 1/7 octave), Q = 10, pseudo-velocity, b = 8; %d runs each, taking turns"
          % (a.seconds, FS, a.runs))
    print("%-40s %12s %22s %12s" % ("whole process", "median wall", "range", "median CPU"))
    labels = {"ondrel": "ondrel-tools fds (%d thread%s)" % (a.threads, "" if a.threads == 1 else "s"),
              "scipy": "SciPy lfilter + Python rainflow"}
    for name in commands:
        w = walls[name]
        print("%-40s %10.2f s %9.2f-%7.2f s %10.2f s" % (
            labels[name], statistics.median(w), min(w), max(w), statistics.median(cpus[name])))
    wall_o, cpu_o = statistics.median(walls["ondrel"]), statistics.median(cpus["ondrel"])
    print("SciPy / ondrel-tools, whole processes: wall %.1fx, CPU %.1fx"
          % (statistics.median(walls["scipy"]) / wall_o, statistics.median(cpus["scipy"]) / cpu_o))
    loop, loop_cpu = statistics.median(loops), statistics.median(loop_cpus)
    print("SciPy's computation in memory (after reading; %d reversals counted): median %.2f s wall "
          "(%.2f-%.2f), %.2f s CPU" % (turning, loop, min(loops), max(loops), loop_cpu))
    print("SciPy in memory / ondrel-tools whole process: wall %.1fx, CPU %.1fx"
          % (loop / wall_o, loop_cpu / cpu_o))

    ondrel, scipy = table(out["ondrel"]), table(out["scipy"])
    if ondrel.shape != scipy.shape or np.any(np.abs(ondrel[:, 0] / scipy[:, 0] - 1.0) > 1e-12):
        sys.exit("the two tables do not have the same natural frequencies")
    fn = ondrel[:, 0]
    excess = ondrel[:, 1] / scipy[:, 1] - 1.0
    # A sampled sine at fn loses up to 1 - cos(pi fn / fs) of its peak, so
    # the continuous damage is up to cos^-b - 1 above the samples'.  Not a
    # bound for a random response (its cycles are not all at fn, and the
    # continuous response's reversals may pair differently): a yardstick.
    sine = (1.0 / np.cos(np.pi * fn / FS)) ** SLOPE - 1.0
    print("ondrel-tools (continuous response) against SciPy (samples), damage at b = 8, "
          "ondrel / SciPy - 1:")
    print("%-22s %14s %14s %14s %24s" % ("band", "smallest", "largest", "at Hz", "(1/cos(pi fn/fs))^b - 1"))
    for low, high in ((0.0, FS / 1000), (FS / 1000, FS / 100), (FS / 100, FS / 40), (FS / 40, FS / 10 * 1.001)):
        band = (fn >= low) & (fn < high)
        if not np.any(band):
            continue
        worst = np.flatnonzero(band)[np.argmax(np.abs(excess[band]))]
        print("%-22s %+14.3e %+14.3e %14.1f %24.3e" % (
            "%g to %g Hz" % (max(low, fn[band][0]), min(high, fn[band][-1])), np.min(excess[band]),
            np.max(excess[band]), fn[worst], np.max(sine[band])))
    # Below fs / 100 a sine's peak is within 5e-4 of its samples': the
    # damages of the two must agree within that (b = 8: 0.4 %), 1e-3 more
    # for the filter's rounding and the reversals between samples.
    low = fn < FS / 100
    if np.any(np.abs(excess[low]) > sine[low] + 1e-3):
        sys.exit("ondrel-tools and SciPy disagree below %g Hz by more than the sampling allows" % (FS / 100))


if __name__ == "__main__":
    main()
