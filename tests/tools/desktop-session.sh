# Shared steps of the scripts that run the desktop application without a display of the user's:
# sourced, not run. Each function works in the caller's shell.

# Installs the locked node modules (puppeteer-core) of the repository at $1 once, with a lock so
# that concurrent runs do not install over each other.
install_node_modules() {
  local root=$1
  (
    flock 9
    if [ ! -f "$root/node_modules/.package-lock.json" ] ||
       [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
      (cd "$root" && npm ci --no-audit --no-fund >&2)
    fi
  ) 9>"/tmp/pellmar-npm-ci.lock"
}

# Starts an X server of its own (Xvfb) whose files live in the folder $1, sets DISPLAY and
# xvfb_pid; fails with Xvfb's own output when it does not come up. It runs in a session of its
# own, so that a Ctrl-C in the terminal does not take the display away from the application
# before the application has ended (the caller ends it by xvfb_pid).
start_xvfb() {
  local scratch=$1
  setsid Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$scratch/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$scratch/display")"
}

# Port 3080 is the one address the main window's grant accepts: runs of other checkouts on this
# machine wait for it instead of colliding. Holds the lock on descriptor 8 until the shell ends.
take_port_3080() {
  exec 8>"/tmp/pellmar-port-3080.lock"
  flock 8
}

# Starts Xvfb in a new scratch folder named after $1 and removes both when the shell ends (for
# scripts that set no EXIT trap of their own).
start_scratch_xvfb() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  xvfb_pid=
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
  start_xvfb "$scratch"
}
