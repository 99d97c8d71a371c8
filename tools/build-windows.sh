#!/usr/bin/env bash
# Cross-builds the Windows tree with mingw-w64 into build/windows/ (or $WINDOWS_BUILD_DIR):
# the Qt-free libraries, the command-line program Pellmar.exe, the command driver and the
# tests. Brotli, libyaml, yaml-cpp and http-parser come from Debian's sources, fetched once into
# the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$root/build/windows}
mkdir -p "$build/deps"
"$root/tools/debian-source.sh" brotli libbrotli-dev "$build/deps/brotli"
"$root/tools/debian-source.sh" libyaml libyaml-dev "$build/deps/libyaml"
"$root/tools/debian-source.sh" yaml-cpp libyaml-cpp-dev "$build/deps/yaml-cpp"
"$root/tools/debian-source.sh" http-parser libhttp-parser-dev "$build/deps/http-parser"
# -O2 as in the Linux tree (gcc 12 warns falsely about std::string copies at -O3).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
