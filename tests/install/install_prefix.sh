#!/usr/bin/env bash
# `cmake --install` of the build $1 (sources $2) into a temporary prefix: the executable, the
# desktop entry, the theme icons and the run-time data land in place, and the installed key
# tools work from there.
set -euo pipefail
build=$1 checkout=$2
source "$checkout/tests/install/installed_tree.sh"
in_private_session "$checkout" pellmar-install "$0" "$@"
prefix=$scratch/prefix
env -u DESTDIR cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || {
  cat "$scratch/install.log" >&2
  exit 1
}

check_installed_tree "$prefix" "$checkout"
# The installed program owes nothing to the build tree: no run path into it.
if readelf -d "$prefix/bin/Pellmar" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  fail "the installed executable has a run path into the build tree"
fi
check_key_tools "$prefix/bin/Pellmar"
finish
