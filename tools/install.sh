#!/usr/bin/env bash
# Installs Pellmar on this machine as a Debian package: installs the build dependencies, builds,
# makes the package with CPack (build/package/pellmar_VERSION_ARCH.deb) and installs it with apt,
# which brings its libraries and the recommended git, curl, node and xdg-utils.
#
#   tools/install.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/tools/setup.sh"
"$root/tools/build.sh"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
debs=("$build"/package/pellmar_*.deb)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# Another apt run may hold dpkg's lock: wait for it rather than fail.
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -o DPkg::Lock::Timeout=600 "${debs[0]}"
echo "installed ${debs[0]}"
