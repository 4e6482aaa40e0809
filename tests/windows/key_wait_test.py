"""The key wait of the Windows build on a console, under Wine.

Wine gives a program started in a terminal a real console (its conhost turns
the terminal's bytes into console input events), so these tests run the
Windows programs in a pseudo-terminal and play the user at its other end:
the key wait opens CONIN$ and reads those events with ReadConsoleInput.

key_probe.exe waits for keys one after another and reports each code with
the console's input mode before and after the wait; ondrel.exe is the
program itself.

Environment: ONDREL_EMULATOR (the wine wrapper), ONDREL_WINDOWS_PROGRAM
(ondrel.exe), ONDREL_KEY_PROBE (key_probe.exe).
"""

import os
import pty
import re
import select
import shlex
import signal
import subprocess
import tempfile
import termios
import time
import unittest

EMULATOR = shlex.split(os.environ.get("ONDREL_EMULATOR", ""))
PROGRAM = os.environ.get("ONDREL_WINDOWS_PROGRAM", "")
PROBE = os.environ.get("ONDREL_KEY_PROBE", "")

# Every wait is bounded: a Wine start takes about a second once its server
# runs, far longer only while a prefix is being built.
START_TIMEOUT = 60
STEP_TIMEOUT = 20
# How long a wait must go on to count as waiting.
STILL_WAITING = 1.5

ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")

EIGHT_ROWS = "".join(
    "%g 0.5 -0.25\n" % (12.5 * k) for k in range(8))
# The response to EIGHT_ROWS for fn = 25 Hz and a damping ratio of 0.05.
EIGHT_ROWS_RESPONSE = (
    b"            0           0.5         -0.25\r\n"
    b"         12.5        0.6604        -0.344\r\n"
    b"           25            -2         -5.25\r\n"
    b"         37.5       -0.4405       0.08715\r\n"
    b"           50        -0.334        0.3001\r\n"
    b"         62.5             3          4.75\r\n"
    b"           75        0.6715       -0.3219\r\n"
    b"         87.5           0.5         -0.25\r\n")


def visible(data):
    """The text of console output without the terminal's control sequences."""
    return ESCAPES.sub(b"", data)


class Console:
    """A Windows program under Wine in a new pseudo-terminal."""

    def __init__(self, argv, folder):
        self.output = b""
        self.status = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the child: exec at once
            try:
                os.chdir(folder)
                os.execvp(EMULATOR[0], EMULATOR + argv)
            finally:
                os._exit(127)

    def _pump(self, seconds):
        """Collects output for at most `seconds`; False once the terminal closed."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return True
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.05))
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return False
                if not data:
                    return False
                self.output += data

    def expect(self, text, timeout=STEP_TIMEOUT):
        """Waits until `text` has been shown; returns the output up to it."""
        needle = text.encode()
        end = time.monotonic() + timeout
        while needle not in visible(self.output):
            open_ = self._pump(0.1)
            if needle in visible(self.output):
                break
            if time.monotonic() > end or not open_:
                raise AssertionError("%r not shown; the console shows:\n%s" % (
                    text, visible(self.output).decode("latin-1")))
        return visible(self.output)

    def send(self, data):
        self._wait_for_raw_mode()
        os.write(self.fd, data)

    def _wait_for_raw_mode(self):
        """Waits until Wine's console has put the terminal in raw mode.

        The program may print its prompt before Wine's console has taken the
        terminal; bytes typed in that moment meet the terminal's own line
        editing (a CR turned into LF, echoed) and never reach the console as
        the keys they were.  A user types later than that; the tests wait
        for it too."""
        end = time.monotonic() + STEP_TIMEOUT
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.monotonic() > end:
                raise AssertionError("the terminal was never put in raw mode")
            self._pump(0.02)

    def exited(self, within):
        """The exit status if the program ends within `within` seconds, else None."""
        end = time.monotonic() + within
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
                self._pump(0.2)
                return self.status
            self._pump(0.05)
        return None

    def close(self):
        if self.status is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
        os.close(self.fd)


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="ondrel-wine-")
        self.addCleanup(self.folder.cleanup)

    def console(self, argv):
        c = Console(argv, self.folder.name)
        self.addCleanup(c.close)
        return c

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def console_with_answers_file(self, program, answers):
        """The program in the console with its standard input redirected from
        a file of answers, as cmd.exe does it: Wine takes its console input
        from the terminal only when its own standard input is the terminal,
        so the redirection is made inside, by Wine's cmd."""
        with open(self.path("answers"), "w") as f:
            f.write(answers)
        # Wine's drive Z: is the Unix root.
        windows_path = "Z:" + os.path.abspath(program).replace("/", "\\")
        return self.console(["cmd", "/c", windows_path + " < answers"])


