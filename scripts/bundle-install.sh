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
shopt -s nullglob
packages=(packages/*.deb)
for p in "${packages[@]}"; do
    cut -d' ' -f3- SHA256SUMS | grep -qxF "$p" || fail "$p is not named in SHA256SUMS."
done
[ ${#packages[@]} -gt 0 ] || fail "the folder packages/ holds no packages."
echo "All ${#packages[@]} packages match SHA256SUMS."

# Packages that are new here: once installed they are marked as installed for Tessary's sake, so that
# "apt-get autoremove" takes them away again after "apt-get remove tessary".
new=()
for p in "${packages[@]}"; do
    name=$(dpkg-deb -f "$p" Package)
    [ "$name" = tessary ] && continue
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" || new+=("$name")
done

# apt sees only the files given here and what is installed: no sources, and an empty list folder in place
# of the lists of this system, which may name versions that are not here.
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
mkdir -p "$lists/partial"
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends --no-download \
    -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$lists" -o Dir::State::Lists="$lists" \
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
    "${packages[@]/#/./}"
if [ ${#new[@]} -gt 0 ]; then
    apt-mark auto "${new[@]}" >/dev/null
fi
echo "Tessary is installed: start it from the menu or with 'tessary'; 'tessary-cli --help' for scripts."
