#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Pellmar needs, the Windows
# build's too: the mingw-w64 cross compiler, wine to run its tests, and dpkg-source to unpack
# Debian's brotli, libyaml, yaml-cpp and http-parser sources (GoogleTest's source comes with the
# googletest package).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates
  nlohmann-json3-dev libasio-dev libbrotli-dev brotli libsecret-1-dev libglib2.0-dev libyaml-dev libyaml-cpp-dev libhttp-parser-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin qt6-qpa-plugins
  xdg-utils dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth python3 python3-dbus
  fonts-wqy-zenhei fonts-noto-color-emoji chromium-headless-shell python3-xlib gsettings-desktop-schemas
  imagemagick xclip openssl
  zlib1g-dev desktop-file-utils dpkg-dev
  # the sanitizer lanes: clang, its sanitizer and libFuzzer runtimes, llvm-symbolizer for the reports
  clang libclang-rt-dev llvm
  # the linker of the Linux trees: lld links the test programs in a fraction of ld's time
  lld
  # the Windows lane: the mingw-w64 cross compiler and wine for its tests
  g++-mingw-w64-x86-64-posix wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# node and npm may come from another Debian-format package that bundles npm; add Debian's own
# only when the commands are missing.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The locked node packages: the ChatGPT login script's pi-ai and the end-to-end tests' driver.
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/tools/desktop-session.sh"
install_node_modules "$root"
