// The tests' X helpers reach the X server of their own network namespace. Runs started in network
// namespaces of their own that share /tmp can get X servers of one display number: each has its
// own abstract socket, while the socket file in /tmp/.X11-unix belongs to the one started last.
// Two such servers in a mount namespace with a /tmp of its own (root only, skipped elsewhere).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const canUnshare = spawnSync('unshare', ['-m', '-n', 'true']).status === 0;

// Maps a window titled $1 and prints "closed" when it is asked to close (WM_DELETE_WINDOW). It
// connects while its own server is the newest one, so python-xlib's own way reaches that server.
const HOLDER = `
import sys
from Xlib import X, display
d = display.Display()
w = d.screen().root.create_window(0, 0, 40, 40, 0, X.CopyFromParent)
protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
w.set_wm_name(sys.argv[1])
w.change_property(protocols, d.intern_atom("ATOM"), 32, [delete])
w.map()
d.sync()
open(sys.argv[2], "w").close()
while True:
    e = d.next_event()
    if e.type == X.ClientMessage and e.data[1][0] == delete:
        print("closed", flush=True)
        break
`;

// Server "own" first, its window mapped; then server "other" in a second network namespace with
// its window; then the helpers, run beside "own". Ready and done marks are files in the shared /tmp.
const SCRIPT = `
set -u
# The helpers are copied into the fresh /tmp from the working folder, which stays reachable
# once /tmp is covered: a checkout under /tmp would be hidden by the mount.
cd "$HELPERS"
mount -t tmpfs tmpfs /tmp
mkdir /tmp/helpers && cp ./*.py /tmp/helpers/ && cd /tmp/helpers
wait_for() { for _ in $(seq 200); do [ "$1" "$2" ] && return; sleep 0.05; done; echo "no $2"; exit 1; }
export -f wait_for
server() {
  trap 'kill $(jobs -p) 2>/dev/null' EXIT
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"/tmp/$1.display" 2>/dev/null &
  wait_for -s "/tmp/$1.display"
  export DISPLAY=":$(cat "/tmp/$1.display")"
  /usr/bin/python3 -c "$HOLDER" "window-$1" "/tmp/$1.mapped" > "/tmp/$1.holder" &
  wait_for -e "/tmp/$1.mapped"
}
export -f server
unshare -n bash -c '
  ip link set lo up; server own; touch /tmp/own.ready
  wait_for -e /tmp/other.ready
  echo "displays: $DISPLAY :$(cat /tmp/other.display)"
  echo "titles: $(/usr/bin/python3 aux_windows_x11.py | grep -o "window-[a-z]*" | tr "\\n" " ")"
  /usr/bin/python3 close_window.py window-other; echo "close other: $?"
  /usr/bin/python3 close_window.py window-own; echo "close own: $?"
  for _ in $(seq 100); do [ -s /tmp/own.holder ] && break; sleep 0.05; done
  echo "own holder: $(cat /tmp/own.holder)"
  touch /tmp/done' &
wait_for -e /tmp/own.ready
unshare -n bash -c '
  ip link set lo up; server other; touch /tmp/other.ready
  wait_for -e /tmp/done
  echo "other holder: $(cat /tmp/other.holder)"'
wait
`;

test('close_window.py and aux_windows_x11.py find the windows of their own namespace\'s server alone', { skip: !canUnshare && 'needs unshare -m -n (root)' }, () => {
  const out = execFileSync('unshare', ['-m', 'bash', '-c', SCRIPT], {
    encoding: 'utf8', timeout: 60000, env: { ...process.env, HELPERS: here, HOLDER, DISPLAY: '' },
  });
  const lines = Object.fromEntries(out.trim().split('\n').map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 1).trim()]));
  // The fault needs one number for both; without it the case shows nothing.
  const [own, other] = lines.displays.split(' ');
  assert.equal(own, other, out);
  assert.equal(lines.titles, 'window-own', out);
  assert.equal(lines['close other'], '1', out);
  assert.equal(lines['close own'], '0', out);
  assert.equal(lines['own holder'], 'closed', out);
  assert.equal(lines['other holder'], '', out);
});
