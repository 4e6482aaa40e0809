#!/bin/sh
# Runs a Windows program under Wine, quietly: the emulator of the mingw-w64
# cross build (CMAKE_CROSSCOMPILING_EMULATOR) and the ONDREL_EMULATOR prefix
# of the end-to-end tests.
#
# Wine keeps its whole Windows installation in WINEPREFIX.  A test run sets
# one up once (tests/windows/run.sh) and exports it; called without one,
# this script makes a throw-away prefix for this one program and removes it
# afterwards (slow: Wine builds a prefix in 15 to 60 seconds).
export WINEDEBUG=-all
export WINEARCH=win64
# No desktop integration, no menu entries, no Mono or Gecko download prompts.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}"

if command -v wine >/dev/null 2>&1; then
  wine=wine
else
  wine=wine64
fi

if [ -n "$WINEPREFIX" ]; then
  exec "$wine" "$@"
fi

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-wine.XXXXXX") || exit 125
export WINEPREFIX
"$wine" "$@"
status=$?
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
rm -rf "$WINEPREFIX"
exit $status
