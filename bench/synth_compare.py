#!/usr/bin/env python3
"""Times `ondrel-tools synth psd` making an hour of random vibration at
20 kHz (72,000,000 samples) into a WAV file of 32-bit floats, beside the
same job in NumPy, on the same machine in one run.

  synth_compare.py ONDREL_TOOLS [--seconds T]

The profile is examples/random_profile.txt (20 Hz to 2 kHz, 6.06 GRMS).
ondrel-tools is timed as a whole process (wall clock, its processor time,
its peak resident size by GNU time, /usr/bin/time), the file put on disk (fsync) as it
always is.  NumPy's version does the same work the same way: a filter of
the same 65,536 taps shaping standard normal deviates by overlap-save with
real FFTs of 131,072 points, a block at a time, each block written to the
file as float32 (no fsync: a head start to NumPy); its filter is made once
beforehand and not timed.  The figures: each side's time, its multiple of
real time (the history's duration over the wall time), the ratio of the
two, and the peak memory.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

FS = 20000
TAPS = 65536


def numpy_filter():
    """The profile's bin means at k fs / L, to taps by the inverse FFT."""
    F = np.array([20.0, 80, 350, 2000]); P = np.array([0.01, 0.04, 0.04, 0.007])
    f = np.arange(TAPS // 2 + 1) * FS / TAPS
    p = np.zeros_like(f)
    inside = (f >= F[0]) & (f <= F[-1])
    p[inside] = np.exp(np.interp(np.log(f[inside]), np.log(F), np.log(P)))
    h = np.roll(np.fft.irfft(np.sqrt(p), TAPS), TAPS // 2)
    return h * np.sqrt(np.sum(p) * FS / TAPS) / np.sqrt(np.sum(h * h))


def numpy_job(path, samples, h):
    rng = np.random.default_rng(1)
    response = np.fft.rfft(h, 2 * TAPS)
    noise = rng.standard_normal(2 * TAPS)
    with open(path, "wb") as out:
        out.write(b"\0" * 58)  # the header's room
        done = 0
        while done < samples:
            y = np.fft.irfft(np.fft.rfft(noise) * response, 2 * TAPS)[TAPS:]
            take = min(TAPS, samples - done)
            out.write(y[:take].astype("<f4").tobytes())
            done += take
            noise[:TAPS] = noise[TAPS:]
            noise[TAPS:] = rng.standard_normal(TAPS)


def timed_tool(tool, profile, path, seconds):
    # Through GNU time, a small process: a child forked (or spawned) from
    # this Python would count the Python's size, NumPy loaded, in its peak.
    said, measured = path + ".said", path + ".time"
    start = time.perf_counter()
    with open(said, "w") as out:
        status = subprocess.call(["/usr/bin/time", "-f", "%M %U %S", "-o", measured, tool, "synth", "psd",
                                  profile, "-o", path, "--duration", str(seconds), "--rate", str(FS),
                                  "--seed", "1"], stdout=out)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"ondrel-tools failed: status {status}")
    with open(said) as f:
        text = f.read().strip()
    with open(measured) as f:
        peak_kib, user, system = f.read().split()[-3:]
    return wall, float(user) + float(system), float(peak_kib), text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--seconds", type=float, default=3600.0)
    a = parser.parse_args()
    profile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "random_profile.txt")
    samples = int(round(a.seconds * FS))
    h = numpy_filter()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "history.wav")
        wall, cpu, peak_kib, said = timed_tool(a.tool, profile, path, a.seconds)
        size = os.path.getsize(path)
        os.remove(path)
        before = resource.getrusage(resource.RUSAGE_SELF)
        start = time.perf_counter()
        numpy_job(path, samples, h)
        numpy_wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_SELF)
        numpy_cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print(f"synth psd, {a.seconds:g} s at {FS} Hz ({samples} samples) to WAV ({size} bytes):")
    print(f"  {said}")
    print(f"  ondrel-tools: {wall:.2f} s wall ({a.seconds / wall:.0f} x real time), {cpu:.2f} s processor, "
          f"peak {peak_kib / 1024:.1f} MiB")
    print(f"  NumPy overlap-save, same taps: {numpy_wall:.2f} s wall ({a.seconds / numpy_wall:.0f} x real time), "
          f"{numpy_cpu:.2f} s processor, peak of this Python {after.ru_maxrss / 1024:.1f} MiB")
    print(f"  ondrel-tools {numpy_wall / wall:.2f} times as fast by wall clock, {numpy_cpu / cpu:.2f} by processor time")


if __name__ == "__main__":
    main()
