#!/usr/bin/env bash
# Installs what is needed, then builds and tests Pellmar in three lanes, each in its own build
# tree and inside a private session (its own D-Bus, its own unlocked gnome-keyring, temporary
# homes; never the user's own):
#
#   main  build/       the whole program (gcc): every test, unit to end-to-end
#   asan  build/asan/  clang with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer:
#                      the Qt-free program and command driver with the unit and integration tests,
#                      and every fuzz target of tests/fuzz for a fixed number of inputs
#   tsan  build/tsan/  clang with ThreadSanitizer: the tests of the dispatcher, shell, process
#                      layer, window commands and key tools (suppressions: tests/sanitizers/tsan.supp)
#   windows  build/windows/  mingw-w64 cross build of everything below the Qt desktop shell, its
#                      tests run under wine in a fresh wine prefix (tools/build-windows.sh,
#                      tools/test-windows.sh)
#
# Warnings are errors in every tree. A sanitizer report fails its lane even when it comes from a
# child program whose exit code a test reads: every report is written to the tree's
# sanitizer-reports/ folder (shown at the end of the lane) and ends its program with exit code
# 86, which no program of ours uses. Every lane runs even after an earlier one failed; the last
# lines give each lane's result and the names of its failed tests.
#
#   tools/test.sh [ctest options]                  for example -R backup
#   PELLMAR_LANES="main asan" tools/test.sh        only these lanes
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
lanes=${PELLMAR_LANES:-main asan tsan windows}

# The trees' debug information is line tables only (-g1): enough for the file and line of every
# frame in a sanitizer report or a crash's stack, at a fraction of full information's cost.
# The Linux trees link with lld: the test programs' links with ld took much of a tree's build.
lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
main_tree=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "${lld[@]}")
# The sanitizer trees: clang (libFuzzer and the sanitizer runtimes), no Qt, no benchmarks; -O1
# keeps the reports' stacks readable at a reasonable speed.
clang_tree=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"
  -DPELLMAR_BUILD_GUI=OFF -DPELLMAR_BUILD_BENCHMARKS=OFF -DPELLMAR_WERROR=ON "${lld[@]}")
tsan_folders="unit/shell;unit/platform;unit/window_commands;integration/keys"
report_exit_code=86
builds_ahead=

# Runs ctest in the tree inside a private session, its output also kept in lane.log.
run_ctest() {
  local tree=$1
  shift
  (cd "$tree" && "$root/tests/tools/private-session.sh" ctest --output-on-failure -j "$(nproc)" "$@") 2>&1 |
    tee "$tree/lane.log"
}

# An empty report folder for the lane's run.
fresh_reports() {
  rm -rf "$1"
  mkdir -p "$1"
}

# Fails, showing them, when the run left sanitizer reports.
check_reports() {
  local reports=$1 files
  files=$(find "$reports" -type f | sort)
  [ -z "$files" ] && return 0
  echo "sanitizer reports in $reports:"
  for file in $files; do
    echo "---- $file"
    head -n 80 "$file"
  done
  return 1
}

# Each lane's build, on its own so that it can also run ahead of the lane (below).
build_main() {
  BUILD_DIR="$build" "$root/tools/build.sh" "${main_tree[@]}" -DPELLMAR_WERROR=ON
}
build_asan() {
  BUILD_DIR="$build/asan" "$root/tools/build.sh" "${clang_tree[@]}" \
    -DPELLMAR_SANITIZE=address,undefined -DPELLMAR_FUZZ=ON
}
build_tsan() {
  BUILD_DIR="$build/tsan" "$root/tools/build.sh" "${clang_tree[@]}" \
    -DPELLMAR_SANITIZE=thread "-DPELLMAR_TEST_FOLDERS=$tsan_folders"
}
build_windows() {
  WINDOWS_BUILD_DIR="$build/windows" "$root/tools/build-windows.sh" -DPELLMAR_WERROR=ON
}

# Builds a lane's tree, one build of a tree at a time: the build run ahead of the lane holds the
# same lock. A lane that finds its tree still being built ahead ends that build (the compiler
# runs it had finished stay done) and goes on with it itself at its normal priority, since
# nothing else needs the time now.
lane_build() {
  local lane=$1
  mkdir -p "$build"
  (
    if ! flock -n 9; then
      while [ -n "$builds_ahead" ] && [ -z "${PELLMAR_BUILDS_AHEAD:-}" ] &&
        pkill -TERM -s "$builds_ahead" -x ninja 2>/dev/null; ! flock -w 2 9; do
        :
      done
    fi
    "build_$lane"
  ) 9>"$build/.build-$lane.lock"
}

