#!/usr/bin/env python3
"""The yardstick of the shock-response-spectrum benchmark: a plain SciPy
version of the job, as it is commonly written, one scipy.signal.lfilter call
per natural frequency on the ramp-invariant recursive filter's coefficients.

  srs_scipy.py HISTORY SRS [--from F1] [--to F2] [--per-octave K] [--q Q]

It does the job of `ondrel-tools srs --method recursive`: the same natural
frequencies, each run over the history followed by zeros for ten time
constants of decay, and a table of the peaks of the samples (natural
frequency, positive peak, negative peak as a magnitude, maximax).  On
standard output it says how long the loop over the natural frequencies
took in memory (no interpreter start-up, no file reading) and how many
system-samples it ran: "loop_seconds S system_samples N".
"""
import argparse
import math
import time

import numpy as np
from scipy.signal import lfilter


def main():
    p = argparse.ArgumentParser()
    p.add_argument("history")
    p.add_argument("srs")
    p.add_argument("--from", dest="f1", type=float, default=10.0)
    p.add_argument("--to", dest="f2", type=float, default=None)
    p.add_argument("--per-octave", dest="k", type=int, default=6)
    p.add_argument("--q", type=float, default=10.0)
    a = p.parse_args()

    data = np.loadtxt(a.history, comments="#", ndmin=2)
    t, x = data[:, 0], data[:, 1]
    dt = (t[-1] - t[0]) / (len(t) - 1)
    fs = 1.0 / dt
    zeta = 1.0 / (2.0 * a.q)
    f2 = a.f2 if a.f2 is not None else fs / 10.0

    lines = ["# natural_frequency_hz positive_peak_g negative_peak_g maximax_g   Q = %g, method scipy" % a.q]
    i = 0
    start = time.perf_counter()
    start_cpu = time.process_time()
    system_samples = 0
    while True:
        fn = a.f1 * 2.0 ** (i / a.k)
        if fn > f2 * (1 + 1e-6):
            break
        i += 1
        omega = 2.0 * math.pi * fn
        damped = omega * math.sqrt(1.0 - zeta * zeta)
        e = math.exp(-zeta * omega * dt)
        kk = damped * dt
        c = e * math.cos(kk)
        sp = e * math.sin(kk) / kk
        b = [1.0 - sp, 2.0 * (sp - c), e * e - sp]
        den = [1.0, -2.0 * c, e * e]
        decay = math.ceil(10.0 / (zeta * omega) * fs)
        y = lfilter(b, den, np.concatenate([x, np.zeros(decay)]))
        system_samples += len(y)
        high, low = y.max(), y.min()
        lines.append("%.7g %.7g %.7g %.7g" % (fn, high, -low, max(high, -low)))
    loop = time.perf_counter() - start
    loop_cpu = time.process_time() - start_cpu
    with open(a.srs, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("loop_seconds %.6f loop_cpu_seconds %.6f system_samples %d" % (loop, loop_cpu, system_samples))


if __name__ == "__main__":
    main()
