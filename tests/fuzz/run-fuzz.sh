#!/usr/bin/env bash
# Runs one fuzz target over its seed corpus:
#
#   run-fuzz.sh TARGET SEED_DIR WORK_DIR [libFuzzer options...]
#
# New inputs go to WORK_DIR/corpus (emptied first, so every run starts from the seeds alone and
# the checked-in corpus is never written); a crashing input is kept as WORK_DIR/crash-*.
# The seed is fixed unless an option gives another, so a failure in CI can be replayed.
set -euo pipefail
target=$1 seeds=$2 work=$3
shift 3
[ -d "$seeds" ] || { echo "no seed corpus at $seeds" >&2; exit 1; }
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
exec "$target" -seed=1 -max_len=4096 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$@" "$work/corpus" "$seeds"
