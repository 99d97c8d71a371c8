#!/usr/bin/env bash
# Builds the Debian package of the build $1 (sources $2) with CPack, checks its control fields
# and unpacks it with dpkg into a scratch root, where the executable, the desktop entry and the
# icons must be, and the packaged key tools must work.
set -euo pipefail
build=$1 checkout=$2
source "$checkout/tests/install/installed_tree.sh"
in_private_session "$checkout" pellmar-package "$0" "$@"
# CPack stages and writes the package in the scratch folder, not in the build tree.
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out") >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
version=$(sed -n 's/^project(Pellmar VERSION \([0-9.]*\).*/\1/p' "$checkout/CMakeLists.txt")
deb=$scratch/out/pellmar_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no package $deb; cpack wrote: $(ls "$scratch/out")" >&2; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = pellmar ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version)"
# The library dependencies are computed from the executable: Qt WebEngine, the secret store,
# Brotli and libyaml.
depends=$(field Depends)
for library in libqt6webenginecore6 libqt6webenginewidgets6 libsecret-1-0 libbrotli1 libyaml-0-2 libc6; do
  # A library without a version (libyaml's shlibs give none) may stand last.
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends lacks $library: $depends"
done
[ "$(field Recommends)" = "git, curl, nodejs, xdg-utils" ] || fail "Recommends: $(field Recommends)"

root=$scratch/root
dpkg -x "$deb" "$root"
check_installed_tree "$root/usr" "$checkout"
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"
for doc in copyright changelog.gz; do
  [ -f "$root/usr/share/doc/pellmar/$doc" ] || fail "no usr/share/doc/pellmar/$doc"
done
check_key_tools "$root/usr/bin/Pellmar"
finish