# The later lanes' builds start at once, one after another, in a session of their own at the
# lowest priority (the session's too, where the kernel weighs sessions as groups), so that they
# take only the processor time that the earlier lanes leave idle (the end-to-end tests run one at
# a time and wait on the application). Their output goes to a log; a lane whose build failed
# there builds again in the foreground and shows the failure.
start_builds_ahead() {
  local first=1 lane
  local later=()
  for lane in $lanes; do
    ((first)) && { first=0; continue; }
    later+=("$lane")
  done
  ((${#later[@]})) || return 0
  mkdir -p "$build"
  PELLMAR_BUILDS_AHEAD="${later[*]}" setsid -w "$root/tools/test.sh" </dev/null >/dev/null 2>&1 &
  builds_ahead=$!
  # Its own session gets no Ctrl-C from the terminal: an interrupted run ends it here.
  trap 'end_builds_ahead; remove_memory_tmp' EXIT
}

# Ends the builds ahead while their leader is known to run: once the shell has reaped it (it
# ended, or `wait` took it), its group may be empty and its id another's.
end_builds_ahead() {
  [ -n "$builds_ahead" ] || return 0
  if jobs -rp | grep -qx "$builds_ahead"; then
    kill -TERM -- "-$builds_ahead" 2>/dev/null || true
  fi
  builds_ahead=
}

# The builds ahead themselves (started by start_builds_ahead).
if [ -n "${PELLMAR_BUILDS_AHEAD:-}" ]; then
  echo 19 >/proc/self/autogroup 2>/dev/null || true
  renice -n 19 -p $$ >/dev/null
  for lane in $PELLMAR_BUILDS_AHEAD; do
    lane_build "$lane" >"$build/.build-ahead-$lane.log" 2>&1 || true
  done
  exit 0
fi

lane_main() {
  echo "== lane main: the whole program and every test in $build (gcc, warnings as errors)"
  lane_build main || return 1
  run_ctest "$build" "$@"
}

lane_asan() {
  local tree=$build/asan
  local reports=$tree/sanitizer-reports
  echo "== lane asan: ASan+LSan+UBSan (clang) in $tree: unit, integration and fuzz tests"
  lane_build asan || return 1
  fresh_reports "$reports"
  local status=0
  # One report file name for both: in a combined runtime UBSan's options also set ASan's log.
  ASAN_OPTIONS="exitcode=$report_exit_code:log_path=$reports/report:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=$report_exit_code:log_path=$reports/report" \
    run_ctest "$tree" -L 'unit|integration|fuzz' "$@" || status=1
  check_reports "$reports" || status=1
  return $status
}

lane_tsan() {
  local tree=$build/tsan
  local reports=$tree/sanitizer-reports
  echo "== lane tsan: TSan (clang) in $tree: the tests of ${tsan_folders//;/, }"
  lane_build tsan || return 1
  fresh_reports "$reports"
  local status=0
  # A short wait at exit: TSan's default second would add one to every child program's run.
  TSAN_OPTIONS="exitcode=$report_exit_code:log_path=$reports/report:atexit_sleep_ms=50:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
    run_ctest "$tree" -L 'unit|integration' "$@" || status=1
  check_reports "$reports" || status=1
  return $status
}

lane_windows() {
  local tree=$build/windows
  echo "== lane windows: mingw-w64 cross build in $tree, its tests under wine"
  lane_build windows || return 1
  WINDOWS_BUILD_DIR="$tree" "$root/tools/test-windows.sh" "$@" 2>&1 | tee "$tree/lane.log"
}

# The tests' temporary folders (their repositories, homes, browser profiles, the wine prefix) go
# to a memory file system where the machine has one with room to spare: the git tests make and
# remove many thousands of small files, which cost a disk and its journal far more than memory.
# PELLMAR_TEST_TMPDIR names another folder for them.
memory_tmp=
use_memory_tmp() {
  if [ -n "${PELLMAR_TEST_TMPDIR:-}" ]; then
    export TMPDIR=$PELLMAR_TEST_TMPDIR
    return 0
  fi
  local shm=/dev/shm available
  [ -d "$shm" ] && [ -w "$shm" ] && [ "$(stat -f -c %T "$shm" 2>/dev/null)" = tmpfs ] || return 0
  available=$(df -Pk "$shm" | awk 'NR == 2 {print $4}')
  [ "${available:-0}" -ge $((4 * 1024 * 1024)) ] || return 0
  memory_tmp=$(mktemp -d "$shm/pellmar-tests.XXXXXX") || return 0
  export TMPDIR=$memory_tmp
}
remove_memory_tmp() {
  [ -n "$memory_tmp" ] && rm -rf "$memory_tmp"
  memory_tmp=
}

"$root/tools/setup.sh" || exit 1
use_memory_tmp
trap remove_memory_tmp EXIT
summary=()
failed=0
start_builds_ahead
for lane in $lanes; do
  start=$SECONDS
  tree=$build
  [ "$lane" = main ] || tree=$build/$lane
  rm -f "$tree/lane.log"
  if "lane_$lane" "$@"; then
    result=passed
  else
    result=FAILED
    failed=1
  fi
  counts=$(grep -h "tests passed, .* failed out of" "$tree/lane.log" 2>/dev/null | tail -n 1)
  summary+=("lane $lane: $result in $((SECONDS - start)) s${counts:+ ($counts)}")
  # The names of the failed tests too: a log's tail may be all that a reader of the run gets.
  while IFS= read -r failure; do
    summary+=("    $failure")
  done < <(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/{/^[[:space:]]*[0-9][0-9]* - /{s/^[[:space:]]*//;p}}' "$tree/lane.log" 2>/dev/null)
done
if [ -n "$builds_ahead" ]; then
  wait "$builds_ahead"
  builds_ahead=
fi
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
