#!/usr/bin/env python3
"""Times the random-vibration computations of ondrel-tools against the
SciPy/NumPy versions of the same jobs, side by side on the same machine in
one run, each timed in memory (data already loaded, no interpreter or
process start-up; bench/random_bench.cpp is the C++ side).

  random_compare.py RANDOM_BENCH ONDREL_TOOLS [--runs R]

psd: Welch's estimate of a 1,048,576-sample history at 20 kHz (noise and two
sines), df = 1 Hz (20,000-sample segments), hann, half overlap, the mean
removed: scipy.signal.welch against the accumulator.

vrs: the response GRMS at 1/12 octave from 10 Hz to 2 kHz (92 natural
frequencies), Q = 10, of a 1,000-row PSD (log-spaced rows from 10 Hz to
2 kHz, a rough measured-like shape): NumPy's version interpolates the PSD
log-log onto a grid (its rows and a uniform grid in ln f) and integrates
|T|^2 P by the trapezoidal rule, one natural frequency at a time; its grid
is the coarsest of 1k, 2k, 4k, ... points whose largest error stays within
the 0.1 % asked of the response (against a 400,000-point integral).

The runs take turns (ondrel, SciPy, ondrel, ...), and each side is timed
the same way in its turn: by the processor time of its thread (neither
side's work is spread over threads), the median of REPEATS runs of the job
in a process already warm (its code and data touched by an untimed run
first).  The medians of the turns are reported, and the results compared.
Wall-clock time made the ratio follow the machine's load: with two busy
processes on the two cores NumPy's 3.8 ms job took 13 to 16 ms of wall
time, being preempted in most runs, while ondrel's 0.2 ms one rarely was
(the ratio went from 18 to 40 and 57); the processor time of NumPy's job
rose only from 3.7 to 5.4 ms.  Before, ondrel was also timed by its single
first run in a fresh process against NumPy's runs in a warm interpreter.
The whole ondrel-tools processes (reading the text files, writing the
tables) are timed too, for the record.
"""
import argparse
import atexit
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.signal import welch

FS = 20000.0
SAMPLES = 1048576
ZETA = 0.05


def make_history(path):
    rng = np.random.default_rng(20251)
    t = np.arange(SAMPLES) / FS
    x = rng.normal(0.0, 2.0, SAMPLES) + 1.5 * np.sin(2 * np.pi * 120.0 * t) \
        + 0.7 * np.sin(2 * np.pi * 3310.5 * t)
    np.savetxt(path, np.c_[t, x], fmt="%.17g", header="time_s acceleration_g")
    return x


def make_psd(path):
    rng = np.random.default_rng(777)
    f = np.geomspace(10.0, 2000.0, 1000)
    p = 0.04 * (f / 100.0) ** 0.5 * np.exp(0.3 * rng.standard_normal(f.size))
    np.savetxt(path, np.c_[f, p], fmt="%.17g", header="frequency_hz psd_g2_per_hz")
    return f, p


def natural_frequencies():
    fns = 10.0 * 2.0 ** (np.arange(200) / 12.0)
    return fns[fns <= 2000.0 * (1 + 1e-6)]


def numpy_vrs(F, P, fns, zeta, points):
    """The NumPy version: the PSD log-log on its rows and a grid uniform in
    ln f, |T|^2 P by the trapezoidal rule, one natural frequency at a time
    (faster than all at once in a 2-D array, which outgrows the caches)."""
    u = np.union1d(np.log(F), np.linspace(np.log(F[0]), np.log(F[-1]), points))
    f = np.exp(u)
    p = np.exp(np.interp(u, np.log(F), np.log(P)))
    out = np.empty(fns.size)
    for i, fn in enumerate(fns):
        r = f / fn
        a = (2.0 * zeta * r) ** 2
        out[i] = np.sqrt(np.trapz((1.0 + a) / ((1.0 - r * r) ** 2 + a) * p, f))
    return out


def timed_ms(job):
    """The processor time of this thread spent in job(), in ms."""
    start = time.thread_time_ns()
    job()
    return 1e-6 * (time.thread_time_ns() - start)


