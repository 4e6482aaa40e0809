#!/usr/bin/env python3
"""Times `ondrel-tools srs` by both methods against the plain SciPy version
of the job (srs_scipy.py), side by side on the same machine in one run.

  srs_compare.py ONDREL_TOOLS [--runs R] [--folder DIR]

The job: the shock response spectrum of a 131,072-sample history at 20 kHz
(random vibration with a 50 G, 11 ms half-sine shock in it), 1/12-octave
natural frequencies from 1 Hz to 5 kHz (148 of them), Q = 10.  Each program
runs R times, the three taking turns, each after a sync so that no run pays
for the previous one's write-back.  Whole processes are timed, start-up and
file reading included, as a user meets them; SciPy's loop over the natural
frequencies is also timed in memory, without interpreter start-up or file
reading, and set against the whole ondrel-tools process.  The tables are
compared too: the recursive method's peaks are those of the continuous
response, never below the peaks of the samples that SciPy takes, and above
them by no more than the sampling can hide.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FS = 20000.0
SAMPLES = 131072
RANGE = ["--from", "1", "--to", "5000", "--per-octave", "12", "--q", "10"]


def make_history(path):
    rng = np.random.default_rng(20031)
    t = np.arange(SAMPLES) / FS
    a = rng.normal(0.0, 2.0, SAMPLES)
    shock = (t >= 1.0) & (t <= 1.011)
    a[shock] += 50.0 * np.sin(np.pi * (t[shock] - 1.0) / 0.011)
    with open(path, "w") as f:
        f.write("# time_s acceleration_g\n")
        for ti, ai in zip(t, a):
            f.write("%.9g %.9g\n" % (ti, ai))


def timed(command):
    """Wall and CPU seconds of one run of `command`, and its standard output."""
    subprocess.run(["sync"], check=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, done.stdout


def table(path):
    rows = []
    with open(path) as f:
        for line in f:
            if not line.startswith("#"):
                rows.append([float(v) for v in line.split()])
    return np.array(rows)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("tools")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--folder", default=None)
    p.add_argument("--engine", default=None,
                   help="bench/srs_engine: the recursive engine timed in memory beside SciPy's loop")
    a = p.parse_args()

    folder = a.folder or tempfile.mkdtemp(prefix="ondrel-srs-bench-")
    history = os.path.join(folder, "history.txt")
    make_history(history)
    out = {name: os.path.join(folder, name + ".txt") for name in ("fft", "recursive", "scipy")}
    commands = {
        "fft": [a.tools, "srs", history, "-o", out["fft"], "--method", "fft"] + RANGE,
        "recursive": [a.tools, "srs", history, "-o", out["recursive"], "--method", "recursive"] + RANGE,
        "scipy": [sys.executable, os.path.join(HERE, "srs_scipy.py"), history, out["scipy"]] + RANGE,
    }
    walls = {name: [] for name in commands}
    cpus = {name: [] for name in commands}
    loops = []
    loop_cpus = []
    system_samples = 0
    for _ in range(a.runs):
        for name, command in commands.items():
            wall, cpu, printed = timed(command)
            walls[name].append(wall)
            cpus[name].append(cpu)
            if name == "scipy":
                fields = printed.split()
                loops.append(float(fields[fields.index("loop_seconds") + 1]))
                loop_cpus.append(float(fields[fields.index("loop_cpu_seconds") + 1]))
                system_samples = int(fields[fields.index("system_samples") + 1])

    print("shock response spectrum: %d samples at %g Hz, 148 natural frequencies "
          "(1 Hz to 5 kHz, 1/12 octave), Q = 10; %d runs each, whole processes"
          % (SAMPLES, FS, a.runs))
    print("%-34s %12s %22s %12s" % ("program", "median wall", "range", "median CPU"))
    labels = {"fft": "ondrel-tools srs --method fft", "recursive": "ondrel-tools srs --method recursive",
              "scipy": "SciPy lfilter per frequency"}
    for name in commands:
        w = walls[name]
        print("%-34s %9.1f ms %9.1f-%7.1f ms %9.1f ms" % (
            labels[name], 1000 * statistics.median(w), 1000 * min(w), 1000 * max(w),
            1000 * statistics.median(cpus[name])))
    for name in ("fft", "recursive"):
        print("SciPy / %-9s wall %5.1fx, CPU %5.1fx" % (
            name, statistics.median(walls["scipy"]) / statistics.median(walls[name]),
            statistics.median(cpus["scipy"]) / statistics.median(cpus[name])))

    loop = statistics.median(loops)
    process = statistics.median(walls["recursive"])
    print("SciPy's lfilter loop in memory: median %.1f ms (%d-%d ms), %.3g system-samples/s"
          % (1000 * loop, 1000 * min(loops), 1000 * max(loops), system_samples / loop))
    print("ondrel-tools srs --method recursive, whole process: %.3g system-samples/s of the "
          "same job (history and decay of every natural frequency; its residual is the free "
          "vibration's closed form)" % (system_samples / process))
    print("SciPy loop in memory / whole recursive process: %.1fx" % (loop / process))
    if a.engine:
        # Both loops in memory, the history already read: the like-for-like
        # figure.  SciPy's loop runs on one thread; the engine is timed on one
        # (processor time, against SciPy's) and on the two a run uses (wall).
        done = subprocess.run([a.engine, history, str(max(a.runs, 5))], stdout=subprocess.PIPE,
                              text=True, check=True)
        fields = done.stdout.split()
        one_cpu = float(fields[fields.index("one_thread_cpu_ms") + 1]) / 1000
        two_wall = float(fields[fields.index("two_threads_wall_ms") + 1]) / 1000
        loop_cpu = statistics.median(loop_cpus)
        print("recursive engine in memory: one thread %.1f ms of CPU (SciPy's loop %.1f ms of CPU: "
              "%.1fx), two threads %.1f ms wall (SciPy's loop %.1f ms wall: %.1fx; target 10x)"
              % (1000 * one_cpu, 1000 * loop_cpu, loop_cpu / one_cpu, 1000 * two_wall,
                 1000 * loop, loop / two_wall))

    fft, recursive, scipy = table(out["fft"]), table(out["recursive"]), table(out["scipy"])
    excess = recursive[:, -1] / scipy[:, -1] - 1.0
    print("recursive vs SciPy, maximax: continuous peak above the sampled one by up to "
          "%.2g (below fs/50: %.2g), never below it by more than %.2g"
          % (np.max(excess), np.max(excess[recursive[:, 0] < FS / 50]), max(0.0, -np.min(excess))))
    # The methods part where each has its limits: below 10 Hz the fft
    # method's record, which a 131,072-sample history fills, holds no decay
    # and the response wraps around; above a tenth of the sample rate the
    # recursive filter's straight lines between samples and the transform's
    # band-limited history differ.
    difference = np.abs(fft[:, -1] - recursive[:, -1]) / recursive[:, -1]
    for low, high in ((0.0, 10.0), (10.0, FS / 10), (FS / 10, FS / 2)):
        band = (fft[:, 0] >= low) & (fft[:, 0] < high)
        print("fft vs recursive, %g to %g Hz: largest difference %.2g of the maximax"
              % (low, high, np.max(difference[band])))
    # A sampled peak is at most 1 - cos(pi fn / fs) below the continuous one
    # of a response at fn; 0.1 % more for the rest of its content.
    bound = 1.0 / np.cos(np.pi * recursive[:, 0] / FS) - 1.0 + 1e-3
    if np.min(excess) < -1e-6 or np.any(excess > bound):
        sys.exit("the recursive method and SciPy disagree")


if __name__ == "__main__":
    main()
