#!/usr/bin/env bash
# Configures and builds Pellmar, its tests and the command driver into build/ (or $BUILD_DIR).
# BUILD_TARGETS (names separated by blanks) builds only those targets and what they need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
