#!/usr/bin/env bash
# Makes the offline bundle for a Debian 12 (amd64) computer without a network, on a connected Debian 12:
#   dist/tessary-offline-<version>-debian12-amd64/   the Tessary package, every package it needs that a
#                                                      minimal Debian 12 lacks, SHA256SUMS and install.sh
#   dist/tessary-offline-<version>-debian12-amd64.tar the same folder in one file, to carry over
# What the package needs is resolved inside a fresh minimal Debian 12 (mmdebstrap --variant=minbase), never
# against this machine, which has everything installed.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD

bash scripts/setup.sh mmdebstrap dpkg-dev

# The package: Debian's hardening flags (CMake reads CFLAGS, CXXFLAGS and LDFLAGS, not CPPFLAGS).
build=build-package
if [ ! -f "$build/CMakeCache.txt" ]; then
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
    export CFLAGS CXXFLAGS LDFLAGS
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSARY_BUILD_TESTS=OFF -DTESSARY_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/tessary_*_amd64.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "Package: $deb"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

name=tessary-offline-$version-debian12-amd64
out=dist/$name
rm -rf "$out" "$out.tar"
mkdir -p "$out/packages"

# The closure: apt inside a fresh minimal Debian 12 downloads what it would install with the package.
# The cache is emptied first, so that only those are kept, not the minimal system's own packages.
echo "Resolving the dependencies in a minimal Debian 12 (mmdebstrap, about a minute)"
if ! mmdebstrap --variant=minbase --format=null --quiet \
    --customize-hook="copy-in '$deb' /tmp" \
    --customize-hook='chroot "$1" apt-get clean' \
    --customize-hook='chroot "$1" apt-get install --download-only -y -qq --no-install-recommends /tmp/'"$(basename "$deb")" \
    --customize-hook="sync-out /var/cache/apt/archives '$root_dir/$out/packages'" \
    bookworm /dev/null \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main"; then
    echo "bundle.sh: could not make a minimal Debian 12 with mmdebstrap to resolve the dependencies" >&2
    exit 1
fi
rm -rf "$out/packages/partial" "$out/packages/lock"
cp "$deb" "$out/packages/"
cp scripts/bundle-install.sh "$out/install.sh"
chmod 755 "$out/install.sh"
(cd "$out" && dpkg-scanpackages --multiversion packages /dev/null >Packages 2>/dev/null &&
    sha256sum install.sh Packages packages/*.deb >SHA256SUMS)

tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf "$out.tar" -C dist "$name"
count=$(ls "$out"/packages/*.deb | wc -l)
echo "Bundle: $out/ ($count packages, $(du -sh "$out" | cut -f1))"
echo "        $out.tar ($(du -h "$out.tar" | cut -f1)), SHA-256 $(sha256sum "$out.tar" | cut -d' ' -f1)"
