#!/usr/bin/env bash
# Runs one end-to-end test file: a private D-Bus session with its own keyring, an X server of
# its own (Xvfb), the locked node modules, then node's test runner on the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# Every test file gets a session of its own, so keys stored by one test never reach another.
if [ -z "${PELLMAR_E2E_SESSION:-}" ]; then
  export PELLMAR_E2E_SESSION=1
  exec env -u PELLMAR_PRIVATE_SESSION "$root/tests/tools/private-session.sh" "$0" "$@"
fi

source "$root/tests/tools/desktop-session.sh"
install_node_modules "$root"
start_scratch_xvfb pellmar-e2e-x
take_port_3080
node --test --test-reporter=spec "$@"
