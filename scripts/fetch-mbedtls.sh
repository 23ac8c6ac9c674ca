#!/bin/bash
# Fetches the source of mbedTLS, the TLS library of the front panel's HTTPS, as Debian packages
# it: `apt-get source` of one pinned version from the release that carries the 3.6 long-term
# branch (Debian 12's own 2.28 has no TLS 1.3 server), under an apt configuration of its own in
# DEST, so the machine's own sources and lists stay as they are. The archive is the one this
# machine's apt already uses. Prints the folder of the unpacked source; a second run reuses it.
#   scripts/fetch-mbedtls.sh DEST
set -euo pipefail

MBEDTLS_VERSION=3.6.6-0.1~deb13u1
MBEDTLS_UPSTREAM=3.6.6
# The upstream tarball's SHA-256 as the source package lists it; apt checks it against the
# signed release files too, this check makes a change of the pin a change of this file.
MBEDTLS_SHA256=8fb65fae8dcae5840f793c0a334860a411f884cc537ea290ce1c52bb64ca007a
MBEDTLS_SUITE=trixie

dest=${1:?usage: fetch-mbedtls.sh DEST}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
source_dir="$dest/mbedtls-$MBEDTLS_UPSTREAM"
if [ -f "$source_dir/.karven-fetched" ]; then
  echo "$source_dir"
  exit 0
fi

# The Debian archive this machine's apt reads its own release from.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' |
  awk -v r="$codename" '$2 == r && $3 == "main" { print $1; exit }')
if [ -z "$archive" ]; then
  echo "fetch-mbedtls.sh: no Debian archive for $codename main in apt's sources" >&2
  exit 1
fi

apt_dir="$dest/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
echo "deb-src $archive $MBEDTLS_SUITE main" >"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root" -o "Acquire::Languages=none")
apt-get -qq "${apt_options[@]}" update >&2

work="$dest/download"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get -qq "${apt_options[@]}" source "mbedtls=$MBEDTLS_VERSION" >&2)
echo "$MBEDTLS_SHA256  $work/mbedtls_$MBEDTLS_UPSTREAM.orig.tar.bz2" | sha256sum -c --quiet - >&2
rm -rf "$source_dir"
mv "$work/mbedtls-$MBEDTLS_UPSTREAM" "$source_dir"
rm -rf "$work"
touch "$source_dir/.karven-fetched"
echo "$source_dir"
