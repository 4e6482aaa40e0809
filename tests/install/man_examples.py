#!/usr/bin/env python3
"""Runs the commands a manual page shows under EXAMPLES and compares what
they print with the lines shown under them.

Each block (.EX ... .EE) is a session: lines starting with "$ " are commands
(a line ending in a backslash goes on on the next), the lines after a
command up to the next are what it prints, standard error and output
together.  The blocks run one after another in one scratch folder holding
copies of the example files, with the build's programs first on the path and
no terminal (so ondrel's final key wait returns at once).

    man_examples.py PAGE BUILD_DIR EXAMPLES_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

EXAMPLE_FILES = ("half_sine_10g_11ms.txt", "ground_motion_0.3g_100hz.txt", "random_profile.txt")


def unroff(line):
    """A line of an .EX block as man shows it."""
    line = re.sub(r"\\f[BIRP]", "", line)
    for escape, text in (("\\-", "-"), ("\\(aq", "'"), ("\\(ha", "^"), ("\\&", ""), ("\\e", "\\")):
        line = line.replace(escape, text)
    return line


def sessions(page):
    text = open(page, encoding="utf-8").read()
    examples = re.search(r"^\.SH EXAMPLES\n(.*?)(?=^\.SH )", text, re.M | re.S)
    if not examples:
        raise SystemExit(f"{page}: no EXAMPLES section")
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE\n", examples.group(1), re.M | re.S)
    result = []
    for block in blocks:
        steps = []
        lines = [unroff(l) for l in block.splitlines()]
        i = 0
        if lines and not lines[0].startswith("$ "):
            raise SystemExit(f"{page}: an example block does not start with a command: {lines[0]}")
        while i < len(lines):
            command = lines[i][2:]
            while command.endswith("\\"):
                i += 1
                command = command + "\n" + lines[i]
            i += 1
            shown = []
            while i < len(lines) and not lines[i].startswith("$ "):
                shown.append(lines[i])
                i += 1
            steps.append((command, shown))
        result.append(steps)
    return result


def main():
    page, build, examples = (os.path.abspath(a) for a in sys.argv[1:4])
    steps = [s for block in sessions(page) for s in block]
    if not steps:
        raise SystemExit(f"{page}: EXAMPLES shows no command")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for name in EXAMPLE_FILES:
            shutil.copy(os.path.join(examples, name), work)
        env = dict(os.environ, PATH=build + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                   LC_ALL="C.UTF-8")
        for command, shown in steps:
            r = subprocess.run(["bash", "-c", "{ " + command + "\n} 2>&1"], cwd=work, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
                               start_new_session=True, timeout=120)
            printed = [l.rstrip() for l in r.stdout.replace("\r", "").splitlines()]
            expected = [l.rstrip() for l in shown]
            if printed != expected:
                failures.append(f"$ {command}\n  the page shows:\n    " + "\n    ".join(expected) +
                                "\n  it prints:\n    " + "\n    ".join(printed))
            elif r.returncode != 0 and "$?" not in command:
                failures.append(f"$ {command}\n  ended with status {r.returncode}")
    name = os.path.basename(page)
    for f in failures:
        print(f"man_examples {name}: {f}", file=sys.stderr)
    if failures:
        return 1
    print(f"man_examples {name}: {len(steps)} commands print what the page shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
