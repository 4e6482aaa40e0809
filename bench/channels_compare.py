#!/usr/bin/env python3
"""Times `ondrel-tools srs --channel all` on an 8-channel WAV file against
eight single-channel runs of the same file, and checks that the eight
spectra are the same bytes.

  channels_compare.py ONDREL_TOOLS [--seconds S] [--runs R] [--folder DIR]

The record: 8 channels of 16-bit noise with a shock in each, at 20 kHz, S
seconds long (default 120: 2,400,000 frames, 38 MB; an hour would be 2.3 GB,
more than a shared machine's scratch space should take for a benchmark),
written into a scratch folder and deleted after.  The job: srs by the
default method and range.  Each way runs R times, taking turns; whole
processes are timed, file reading included.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--seconds", type=float, default=120.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--folder")
    a = parser.parse_args()
    a.tool = os.path.abspath(a.tool)
    fs, channels = 20000, 8
    frames = int(a.seconds * fs)
    with tempfile.TemporaryDirectory(dir=a.folder) as folder:
        record = os.path.join(folder, "eight.wav")
        rng = np.random.default_rng(8)
        with wave.open(record, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(fs)
            piece = 1 << 18
            for first in range(0, frames, piece):
                n = min(piece, frames - first)
                x = rng.standard_normal((n, channels)) * 2000.0
                t = (np.arange(first, first + n) / fs)[:, None]
                shock = (t > 10.0) & (t < 10.011)
                x += np.where(shock, 20000.0 * np.sin(np.pi * (t - 10.0) / 0.011), 0.0) * (1 + np.arange(channels)) / channels
                w.writeframes(np.clip(np.round(x), -32768, 32767).astype("<i2").tobytes())

        def run(args):
            subprocess.run(["sync"])
            start = time.perf_counter()
            r = subprocess.run([a.tool] + args, capture_output=True, text=True, cwd=folder)
            elapsed = time.perf_counter() - start
            if r.returncode != 0:
                sys.exit(f"ondrel-tools {' '.join(args)} failed: {r.stderr}")
            return elapsed

        together, apart = [], []
        for _ in range(a.runs):
            together.append(run(["srs", "eight.wav", "--channel", "all", "-o", "all_{channel}.txt"]))
            apart.append(sum(run(["srs", "eight.wav", "--channel", str(c), "-o", f"one_{c}.txt"])
                             for c in range(1, channels + 1)))
        for c in range(1, channels + 1):
            with open(os.path.join(folder, f"all_{c}.txt"), "rb") as x, open(os.path.join(folder, f"one_{c}.txt"), "rb") as y:
                if x.read() != y.read():
                    sys.exit(f"channel {c}: --channel all and a run of its own differ")
        t, s = statistics.median(together), statistics.median(apart)
        print(f"srs of {channels} channels, {frames} frames at {fs} Hz ({a.seconds:g} s, 16-bit WAV, "
              f"{os.path.getsize(record) / 1e6:.0f} MB), medians of {a.runs}: --channel all {t:.2f} s, "
              f"8 single-channel runs {s:.2f} s: {s / t:.2f}x; the 8 spectra the same bytes")


if __name__ == "__main__":
    main()
