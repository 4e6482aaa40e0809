#!/usr/bin/env bash
# Runs the tests of the Windows build (ctest in its build folder) under Wine,
# in one fresh Wine prefix made in a temporary folder for this run and
# removed afterwards.  Building a prefix takes Wine 15 to 60 seconds, so it is
# built once here, before any test, and one Wine server is kept for the whole
# run instead of one per program.
#   tests/windows/run.sh [build folder] [ctest arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-windows}
shift || true

export WINEDEBUG=-all
export WINEARCH=win64
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-wine.XXXXXX")
export WINEPREFIX

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$(date +%s)
echo "Preparing a Wine prefix in $WINEPREFIX"
# wineboot output (and a missing 32-bit Wine's notice) is noise here.
timeout 300 "$here/cmake/wine-run.sh" wineboot --init >/dev/null 2>&1
timeout 120 wineserver -w
# The server stays up between the programs of the run (until 60 s after the
# last one ends, so an interrupted run does not leave it behind for good).
wineserver -p60
# The first program of a Wine session starts Wine's system processes, which
# live as long as the server and keep the first program's output open: a
# test runner reading that output would wait for them.  Start them here,
# with nothing to hold.
timeout 120 "$here/cmake/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1
echo "Wine prefix ready in $(( $(date +%s) - start )) s"

cd "$build"
ctest --output-on-failure -j 2 "$@"
