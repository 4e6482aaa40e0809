#!/usr/bin/env python3
"""The yardstick of the fatigue-damage-spectrum benchmark: a plain NumPy and
SciPy version of the job, as such scripts are commonly written.

  fds_scipy.py HISTORY -o FDS [--from F1] [--to F2] [--per-octave K]
               [--q Q] [--b B[,B2...]]
  fds_scipy.py --self-test

HISTORY is a text of two columns, time (s) and base acceleration (G).  For
each natural frequency fn = F1 * 2^(i/K) up to F2:
  - the relative displacement z of the base-excited single-degree-of-freedom
    system, z'' + 2 zeta w z' + w^2 z = -x (w = 2 pi fn, zeta = 1/(2Q)), at
    the samples, by one scipy.signal.lfilter call with the ramp-invariant
    filter (the exact response to the input taken as straight lines between
    samples), from rest one step before the first sample;
  - the pseudo-velocity w z in m/s (z in G s^2 times 9.80665 m/s^2 per G);
  - its turning points among the samples (plateaus merged; the response at
    rest, 0, starts the record and the last sample ends it);
  - rainflow counting, the four-point rule on a stack of reversals, the
    residue counted as half cycles;
  - Miner's sum D = sum n (S/2)^b, S a range, n 1 or 0.5 (C = 1).
The table is written as `ondrel-tools fds` writes its own (its plot and
tailor read it), with a third comment line saying it is of the samples.
On standard output: the seconds the computation took in memory, after
reading the file (wall and processor), and the turning points counted:
"loop_seconds W loop_cpu_seconds C turning_points N".

--self-test checks the parts on cases with known answers (exit status 0, or
1 with what failed; 77 when NumPy or SciPy is missing).
"""
import argparse
import math
import sys
import time

try:
    import numpy as np
    from scipy.signal import cont2discrete, lfilter
except ImportError:  # said by main() and --self-test
    np = None

STANDARD_GRAVITY = 9.80665


def shortest(v):
    """The shortest text that reads back as v, without a trailing '.0'."""
    text = repr(float(v))
    return text[:-2] if text.endswith(".0") else text


def natural_frequencies(f1, f2, k):
    fns = []
    i = 0
    while True:
        fn = f1 * 2.0 ** (i / k)
        if fn > f2 * (1 + 1e-6):
            return fns
        fns.append(fn)
        i += 1


def relative_displacement_filter(fn, zeta, dt):
    """(b, a) of the ramp-invariant filter from the base acceleration x to
    the relative displacement z: H(z) = (z - 1)^2 / (z T) Z{g2(nT)}, g2 the
    response of 1/(s^2 + 2 sigma s + w^2) to a unit ramp, times -1."""
    w = 2.0 * math.pi * fn
    sigma = zeta * w
    wd = w * math.sqrt(1.0 - zeta * zeta)
    e = math.exp(-sigma * dt)
    c = e * math.cos(wd * dt)
    s = e * math.sin(wd * dt)
    # 1/(s^2 (s^2 + 2 sigma s + w^2)) = 1/(w^2 s^2) - 2 sigma/(w^4 s)
    #   + (C s + D)/(s^2 + 2 sigma s + w^2), C = 2 sigma/w^4, D = (4 sigma^2 - w^2)/w^4;
    # the last is C (s + sigma) + (D - C sigma), D - C sigma = (2 sigma^2 - w^2)/w^4,
    # whose samples are C e^(-sigma t) cos(wd t) + (D - C sigma)/wd e^(-sigma t) sin(wd t).
    alpha = 2.0 * sigma / (w ** 4 * dt)
    beta = (2.0 * sigma * sigma - w * w) / w ** 4 * s / (wd * dt) - alpha * c
    b0 = 1.0 / w ** 2 + alpha * (2.0 * c - 1.0) + beta
    b1 = -2.0 * c / w ** 2 - alpha * (e * e + 2.0 * c) + alpha - 2.0 * beta
    b2 = e * e / w ** 2 + alpha * e * e + beta
    return [-b0, -b1, -b2], [1.0, -2.0 * c, e * e]


