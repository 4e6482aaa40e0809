#!/usr/bin/env python3
"""The manual pages: groff formats them without a warning, man shows them,
and the page of ondrel-tools documents exactly the commands and options that
the program's own --help names.

    man_pages_test.py SOURCE_DIR ONDREL_TOOLS
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(-o|--[a-z][a-z0-9-]*)")


def roff_text(text):
    """The words of roff source: escapes for minus, fonts and spaces gone."""
    text = re.sub(r"\\f[BIRP]", "", text)
    text = text.replace("\\-", "-").replace("\\~", " ").replace("\\&", "").replace("\\|", "")
    return text


def sections(page, macro):
    """{title: body} of the page's .SH or .SS sections (body to the next
    section of either kind)."""
    found = {}
    parts = re.split(r"^(\.S[HS] .*)$", page, flags=re.M)
    for head, body in zip(parts[1::2], parts[2::2]):
        if head.startswith(macro + " "):
            found[head[4:].strip().strip('"')] = body
    return found


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def main():
    source, tools = sys.argv[1], sys.argv[2]
    failures = []
    pages = {name: os.path.join(source, "docs", name + ".1") for name in ("ondrel", "ondrel-tools")}

    for name, path in pages.items():
        # -ww: every warning; -z: no output.  Any line on standard error is a
        # fault in the page.
        r = run(["groff", "-man", "-Tutf8", "-ww", "-z", path])
        if r.returncode != 0 or r.stderr.strip():
            failures.append(f"groff warns on {name}.1:\n{r.stderr}")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        r = run(["man", "-l", path], env=env)
        if r.returncode != 0:
            failures.append(f"man -l {name}.1 failed: {r.stderr}")
        for title in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
            if not re.search(rf"^{title}$", r.stdout, re.M):
                failures.append(f"man -l {name}.1 shows no {title}")

    page = roff_text(open(pages["ondrel-tools"], encoding="utf-8").read())
    # A command's sections: synth has one a kind ("synth psd", "synth srs").
    commands_of_page = {}
    for title, body in sections(page, ".SS").items():
        commands_of_page[title.split()[0]] = commands_of_page.get(title.split()[0], "") + body
    top = run([tools, "--help"]).stdout
    listed = re.findall(r"^  ([a-z][a-z-]*) ", top.split("Commands:", 1)[1], re.M)
    if not listed:
        failures.append("ondrel-tools --help lists no command")
    if sorted(listed) != sorted(commands_of_page):
        failures.append(f"commands: --help has {sorted(listed)}, the page {sorted(commands_of_page)}")
    synopsis = sections(page, ".SH")["SYNOPSIS"]
    history = sections(page, ".SH")["HISTORY FILES"]
    history_options = set(OPTION.findall(history))
    for command in listed:
        r = run([tools, command, "--help"])
        if r.returncode != 0:
            failures.append(f"ondrel-tools {command} --help: status {r.returncode}")
            continue
        helped = set(OPTION.findall(r.stdout)) - {"--help"}
        if command == "synth":
            # Its kinds (psd, srs) each have their options and --help; a kind
            # whose --help fails is not built yet.
            for kind in re.findall(r"^  ([a-z]+) ", r.stdout, re.M):
                k = run([tools, command, kind, "--help"])
                if k.returncode == 0:
                    helped |= set(OPTION.findall(k.stdout)) - {"--help"}
        documented = set(OPTION.findall(commands_of_page.get(command, "")))
        # The history options are told once, in HISTORY FILES, for every
        # command that reads a history (synth reads none: its --rate is
        # the rate it writes).
        if helped & history_options and command != "synth":
            documented |= history_options
        if helped - documented:
            failures.append(f"{command}: the page lacks {sorted(helped - documented)}")
        if documented - helped:
            failures.append(f"{command}: the page has {sorted(documented - helped)}, which --help does not")
        # The synopsis names every option too.
        # (every synopsis of the command: synth has one a kind)
        named = set()
        for line in re.finditer(rf"^\.SY ondrel-tools\n\.B {re.escape(command)}\n(.*?)^\.YS", synopsis, re.M | re.S):
            named |= set(OPTION.findall(line.group(1)))
        if (helped - history_options) - named:
            failures.append(f"{command}: the synopsis lacks {sorted((helped - history_options) - named)}")

    for f in failures:
        print("man_pages_test:", f, file=sys.stderr)
    if failures:
        return 1
    print(f"man_pages_test: both pages format cleanly; {len(listed)} commands and their options agree with --help")
    return 0


if __name__ == "__main__":
    sys.exit(main())
