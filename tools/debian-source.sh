#!/usr/bin/env bash
# Unpacks Debian's own source of a package (with Debian's patches applied) into DEST, at the
# version that is installed from the package BINARY, so that a cross build uses the same code as
# the host's library; when the repositories do not serve that version's source, the release's
# own version (the one in its main suite) is taken and a notice says so:
#
#   tools/debian-source.sh SOURCE BINARY DEST
#
# The machine's apt sources carry no deb-src lines; a private apt configuration under DEST's
# parent adds them for the Debian repositories that apt already uses (their signatures and
# hashes are checked as for any download), and leaves the system's own configuration alone.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 SOURCE BINARY DEST" >&2
  exit 2
fi
source_name=$1 binary=$2 dest=$3
[ -d "$dest" ] && exit 0

version=$(dpkg-query -W -f='${source:Version}' "$binary")
[ -n "$version" ] || { echo "$binary is not installed" >&2; exit 1; }
work=$(dirname "$dest")/apt-source
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
work=$(cd "$work" && pwd)

# Source lines for the repositories of this release that apt already reads.
. /etc/os-release
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed=
[ -f "$keyring" ] && signed="[signed-by=$keyring] "
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
  sort -u |
  awk -v codename="$VERSION_CODENAME" -v signed="$signed" \
    '$2 == codename || index($2, codename "-") == 1 { print "deb-src " signed $1 " " $2 " " $3 }' \
    >"$work/sources.list"
[ -s "$work/sources.list" ] || { echo "no Debian repository for $VERSION_CODENAME in apt's sources" >&2; exit 1; }

apt_private=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/none"
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
             -o "APT::Sandbox::User=root")
apt-get "${apt_private[@]}" -qq update
download() {
  rm -rf "$work/download" && mkdir -p "$work/download"
  (cd "$work/download" && apt-get "${apt_private[@]}" -qq source --download-only "$1" >/dev/null 2>&1)
}
if ! download "$source_name=$version"; then
  echo "notice: the source of $source_name $version cannot be fetched; using the one of $VERSION_CODENAME" >&2
  download "$source_name/$VERSION_CODENAME"
fi
rm -rf "$dest.part"
dpkg-source --no-check -x "$work/download/"*.dsc "$dest.part" >/dev/null
mv "$dest.part" "$dest"
