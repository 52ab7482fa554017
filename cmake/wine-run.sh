#!/usr/bin/env bash
# Runs one Windows executable under Wine in the build's private prefix.
# KZ_WINEPREFIX is set by ./dev; the fallback keeps a manual ctest working.
set -e
export WINEPREFIX="${KZ_WINEPREFIX:-$HOME/.cache/korvane-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Tests that run the simulated tools (see install-sim-tools.sh) name them
# here, "sc.exe,powercfg.exe": Wine then starts the programs in the system
# folder instead of its built-in ones, in this process and its children.
if [ -n "${KZ_WINE_NATIVE_TOOLS:-}" ]; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$KZ_WINE_NATIVE_TOOLS=n"
fi
# The program's output goes through a file, not straight to ctest: a console
# host or another process that Wine leaves behind inherits the output handles,
# and would keep ctest waiting on its pipe after the test has ended.
out=$(mktemp "${TMPDIR:-/tmp}/kz-wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
set +e
wine "$@" >"$out" 2>&1
rc=$?
set -e
cat "$out"
exit "$rc"
