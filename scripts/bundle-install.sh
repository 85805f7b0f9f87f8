#!/bin/bash
# Installs Tessary from this folder alone, with no network, on Debian 12 (amd64): checks every file
# against SHA256SUMS first and changes nothing unless all are there and unaltered.
# Run as root: bash install.sh
set -euo pipefail
cd "$(dirname "$0")"

fail() {
    echo "install.sh: $*" >&2
    echo "install.sh: nothing was installed." >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "run it as root (sudo bash install.sh)."

# The packages were chosen for Debian 12 on amd64; elsewhere they would not fit.
system="an unknown system"
id="" version=""
if [ -r /etc/os-release ]; then
    id=$(. /etc/os-release && echo "${ID:-}")
    version=$(. /etc/os-release && echo "${VERSION_ID:-}")
    system=$(. /etc/os-release && echo "${PRETTY_NAME:-$id $version}")
fi
if [ "$id" != debian ] || [ "$version" != 12 ]; then
    fail "this bundle is for Debian 12 (bookworm); this is $system."
fi
arch=$(dpkg --print-architecture)
[ "$arch" = amd64 ] || fail "this bundle is for amd64 computers; this one is $arch."

[ -f SHA256SUMS ] || fail "SHA256SUMS is missing from $PWD."
if ! sha256sum --check --strict --quiet SHA256SUMS; then
    fail "the files named above are missing or altered; copy the bundle again."
fi
# A package that SHA256SUMS does not name would be installed unchecked.
declare -A listed
while read -r _ name; do
    listed[${name#\*}]=1
done <SHA256SUMS
shopt -s nullglob
packages=(packages/*.deb)
for p in "${packages[@]}"; do
    [ -n "${listed[$p]:-}" ] || fail "$p is not named in SHA256SUMS."
done
[ ${#packages[@]} -gt 0 ] || fail "the folder packages/ holds no packages."
echo "All ${#packages[@]} packages match SHA256SUMS."

# apt sees this folder and nothing else: a local repository of the packages (its index, Packages, is
# among the files checked above), no other sources, and list and cache folders of its own, so that the
# lists of this system, which may name versions that are not here, play no part.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/sources.list.d"
echo "deb [trusted=yes] file:${PWD// /%20} ./" >"$work/sources.list"
apt_options=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts="$work/sources.list.d"
    -o Dir::State::Lists="$work/lists" -o Dir::Cache::Archives="$work/archives"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq
DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y --no-install-recommends tessary
echo "Tessary is installed: start it from the menu or with 'tessary'; 'tessary-cli --help' for scripts."
