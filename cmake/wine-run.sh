#!/usr/bin/env bash
# Runs one Windows executable under Wine in the build's private prefix.
# KZ_WINEPREFIX is set by ./dev; the fallback keeps a manual ctest working.
set -e
export WINEPREFIX="${KZ_WINEPREFIX:-$HOME/.cache/korvane-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