def median_ms(repeats, job):
    """As random_bench does: one untimed run, then the median of `repeats`."""
    job()
    return statistics.median(timed_ms(job) for _ in range(repeats))


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr))
    return done.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench")
    ap.add_argument("tools")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--repeats", type=int, default=11)
    a = ap.parse_args()

    folder = tempfile.mkdtemp(prefix="ondrel-random-bench-")
    # 37 MB of history text a run: gone at the end, whatever the outcome.
    atexit.register(shutil.rmtree, folder, True)
    history, psd = os.path.join(folder, "history.txt"), os.path.join(folder, "psd.txt")
    x = make_history(history)
    F, P = make_psd(psd)
    fns = natural_frequencies()

    # The NumPy grid that meets 0.1 %.
    reference = numpy_vrs(F, P, fns, ZETA, 400000)
    points = 1000
    while np.max(np.abs(numpy_vrs(F, P, fns, ZETA, points) / reference - 1)) > 1e-3:
        points *= 2
    numpy_error = np.max(np.abs(numpy_vrs(F, P, fns, ZETA, points) / reference - 1))

    ours_psd, ours_vrs, scipy_psd, numpy_vrs_ms = [], [], [], []
    psd_out, vrs_out = os.path.join(folder, "psd.out"), os.path.join(folder, "vrs.out")
    for _ in range(a.runs):
        out = run([a.bench, history, psd, psd_out, vrs_out, str(a.repeats)])
        values = dict(line.split() for line in out.splitlines())
        ours_psd.append(float(values["psd_ms"]))
        ours_vrs.append(float(values["vrs_ms"]))
        scipy_psd.append(median_ms(a.repeats, lambda: welch(x, FS, "hann", nperseg=20000,
                                                             noverlap=10000, detrend="constant",
                                                             scaling="density")))
        numpy_vrs_ms.append(median_ms(a.repeats, lambda: numpy_vrs(F, P, fns, ZETA, points)))

    _, expected_psd = welch(x, FS, "hann", nperseg=20000, noverlap=10000, detrend="constant")
    got_psd = np.loadtxt(psd_out)
    got_vrs = np.loadtxt(vrs_out)[:, 1]
    psd_difference = np.max(np.abs(got_psd - expected_psd) / expected_psd)
    vrs_difference = np.max(np.abs(got_vrs / reference - 1))

    # The whole processes, for the record (text reading and writing included).
    whole = {"psd": [], "vrs": []}
    for _ in range(3):
        start = time.perf_counter()
        run([a.tools, "psd", history, "-o", os.path.join(folder, "p.txt")])
        whole["psd"].append(1000.0 * (time.perf_counter() - start))
        start = time.perf_counter()
        run([a.tools, "vrs", psd, "-o", os.path.join(folder, "v.txt"), "--from", "10", "--to",
             "2000", "--per-octave", "12", "--q", "10"])
        whole["vrs"].append(1000.0 * (time.perf_counter() - start))

    m = statistics.median
    print("random vibration, in memory, thread processor time, %d turns each (median of %d runs"
          " in a turn), medians" % (a.runs, a.repeats))
    print("psd: %d samples at %g Hz, df = 1 Hz, hann, half overlap (%d segments)"
          % (SAMPLES, FS, (SAMPLES - 10000) // 10000))
    print("  ondrel welch_psd        %8.2f ms" % m(ours_psd))
    print("  scipy.signal.welch      %8.2f ms   SciPy / ondrel %5.1fx" % (m(scipy_psd), m(scipy_psd) / m(ours_psd)))
    print("  largest difference from SciPy, relative on a row: %.2g" % psd_difference)
    print("vrs: %d natural frequencies, 1/12 octave 10 Hz-2 kHz, Q = 10, %d-row PSD" % (fns.size, F.size))
    print("  ondrel psd_profile      %8.3f ms   (largest error %.2g)" % (m(ours_vrs), vrs_difference))
    print("  NumPy, %6d-point grid %8.3f ms   (largest error %.2g)   NumPy / ondrel %5.1fx"
          % (points, m(numpy_vrs_ms), numpy_error, m(numpy_vrs_ms) / m(ours_vrs)))
    print("whole ondrel-tools processes (text in and out): psd %.0f ms, vrs %.1f ms"
          % (m(whole["psd"]), m(whole["vrs"])))
    if psd_difference > 1e-9 or vrs_difference > 1e-3:
        sys.exit("the results disagree")


if __name__ == "__main__":
    main()
