#!/usr/bin/env python3
"""The bash completion of ondrel-tools against the program itself: it offers
exactly the commands of `ondrel-tools --help` and, for each command, exactly
the options its --help names (plot: over its kinds); every option it offers
is one the program takes, as a flag or with a value as the completion
treats it; every value it offers for an option is accepted, and the sets of
values named in --help (a|b, and the kinds of srs) are all offered.

The completion runs in bash as the shell would call it, on its own and, where
the bash-completion package is installed, under it.

    completion_test.py COMPLETION ONDREL_TOOLS
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(-o|--[a-z][a-z0-9-]*)")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def completer(script, with_package):
    setup = f"source {BASH_COMPLETION}\n" if with_package else ""
    setup += f"source {script}\n"

    def complete(*words):
        """What the completion offers for the command line `words`, the
        last being the word under the cursor."""
        program = setup + (
            "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
            "COMPREPLY=(); _ondrel_tools; printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        r = subprocess.run(["bash", "-c", program, "_", "ondrel-tools", *words],
                           capture_output=True, text=True)
        if r.returncode != 0 or r.stderr:
            raise SystemExit(f"completion of {words} failed: {r.stderr}")
        return set(filter(None, r.stdout.splitlines()))

    return complete


def main():
    script, tools = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []

    def tool(*args):
        return subprocess.run([tools, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)

    top = tool("--help").stdout
    commands = re.findall(r"^  ([a-z][a-z-]*) ", top.split("Commands:", 1)[1], re.M)
    plot_kinds = re.search(r"plot KIND FILE\.\.\. -o PICTURE\s+(.*?) as\s", top, re.S).group(1)
    plot_kinds = re.findall(r"[a-z]+", plot_kinds.replace(" or ", " "))
    helps = {c: tool(c, "--help").stdout for c in commands}

    modes = [False] + ([True] if os.path.exists(BASH_COMPLETION) else [])
    for with_package in modes:
        mode = "under bash-completion" if with_package else "on its own"
        complete = completer(script, with_package)

        def fail(message):
            failures.append(f"{mode}: {message}")

        offered = complete("")
        if offered != set(commands) | {"--help", "--version"}:
            fail(f"commands: --help names {sorted(commands)}, the completion offers {sorted(offered)}")
        if complete("plot", "") != set(plot_kinds):
            fail(f"plot kinds: --help names {plot_kinds}, the completion offers {sorted(complete('plot', ''))}")

        for command in commands:
            if command == "synth":
                continue  # its kinds' options, below
            helped = set(OPTION.findall(helps[command])) | {"--help"}
            contexts = [[command]] if command != "plot" else [["plot", k] for k in plot_kinds]
            union = set()
            for context in contexts:
                options = complete(*context, "-")
                union |= options
                for option in options - {"--help"}:
                    # The program takes the option (not "unknown option"), and
                    # "OPTION=x" tells a flag ("takes no value") from an
                    # option with a value; the completion must treat it alike:
                    # after a flag it offers the options again.
                    said = tool(*context, option + "=x").stderr
                    if "unknown option" in said:
                        fail(f"{' '.join(context)}: the program does not take {option}: {said.strip()}")
                    flag = "takes no value" in said
                    after = complete(*context, option, "--")
                    if flag != bool(after & {"--help"}):
                        fail(f"{' '.join(context)} {option}: the program takes it as "
                             f"{'a flag' if flag else 'an option with a value'}, the completion does not")
            if union != helped:
                fail(f"{command}: --help names {sorted(helped - {'--help'})}, "
                     f"the completion offers {sorted(union - {'--help'})}")

            # The values of the options with a set of them.
            for option, values in re.findall(r"(--[a-z-]+) ([a-z-]+(?:\|[a-z-]+)+)", helps[command]):
                if command == "psd" and option == "--window":
                    continue  # a taper's name or a number of seconds
                offered = complete(command, option, "")
                if not set(values.split("|")) <= offered:
                    fail(f"{command} {option}: --help names {values}, the completion offers {sorted(offered)}")
            if command == "srs":
                block = re.search(r"^--kind K(.*?)^--", helps[command], re.M | re.S).group(1)
                kinds = set(re.findall(r"^\s*([a-z-]+):", block, re.M)) | set(re.findall(r"K\s+([a-z-]+):", helps[command]))
                if not kinds or complete("srs", "--kind", "") != kinds:
                    fail(f"srs --kind: --help names {sorted(kinds)}, the completion offers "
                         f"{sorted(complete('srs', '--kind', ''))}")
            for option in ("--kind", "--units", "--method", "--taper", "--detrend"):
                if option not in helps[command]:
                    continue
                for value in complete(command, option, ""):
                    # A missing input file is the error once the value passes.
                    said = tool(command, "no-such-input.txt", "-o", "out.txt", option, value).stderr
                    if "no-such-input.txt" not in said or f"'{value}'" in said:
                        fail(f"{command} {option} {value}: {said.strip()}")
                said = tool(command, "no-such-input.txt", "-o", "out.txt", option, "bogus").stderr
                if "bogus" not in said:
                    fail(f"{command} {option} bogus is not refused first, so the check above proves nothing: {said}")

        # synth: its kinds (those of `synth --help`), then each kind's options
        # as its own --help names them; a kind whose --help fails is not
        # built yet and offers none.
        if "synth" in commands:
            synth_kinds = re.findall(r"^  ([a-z]+) ", helps["synth"], re.M)
            if complete("synth", "") != set(synth_kinds) | {"--help"}:
                fail(f"synth kinds: --help names {synth_kinds}, the completion offers {sorted(complete('synth', ''))}")
            for kind in synth_kinds:
                said = tool("synth", kind, "--help")
                offered = complete("synth", kind, "-")
                if said.returncode != 0:
                    if offered:
                        fail(f"synth {kind}: not built, yet the completion offers {sorted(offered)}")
                    continue
                helped = set(OPTION.findall(said.stdout)) | {"--help"}
                if offered != helped:
                    fail(f"synth {kind}: --help names {sorted(helped - {'--help'})}, "
                         f"the completion offers {sorted(offered - {'--help'})}")
                for option in offered - {"--help"}:
                    said = tool("synth", kind, option + "=x").stderr
                    if "unknown option" in said:
                        fail(f"synth {kind}: the program does not take {option}: {said.strip()}")
                    flag = "takes no value" in said
                    after = complete("synth", kind, option, "--")
                    if flag != bool(after & {"--help"}):
                        fail(f"synth {kind} {option}: the program takes it as "
                             f"{'a flag' if flag else 'an option with a value'}, the completion does not")

        # "--opt=value", as typed, and a value after "=" split off as bash
        # splits it without the package.
        if complete("srs", "--units=i") != {"imperial"}:
            fail(f"srs --units=i gives {sorted(complete('srs', '--units=i'))}")
        if not with_package and complete("srs", "--units", "=", "i") != {"imperial"}:
            fail(f"srs --units = i gives {sorted(complete('srs', '--units', '=', 'i'))}")

    for f in failures:
        print("completion_test:", f, file=sys.stderr)
    if failures:
        return 1
    print(f"completion_test: {len(commands)} commands, their options and values agree with the program "
          f"({', '.join('under bash-completion' if m else 'on its own' for m in modes)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
