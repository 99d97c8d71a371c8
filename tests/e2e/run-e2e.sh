#!/usr/bin/env bash
# Runs one end-to-end test file: a private D-Bus session with its own keyring, an X server of
# its own (Xvfb), the locked node modules, then node's test runner on the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# Every test file gets a session of its own, so keys stored by one test never reach another.
if [ -z "${PELLMAR_E2E_SESSION:-}" ]; then
  export PELLMAR_E2E_SESSION=1
  exec env -u PELLMAR_PRIVATE_SESSION "$root/tests/tools/private-session.sh" "$0" "$@"
fi

# The locked puppeteer-core, installed once (tests run one at a time, but guard anyway).
(
  flock 9
  if [ ! -f "$root/node_modules/.package-lock.json" ] ||
     [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
    (cd "$root" && npm ci --no-audit --no-fund >&2)
  fi
) 9>"/tmp/pellmar-npm-ci.lock"

scratch=$(mktemp -d /tmp/pellmar-e2e-x.XXXXXX)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$scratch/display")"
# Port 3080 is the one address the main window's grant accepts: test runs of other checkouts on
# this machine wait for it instead of colliding.
exec 8>"/tmp/pellmar-port-3080.lock"
flock 8
node --test --test-reporter=spec "$@"