KEY_LINE = re.compile(rb"key (\d+) code=(-?\d+) before=(\d+) after=(\d+)")


class KeyProbe(ConsoleTest):
    def read_keys(self, keys, first=None):
        """Sends each key once its wait has begun; returns (code, mode before,
        mode after, what the console showed during the wait) per key."""
        c = self.console([PROBE, str(len(keys))] + (["line"] if first else []))
        if first:
            c.expect("answer?", START_TIMEOUT)
            c.send(first)
        results = []
        for i, key in enumerate(keys):
            shown = c.expect("waiting %d" % i, START_TIMEOUT if i == 0 and not first else STEP_TIMEOUT)
            start = len(shown)
            # Let the wait begin before the key arrives.
            c._pump(0.3)
            c.send(key)
            shown = c.expect("key %d " % i)
            during = shown[start:shown.index(b"key %d " % i)]
            m = KEY_LINE.search(shown, shown.index(b"key %d " % i))
            self.assertIsNotNone(m, shown)
            results.append((int(m.group(2)), int(m.group(3)), int(m.group(4)), during))
        self.assertEqual(c.exited(STEP_TIMEOUT), 0)
        return results

    def test_each_key_ends_the_wait_once_without_echo_and_the_mode_is_restored(self):
        keys = [
            ("a", b"a", [97]),
            ("capital Z", b"Z", [90]),
            ("Enter", b"\r", [13]),
            ("F1", b"\x1bOP", [0]),
            ("F5", b"\x1b[15~", [0]),
            ("F12", b"\x1b[24~", [224]),
            ("Alt+Up", b"\x1b[1;3A", [0]),
            ("Up", b"\x1b[A", [0, 224]),
            ("Page Down", b"\x1b[6~", [0, 224]),
            ("Delete", b"\x1b[3~", [0, 224]),
            ("digit", b"7", [55]),
        ]
        results = self.read_keys([k for _, k, _ in keys])
        for (name, _, codes), (code, before, after, during) in zip(keys, results):
            with self.subTest(key=name):
                self.assertIn(code, codes)
                self.assertNotEqual(before, 0, "the console's own mode is not 0")
                self.assertEqual(after, before, "the input mode is restored")
                self.assertEqual(during.strip(b"\r\n"), b"", "nothing is echoed")

    def test_character_beyond_ascii_is_one_code_of_the_console_code_page(self):
        # é typed in a UTF-8 terminal: one key with one code above 127, and
        # the next key is read on its own (no byte of the first is left).
        results = self.read_keys([b"\xc3\xa9", b"b"])
        self.assertGreater(results[0][0], 127)
        self.assertLessEqual(results[0][0], 255)
        self.assertEqual(results[1][0], ord("b"))

    def test_line_end_of_the_last_answer_does_not_end_the_wait(self):
        c = self.console([PROBE, "1", "line"])
        c.expect("answer?", START_TIMEOUT)
        c.send(b"abc\r")
        c.expect("waiting 0")
        self.assertIsNone(c.exited(STILL_WAITING), "the wait ended by itself")
        self.assertNotIn(b"key 0", visible(c.output))
        c.send(b"q")
        shown = c.expect("key 0 ")
        self.assertIn(b"line bytes=5", shown)  # "abc" CR LF went to the answer
        self.assertEqual(int(KEY_LINE.search(shown).group(2)), ord("q"))
        self.assertEqual(c.exited(STEP_TIMEOUT), 0)

    def test_key_typed_ahead_ends_the_wait_at_once(self):
        c = self.console([PROBE, "1", "line"])
        c.expect("answer?", START_TIMEOUT)
        c.send(b"abc\rk")
        shown = c.expect("key 0 ")
        self.assertEqual(int(KEY_LINE.search(shown).group(2)), ord("k"))
        self.assertEqual(c.exited(STEP_TIMEOUT), 0)

    def test_without_a_console_the_wait_returns_minus_one_at_once(self):
        # A new session without a terminal: Wine gives the program no console.
        with open(os.devnull, "rb") as nothing:
            done = subprocess.run(EMULATOR + [PROBE, "1"], stdin=nothing, capture_output=True,
                                  start_new_session=True, timeout=START_TIMEOUT)
        self.assertIn(b"key 0 code=-1 ", done.stdout)
        self.assertEqual(done.returncode, 2)


