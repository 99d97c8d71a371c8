#!/usr/bin/env bash
# Installs what is needed, builds Pellmar and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh"
exec "${BUILD_DIR:-$root/build}/Pellmar" "$@"
