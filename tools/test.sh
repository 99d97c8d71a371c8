#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test inside a private session:
# its own D-Bus, its own unlocked gnome-keyring and temporary homes (never the user's own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh"
build=${BUILD_DIR:-$root/build}
cd "$build"
exec "$root/tests/tools/private-session.sh" ctest --output-on-failure -j "$(nproc)" "$@"
