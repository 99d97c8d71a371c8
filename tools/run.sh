#!/usr/bin/env bash
# Installs what is needed, builds Pellmar and runs the desktop application on the stand-in agent
# server (tests/fixtures/agent-server) with a demo home of three sample workspaces in
# BUILD/demo. Without a display it starts an X server of its own (Xvfb), saves a screenshot of
# the main window once the page has loaded and says where; it runs until Ctrl-C.
#
#   tools/run.sh [--screenshot-only]
#
# --screenshot-only (or PELLMAR_SCREENSHOT_ONLY=1) always uses an X server of its own and exits
# after the screenshot: a check that the application comes up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
port=3080

screenshot_only=${PELLMAR_SCREENSHOT_ONLY:-}
[ "$screenshot_only" = 0 ] && screenshot_only=
for arg in "$@"; do
  case "$arg" in
    --screenshot-only) screenshot_only=1 ;;
    -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *)
      echo "unknown option: $arg (the key modes run as $build/Pellmar --list-keys and so on)" >&2
      exit 2 ;;
  esac
done

# A second pass inside the private D-Bus session below skips what the first pass did.
if [ -z "${PELLMAR_RUN_PREPARED:-}" ]; then
  "$root/tools/setup.sh"
  # The run needs the program alone: its pages are compiled in, and the stand-in agent server
  # and the login script are run from the checkout. The tests are the test command's to build.
  BUILD_TARGETS=Pellmar "$root/tools/build.sh"
  "$root/tools/demo-home.sh" "$build/demo"
fi
unset PELLMAR_RUN_PREPARED

# The application reads the session's credential store and talks to its notification service
# and tray. Without a session bus it gets a private one with an empty keyring of its own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${PELLMAR_PRIVATE_SESSION:-}" ]; then
  export PELLMAR_RUN_PREPARED=1 PELLMAR_SCREENSHOT_ONLY=$screenshot_only
  exec "$root/tests/tools/private-session.sh" "$0"
fi

demo=$build/demo
export KEL_HOME="$demo/kel-home"
export KEL_DIR="$root/tests/fixtures/agent-server"
# The sample workspaces may lie inside this checkout: git must not take the checkout for their
# repository before a backup is turned on for them.
export GIT_CEILING_DIRECTORIES="$demo/workspaces${GIT_CEILING_DIRECTORIES:+:$GIT_CEILING_DIRECTORIES}"
# Chromium refuses to run as root with its sandbox.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

source "$root/tests/tools/desktop-session.sh"
scratch=$(mktemp -d /tmp/pellmar-run.XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
  trap - EXIT INT TERM
  # The application takes SIGTERM as its quit item: it ends the server it started.
  [ -z "$app_pid" ] || kill -TERM "$app_pid" 2>/dev/null || true
  [ -z "$app_pid" ] || wait "$app_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

headless=
if [ -z "${DISPLAY:-}" ] || [ -n "$screenshot_only" ]; then
  headless=1
  start_xvfb "$scratch"
  export QT_QPA_PLATFORM=xcb
  export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu${QTWEBENGINE_CHROMIUM_FLAGS:+ $QTWEBENGINE_CHROMIUM_FLAGS}"
fi

# Port 3080 is the one address the main window's grant accepts; end-to-end test runs on this
# machine take turns on it through this lock.
exec 8>"/tmp/pellmar-port-$port.lock"
if ! flock -n 8; then
  echo "waiting for port $port (an end-to-end test run holds it)"
  flock 8
fi

# The lock stays with this script alone, so that a server left behind cannot keep it.
"$build/Pellmar" 8>&- &
app_pid=$!

loaded=
for _ in $(seq 600); do
  kill -0 "$app_pid" 2>/dev/null || break
  # Quiet: a refused connection is the expected answer until the server is up.
  if curl -fs -o /dev/null --max-time 2 "http://127.0.0.1:$port/"; then
    loaded=1
    break
  fi
  sleep 0.2
done
if ! kill -0 "$app_pid" 2>/dev/null; then
  code=0
  wait "$app_pid" || code=$?
  app_pid=
  echo "Pellmar ended with code $code" >&2
  exit "$code"
fi

if [ -n "$headless" ]; then
  if [ -z "$loaded" ]; then
    echo "the agent server at http://127.0.0.1:$port did not answer; the screenshot shows what there is" >&2
  fi
  # The window shows the page a moment after the server first answers.
  sleep 5
  shot="$demo/screenshot.png"
  import -window root "$shot"
  echo "screenshot of the main window: $shot"
  [ -z "$screenshot_only" ] || exit 0
  echo "Pellmar runs on the X server $DISPLAY; Ctrl-C ends it"
fi

code=0
wait "$app_pid" || code=$?
app_pid=
exit "$code"