class Program(ConsoleTest):
    def write_table(self, name, text):
        with open(self.path(name), "w", newline="\n") as f:
            f.write(text)

    def response(self):
        with open(self.path("out.txt"), "rb") as f:
            return f.read()

    def test_typed_dialog_then_the_wait_for_a_key(self):
        self.write_table("in.txt", EIGHT_ROWS)
        c = self.console([PROGRAM])
        for prompt, answer in [
            ("Input the Fourier transform filename", b"in.txt\r"),
            ("Enter the output filename", b"out.txt\r"),
            ("Enter natural frequency (Hz)", b"25\r"),
            ("1= damping ratio   2= Q", b"1\r"),
            ("Enter damping ratio (typically 0.05)", b"0.05\r"),
        ]:
            c.expect(prompt, START_TIMEOUT)
            c.send(answer)
        shown = c.expect("Press any key to exit.")
        self.assertIn(b"points read = 8", shown)
        # The response file is complete before the closing message.
        self.assertEqual(self.response(), EIGHT_ROWS_RESPONSE)
        self.assertIsNone(c.exited(STILL_WAITING), "the run ended without a key")
        c.send(b"x")
        self.assertEqual(c.exited(STEP_TIMEOUT), 0)

    def test_answers_from_a_file_still_wait_for_a_key_on_the_console(self):
        self.write_table("in.txt", EIGHT_ROWS)
        c = self.console_with_answers_file(PROGRAM, "in.txt\nout.txt\n25\n1\n0.05\n")
        c.expect("Press any key to exit.", START_TIMEOUT)
        self.assertEqual(self.response(), EIGHT_ROWS_RESPONSE)
        self.assertIsNone(c.exited(STILL_WAITING), "the run ended without a key")
        c.send(b"\x1b[B")  # an arrow key
        self.assertEqual(c.exited(STEP_TIMEOUT), 0)

    def test_rejected_count_waits_for_a_key_then_ends_with_status_one(self):
        self.write_table("in.txt", "1 2 3\n4 5 6\n7 8 9\n")
        c = self.console_with_answers_file(PROGRAM, "in.txt\nout.txt\n25\n2\n10\n")
        shown = c.expect("Press any key to exit.", START_TIMEOUT)
        self.assertIn(b"Number of points is not equal to 2^N", shown)
        self.assertIsNone(c.exited(STILL_WAITING), "the run ended without a key")
        c.send(b" ")
        self.assertEqual(c.exited(STEP_TIMEOUT), 1)
        self.assertEqual(self.response(), b"")


if __name__ == "__main__":
    for name, value in [("ONDREL_EMULATOR", EMULATOR), ("ONDREL_WINDOWS_PROGRAM", PROGRAM),
                        ("ONDREL_KEY_PROBE", PROBE)]:
        if not value:
            raise SystemExit("%s is not set" % name)
    unittest.main(verbosity=2)
