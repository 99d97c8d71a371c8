#!/usr/bin/env bash
# Runs the tests of the Windows build (tools/build-windows.sh) under wine, in a fresh wine
# prefix of their own that holds their credential store and registry and is removed at the
# end. Arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$root/build/windows}
wine_dir=${PELLMAR_WINE_DIR:-/usr/lib/wine}
export PELLMAR_WINE64=${PELLMAR_WINE64:-$wine_dir/wine64}
wineserver=${PELLMAR_WINESERVER:-$wine_dir/wineserver64}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/pellmar-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The credential store and registry are the prefix's own: the tests that write to them check
# for this mark before they touch anything.
export PELLMAR_PRIVATE_SESSION=1
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# One wine server for the whole run; the prefix is made before any test, with its services'
# streams away from ctest's (they would otherwise keep ctest waiting for ever).
"$wineserver" -p </dev/null >/dev/null 2>&1
setarch "$(uname -m)" -R "$PELLMAR_WINE64" wineboot --init </dev/null >/dev/null 2>&1

cd "$build"
# Without address randomisation: with it, the kernel now and then places wine's loader heap over
# the fixed address of the shared user data that wine must map, and a test program fails to start
# ("failed to map the shared user data", exit code 1, no output).
setarch "$(uname -m)" -R ctest --output-on-failure -j "$(nproc)" "$@"
