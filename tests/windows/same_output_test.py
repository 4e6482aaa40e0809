"""The Windows build writes what the Linux build writes, byte for byte.

Each case runs both programs on the same table and answers, each in a folder
of its own, with the answers redirected from a file and standard output to a
file, in a new session without a terminal (so the final wait returns at
once), and compares the console output, the exit status and every file left
in the folder.

Environment: ONDREL_EMULATOR (the wine wrapper), ONDREL_WINDOWS_PROGRAM
(ondrel.exe), ONDREL_HOST_PROGRAM (the Linux build of ondrel), ONDREL_EXAMPLES
(the bundled examples folder).
"""

import os
import random
import shlex
import struct
import subprocess
import tempfile
import unittest

EMULATOR = shlex.split(os.environ.get("ONDREL_EMULATOR", ""))
WINDOWS_PROGRAM = os.environ.get("ONDREL_WINDOWS_PROGRAM", "")
HOST_PROGRAM = os.environ.get("ONDREL_HOST_PROGRAM", "")
EXAMPLES = os.environ.get("ONDREL_EXAMPLES", "")

TIMEOUT = 120


def float32_text(rng):
    """A decimal that reads as a random 32-bit float of any exponent."""
    while True:
        bits = rng.getrandbits(32)
        value = struct.unpack("<f", struct.pack("<I", bits))[0]
        if value == value and abs(value) != float("inf"):
            return "%.9g" % value


def rows(values):
    return "".join("%s %s %s\n" % row for row in values)


def mixed_table(count, seed):
    """Rows that reach every path of the number format: random values of every
    magnitude, zeros of both signs, ties of the rounding, the form limits,
    values beyond the 32-bit range and below its smallest subnormal."""
    rng = random.Random(seed)
    special = ["0", "-0", "1.0625", "-1.0625", "1234.5", "9999.5", "99999.6", "9.99996",
               "0.0001", "0.00009999", "0.00012345", "3.4e38", "-3.4e38", "1e39", "-1e39",
               "1e-46", "1.4e-45", "131072", "12345.678", "0.1", "1e-5", "-25000000"]
    table = []
    for k in range(count):
        pick = rng.random()
        if pick < 0.3:
            cells = [rng.choice(special) for _ in range(3)]
        elif pick < 0.6:
            cells = [float32_text(rng) for _ in range(3)]
        else:
            cells = ["%.6g" % (rng.uniform(-1000, 1000)) for _ in range(3)]
        if k % 7 == 0:
            cells[0] = "%g" % (k * 0.5)  # ordinary frequencies around fn too
        table.append(tuple(cells))
    return rows(table)


def run(program_argv, folder, answers):
    answers_path = os.path.join(folder, "answers.txt")
    with open(answers_path, "wb") as f:
        f.write(answers.encode())
    with open(answers_path, "rb") as stdin:
        done = subprocess.run(program_argv, cwd=folder, stdin=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, start_new_session=True,
                              timeout=TIMEOUT)
    os.remove(answers_path)
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return done.returncode, done.stdout, files