def turning_points(y):
    """The reversals of the samples y: plateaus merged, first and last kept."""
    keep = np.flatnonzero(np.diff(y)) + 1
    y = y[np.concatenate(([0], keep))]
    if len(y) < 3:
        return y
    d = np.diff(y)
    turns = np.flatnonzero((d[:-1] > 0) != (d[1:] > 0)) + 1
    return y[np.concatenate(([0], turns, [len(y) - 1]))]


def rainflow(points):
    """Ranges and counts (1 a closed cycle, 0.5 a half cycle of the residue)
    of a list of reversals, by the four-point rule: with the last four
    reversals A B C D on the stack, B-C is a cycle when its range is within
    both A-B and C-D; B and C leave the stack."""
    stack = []
    ranges = []
    counts = []
    for p in points:
        stack.append(p)
        while len(stack) >= 4:
            a, b, c, d = stack[-4], stack[-3], stack[-2], stack[-1]
            inner = abs(b - c)
            if inner <= abs(a - b) and inner <= abs(c - d):
                ranges.append(inner)
                counts.append(1.0)
                del stack[-3:-1]
            else:
                break
    for i in range(1, len(stack)):
        ranges.append(abs(stack[i] - stack[i - 1]))
        counts.append(0.5)
    return ranges, counts


def fatigue_damage_spectrum(x, dt, fns, zeta, slopes):
    """Rows (fn, damage per slope) and the turning points counted."""
    rows = []
    turning = 0
    for fn in fns:
        b, a = relative_displacement_filter(fn, zeta, dt)
        w = 2.0 * math.pi * fn
        y = np.concatenate(([0.0], lfilter(b, a, x) * (w * STANDARD_GRAVITY)))
        points = turning_points(y)
        turning += len(points)
        ranges, counts = rainflow(points.tolist())
        half = np.array(ranges) / 2.0
        n = np.array(counts)
        rows.append((fn, [float(np.sum(n * half ** slope)) for slope in slopes]))
    return rows, turning


def three_point_rainflow(points):
    """(range, count) pairs by the three-point rule: with X the latest range
    and Y the one before it, Y is counted when X >= Y, as a half cycle when
    it holds the record's start (which then moves on), else as a cycle; the
    ranges left at the end are half cycles.  Written apart from rainflow()
    to check it."""
    out = []
    held = []  # held[0] is the record's current start
    for p in points:
        held.append(p)
        while len(held) >= 3:
            x = abs(held[-1] - held[-2])
            y = abs(held[-2] - held[-3])
            if x < y:
                break
            if len(held) == 3:
                out.append((y, 0.5))
                held.pop(0)
            else:
                out.append((y, 1.0))
                del held[-3:-1]
    for i in range(1, len(held)):
        out.append((abs(held[i] - held[i - 1]), 0.5))
    return out


