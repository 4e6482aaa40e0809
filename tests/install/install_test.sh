#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR (cmake --install, as `make
# install` does) and runs both programs from there: ondrel with its dialog
# answered from a pipe, ondrel-tools --version and a small srs on the
# installed example, the manual pages through man, the completion sourced.
# The installed files must be exactly the expected ones (no test or
# generator slips in).
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: install_test.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

dest=$scratch/root
prefix=/opt/ondrel-test
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
root=$dest$prefix

expected="bin/ondrel
bin/ondrel-tools
share/bash-completion/completions/ondrel-tools
share/doc/ondrel/README.md
share/doc/ondrel/examples/ground_motion_0.3g_100hz.txt
share/doc/ondrel/examples/half_sine_10g_11ms.txt
share/doc/ondrel/examples/random_profile.txt
share/man/man1/ondrel-tools.1.gz
share/man/man1/ondrel.1.gz"
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual") || true)"
# Nothing outside the prefix.
outside=$(cd "$dest" && find . -type f | grep -v "^\.$prefix/" || true)
[ -z "$outside" ] || fail "files installed outside the prefix: $outside"
for p in ondrel ondrel-tools; do
  [ -x "$root/bin/$p" ] || fail "bin/$p is not executable"
done

# The programs run from there, in a folder of their own, with nothing of the
# build tree on the path.
work=$scratch/work
mkdir "$work"
cp "$root/share/doc/ondrel/examples/half_sine_10g_11ms.txt" "$work/"
cd "$work"
# setsid: no terminal, so the final key wait returns at once.
printf '%s\n' half_sine_10g_11ms.txt response.txt 100 1 0.05 |
  PATH="$root/bin:/usr/bin:/bin" setsid -w ondrel > console.txt ||
  fail "ondrel ended with status $?"
grep -q 'points read = 1024 ' console.txt || fail "ondrel's console lacks 'points read = 1024'"
# 1,024 rows of 43 bytes, as the build's own program writes them.
[ "$(wc -c < response.txt)" -eq 44032 ] || fail "response.txt is not 44032 bytes"
printf '%s\n' half_sine_10g_11ms.txt reference.txt 100 1 0.05 | setsid -w "$build/ondrel" > /dev/null
cmp -s response.txt reference.txt || fail "the installed ondrel's response differs from the build's"

version=$(PATH="$root/bin:/usr/bin:/bin" ondrel-tools --version) || fail "ondrel-tools --version failed"
[ "$version" = "$("$build/ondrel-tools" --version)" ] || fail "ondrel-tools --version says '$version'"
PATH="$root/bin:/usr/bin:/bin" ondrel-tools inverse half_sine_10g_11ms.txt -o pulse.txt > /dev/null
PATH="$root/bin:/usr/bin:/bin" ondrel-tools srs pulse.txt -o srs.txt --from 10 --to 100 --per-octave 3
"$build/ondrel-tools" srs pulse.txt -o reference_srs.txt --from 10 --to 100 --per-octave 3
cmp -s srs.txt reference_srs.txt || fail "the installed ondrel-tools' srs differs from the build's"
[ "$(grep -vc '^#' srs.txt)" -eq 10 ] || fail "srs.txt does not hold the 10 natural frequencies from 10 to 80 Hz"

# man finds the pages under the prefix (as `man ondrel-tools` does once the
# prefix's share/man is on the manual path).
if command -v man > /dev/null; then
  for p in ondrel ondrel-tools; do
    page=$(MANWIDTH=80 man -M "$root/share/man" "$p" 2> "$scratch/man.err") ||
      fail "man $p: $(cat "$scratch/man.err")"
    for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
      grep -q "^$section" <<< "$page" || fail "man $p shows no $section section"
    done
    name_line=$(grep -A1 '^NAME' <<< "$page" | tail -n 1)
    [[ $name_line == *" $p - "* ]] || fail "man $p: NAME does not start with '$p - ': $name_line"
  done
else
  echo "install_test: man is not installed; the pages were only checked to be in place"
fi

# The completion, sourced as bash-completion loads it, completes the
# installed program's commands.
out=$(bash -c '
  source "$1"
  complete -p ondrel-tools
  COMP_WORDS=(ondrel-tools ps); COMP_CWORD=1; _ondrel_tools; echo "${COMPREPLY[*]}"
' _ "$root/share/bash-completion/completions/ondrel-tools") || fail "sourcing the completion failed"
grep -q -- '-F _ondrel_tools ondrel-tools' <<< "$out" || fail "the completion is not registered: $out"
grep -qx 'psd psd-response' <<< "$out" || fail "the completion of 'ps' gave: $out"
echo "install_test: installed into DESTDIR under $prefix and ran both programs from there"