class SameOutput(unittest.TestCase):
    def compare(self, files, answers):
        """Runs both builds on `files` (name -> bytes) and the answers."""
        results = []
        for argv in ([HOST_PROGRAM], EMULATOR + [WINDOWS_PROGRAM]):
            with tempfile.TemporaryDirectory(prefix="ondrel-same-") as folder:
                for name, data in files.items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
                results.append(run(argv, folder, answers))
        (linux_status, linux_console, linux_files), (win_status, win_console, win_files) = results
        self.assertEqual(win_status, linux_status, "exit status")
        self.assertEqual(win_console, linux_console, "console output")
        self.assertEqual(sorted(win_files), sorted(linux_files), "files left in the folder")
        for name in linux_files:
            # Compared whole, but reported at the first differing line.
            if win_files[name] != linux_files[name]:
                for i, (a, b) in enumerate(zip(linux_files[name].split(b"\n"),
                                               win_files[name].split(b"\n"))):
                    self.assertEqual(b, a, "%s, line %d" % (name, i + 1))
                self.assertEqual(len(win_files[name]), len(linux_files[name]), name)
        return results[0]

    def test_bundled_example(self):
        with open(os.path.join(EXAMPLES, "half_sine_10g_11ms.txt"), "rb") as f:
            table = f.read()
        status, console, files = self.compare({"in.txt": table},
                                              "in.txt out.txt 100 1 0.05\n")
        self.assertEqual(status, 0)
        self.assertIn(b"points read = 1024 \r\n", console)
        self.assertEqual(len(files["out.txt"]), 43 * 1024)

    def test_values_of_every_magnitude_and_the_non_finite_texts(self):
        table = mixed_table(4096, seed=7).encode()
        cases = [
            ("ratio", "in.txt out.txt 37.5 1 0.05\n"),
            ("Q", "in.txt out.txt 37.5 2 7\n"),
            ("no damping: infinities and not-a-number at r = 1", "in.txt out.txt 3 1 0\n"),
            ("natural frequency 0: not-a-number everywhere", "in.txt out.txt 0 1 0.05\n"),
            ("Q of 0: infinite damping", "in.txt out.txt 25 2 0\n"),
            ("negative ratio", "in.txt out.txt 12 1 -0.2\n"),
        ]
        for name, answers in cases:
            with self.subTest(name):
                status, _, files = self.compare({"in.txt": table}, answers)
                self.assertEqual(status, 0)
                self.assertEqual(len(files["out.txt"]), 43 * 4096)

    def test_largest_table(self):
        table = mixed_table(131072, seed=11).encode()
        status, _, files = self.compare({"in.txt": table}, "in.txt out.txt 1000 1 0.02\n")
        self.assertEqual(status, 0)
        self.assertEqual(len(files["out.txt"]), 5636096)

    def test_line_ends_and_end_of_file_byte_of_the_input(self):
        table = mixed_table(16, seed=3)
        crlf_table = table.replace("\n", "\r\n").encode() + b"\x1a"
        status, _, _ = self.compare({"in.txt": crlf_table}, "in.txt out.txt 5 1 0.05\n")
        self.assertEqual(status, 0)

    def test_dialog_answers_and_failures(self):
        table = rows([("%g" % k, "1", "0") for k in range(8)]).encode()
        cases = [
            ("format 2.5 reads Q from the rest", "in.txt out.txt 4 2.5\n", 0),
            ("a word for the frequency", "in.txt out.txt abc\n", 0),
            ("frequency beyond the range", "in.txt out.txt 1e400 1 0.05\n", 0),
            ("answers on CR LF lines", "in.txt\r\nout.txt\r\n4\r\n1\r\n0.1\r\n", 0),
            ("missing input file", "missing.txt out.txt 4 1 0.05\n", None),
            ("answers end early", "in.txt\n", None),
        ]
        for name, answers, expected in cases:
            with self.subTest(name):
                status, console, _ = self.compare({"in.txt": table}, answers)
                if expected is not None:
                    self.assertEqual(status, expected)
                self.assertIn(b"\r\n", console)
                self.assertNotIn(b"\r\r\n", console)

    def test_rejected_count(self):
        status, console, files = self.compare({"in.txt": rows([("1", "2", "3")] * 3).encode()},
                                              "in.txt out.txt 4 1 0.05\n")
        self.assertEqual(status, 1)
        self.assertIn(b"Number of points is not equal to 2^N", console)
        self.assertEqual(files["out.txt"], b"")


if __name__ == "__main__":
    for name, value in [("ONDREL_EMULATOR", EMULATOR), ("ONDREL_WINDOWS_PROGRAM", WINDOWS_PROGRAM),
                        ("ONDREL_HOST_PROGRAM", HOST_PROGRAM), ("ONDREL_EXAMPLES", EXAMPLES)]:
        if not value:
            raise SystemExit("%s is not set" % name)
    unittest.main(verbosity=2)