def self_test():
    if np is None:
        print("NumPy or SciPy is missing: skipped")
        return 77
    failures = []

    # The worked example of rainflow counting: range 3 0.5 cycles, 4 1.5,
    # 6 0.5, 8 1.0, 9 0.5.
    ranges, counts = rainflow([-2, 1, -3, 5, -1, 3, -4, 4, -2])
    got = {}
    for r, n in zip(ranges, counts):
        got[r] = got.get(r, 0.0) + n
    if got != {3: 0.5, 4: 1.5, 6: 0.5, 8: 1.0, 9: 0.5}:
        failures.append("rainflow of the worked example: %s" % sorted(got.items()))

    # Against the three-point rule, start-point half cycles and all, on
    # short random sequences of small whole numbers (many equal ranges): the
    # same counts range by range.
    rng_ints = np.random.default_rng(11)
    for _ in range(300):
        points = turning_points(rng_ints.integers(-4, 5, int(rng_ints.integers(1, 30))).astype(float)).tolist()
        mine, theirs = {}, {}
        for r, n in zip(*rainflow(points)):
            mine[r] = mine.get(r, 0.0) + n
        for r, n in three_point_rainflow(points):
            theirs[r] = theirs.get(r, 0.0) + n
        if mine != theirs:
            failures.append("rainflow of %s: %s, the three-point rule %s" % (points, sorted(mine.items()),
                                                                             sorted(theirs.items())))
            break

    # Reversals of samples with plateaus on a peak, in a rise and at both
    # ends.
    y = np.array([0.0, 0.0, 1.0, 2.0, 2.0, 1.0, 1.0, 0.5, 3.0, 3.0])
    if turning_points(y).tolist() != [0.0, 2.0, 0.5, 3.0]:
        failures.append("turning points: %s" % turning_points(y).tolist())

    # The filter against SciPy's first-order-hold discretisation of the same
    # system (straight lines between samples, computed by a matrix
    # exponential): the responses to a random input agree, from 1,000
    # samples a cycle down to 6 and from light to heavy damping.
    rng = np.random.default_rng(5)
    x = rng.normal(0.0, 1.0, 4000)
    for fn, zeta, rate in ((20.0, 0.05, 20000.0), (2000.0, 0.05, 20000.0), (500.0, 0.3, 3000.0),
                           (1.0, 0.01, 1000.0)):
        w = 2.0 * math.pi * fn
        num, den, _ = cont2discrete(([-1.0], [1.0, 2.0 * zeta * w, w * w]), 1.0 / rate, method="foh")
        want = lfilter(np.ravel(num), den, x)
        b, a = relative_displacement_filter(fn, zeta, 1.0 / rate)
        have = lfilter(b, a, x)
        error = np.max(np.abs(have - want)) / np.max(np.abs(want))
        if not error < 1e-6:
            failures.append("filter at %g Hz, zeta %g, %g Hz: relative difference %.3g" % (fn, zeta, rate, error))

    for f in failures:
        print("fds_scipy self-test: " + f)
    if not failures:
        print("fds_scipy self-test: rainflow of the worked example, turning points and filter agree")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if np is None:
        sys.exit("fds_scipy.py needs NumPy and SciPy (Debian: python3-scipy)")

    p = argparse.ArgumentParser()
    p.add_argument("history")
    p.add_argument("-o", dest="fds", required=True)
    p.add_argument("--from", dest="f1", type=float, default=10.0)
    p.add_argument("--to", dest="f2", type=float, default=None)
    p.add_argument("--per-octave", dest="k", type=int, default=6)
    p.add_argument("--q", type=float, default=10.0)
    p.add_argument("--b", default="8")
    a = p.parse_args()

    data = np.loadtxt(a.history, comments="#", ndmin=2)
    t, x = data[:, 0], np.ascontiguousarray(data[:, 1])
    dt = (t[-1] - t[0]) / (len(t) - 1)
    zeta = 1.0 / (2.0 * a.q)
    slopes = [float(v) for v in a.b.split(",")]
    f2 = a.f2 if a.f2 is not None else 0.1 / dt
    fns = natural_frequencies(a.f1, f2, a.k)

    start = time.perf_counter()
    start_cpu = time.process_time()
    rows, turning = fatigue_damage_spectrum(x, dt, fns, zeta, slopes)
    loop = time.perf_counter() - start
    loop_cpu = time.process_time() - start_cpu

    lines = ["# fatigue damage spectrum: method rainflow, kind pseudo-velocity (m/s), Q = %s (zeta = %s), "
             "duration = %s s, C = 1, b = %s" % (shortest(a.q), shortest(zeta), shortest(len(x) * dt),
                                                 " ".join(shortest(b) for b in slopes)),
             "# natural_frequency_hz " + " ".join("damage_b" + shortest(b) for b in slopes),
             "# the reversals of the samples, not between them (fds_scipy.py)"]
    for fn, damage in rows:
        lines.append(" ".join(shortest(v) for v in [fn] + damage))
    with open(a.fds, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("loop_seconds %.6f loop_cpu_seconds %.6f turning_points %d" % (loop, loop_cpu, turning))


if __name__ == "__main__":
    main()
