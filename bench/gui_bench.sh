#!/usr/bin/env bash
# Runs the desktop application's benchmark (bench/gui_bridge_bench.mjs): a private D-Bus
# session with its own keyring, an X server of its own (Xvfb), the locked node modules, and
# port 3080 taken in turn with the end-to-end tests. Needs a build with the targets Pellmar,
# bare_webengine and bare_channel (in build/, or $BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ -z "${PELLMAR_PRIVATE_SESSION:-}" ]; then
  exec "$root/tests/tools/private-session.sh" "$0" "$@"
fi

source "$root/tests/tools/desktop-session.sh"
install_node_modules "$root"
start_scratch_xvfb pellmar-bench-x
export PELLMAR_BIN="${PELLMAR_BIN:-$build/Pellmar}"
export BARE_WEBENGINE_BIN="${BARE_WEBENGINE_BIN:-$build/bench/bare_webengine}"
export BARE_CHANNEL_BIN="${BARE_CHANNEL_BIN:-$build/bench/bare_channel}"
take_port_3080
node "$root/bench/gui_bridge_bench.mjs" "$@"
