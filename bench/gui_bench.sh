#!/usr/bin/env bash
# Runs the desktop application's benchmark (bench/gui_bridge_bench.mjs): a private D-Bus
# session with its own keyring, an X server of its own (Xvfb), the locked node modules, and
# port 3080 taken in turn with the end-to-end tests. Needs a build with the targets Pellmar and
# bare_webengine (in build/, or $BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ -z "${PELLMAR_PRIVATE_SESSION:-}" ]; then
  exec "$root/tests/tools/private-session.sh" "$0" "$@"
fi

(
  flock 9
  if [ ! -f "$root/node_modules/.package-lock.json" ] ||
     [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
    (cd "$root" && npm ci --no-audit --no-fund >&2)
  fi
) 9>"/tmp/pellmar-npm-ci.lock"

scratch=$(mktemp -d /tmp/pellmar-bench-x.XXXXXX)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$scratch/display")"
export PELLMAR_BIN="${PELLMAR_BIN:-$build/Pellmar}"
export BARE_WEBENGINE_BIN="${BARE_WEBENGINE_BIN:-$build/bench/bare_webengine}"
exec 8>"/tmp/pellmar-port-3080.lock"
flock 8
node "$root/bench/gui_bridge_bench.mjs" "$@"
