#!/usr/bin/env bash
# Prepares the Wine prefix of the Windows tests that run the simulated tools:
#   install-sim-tools.sh <prefix> <tools folder> <tool names...>
# Creates the prefix when it is missing, then puts each simulated tool where
# the program starts the real one (the system folder; PowerShell in its own
# folder below it), replacing Wine's own. Wine still prefers its built-in
# tools unless a process asks for the native ones (KZ_WINE_NATIVE_TOOLS in
# wine-run.sh), so only the tests that ask run these. Safe to run again: a
# tool already in place is left alone.
set -euo pipefail
prefix=$1 tools=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$prefix/system.reg" ]; then
  echo "Creating the Wine prefix of the simulated tools: $prefix"
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
if [ ! -f "$prefix/system.reg" ]; then
  echo "No Wine prefix at $prefix" >&2
  exit 1
fi
if ! grep -q '"Graphics"="null"' "$prefix/user.reg" 2>/dev/null; then
  # No X display here: Wine's null graphics driver.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
  wineserver -w || true
fi

system32="$prefix/drive_c/windows/system32"
for name in "$@"; do
  src="$tools/$name.exe"
  case "$name" in
    powershell) dest="$system32/WindowsPowerShell/v1.0/$name.exe" ;;
    *) dest="$system32/$name.exe" ;;
  esac
  [ -f "$src" ] || { echo "Missing $src" >&2; exit 1; }
  if ! cmp -s "$src" "$dest" 2>/dev/null; then
    mkdir -p "$(dirname "$dest")"
    cp "$src" "$dest.kz-new"
    mv -f "$dest.kz-new" "$dest"
  fi
done
echo "Simulated tools installed in $system32: $*"
