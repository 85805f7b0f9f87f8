#!/usr/bin/env bash
# Makes the offline bundle for a Debian computer without a network, on a connected Debian machine:
#   bash scripts/bundle.sh [--release bookworm|trixie] [--arch amd64|arm64]
# (default: this machine's release and architecture) gives
#   dist/tessary-offline-<version>-debian<12|13>-<arch>/     the Tessary package, every package it needs (those
#                                                            a minimal system has included), SHA256SUMS, install.sh
#   dist/tessary-offline-<version>-debian<12|13>-<arch>.tar  the same folder in one file, to carry over
# The package is built inside a minimal root of the target release (mmdebstrap), so that dpkg-shlibdeps gives
# its Depends against that release; another architecture is built with Debian's cross compiler there. What it
# needs is resolved by installing it in a fresh minimal root of the target. Everything is made reproducibly:
# the same commit gives the same bytes (SOURCE_DATE_EPOCH is the last commit's time).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

. scripts/debian-root.sh
target_options bundle.sh "$@"
[ "$(id -u)" -eq 0 ] || { echo "bundle.sh: needs root (mmdebstrap, chroot and mounts)" >&2 && exit 1; }
host_arch=$(dpkg --print-architecture)
extra_tools=()
[ "$arch" != "$host_arch" ] && extra_tools=(qemu-user-static binfmt-support arch-test)
bash scripts/setup.sh mmdebstrap dpkg-dev python3 "${extra_tools[@]}"
# Another architecture's programs run through qemu, which the kernel calls through binfmt_misc.
if [ "$arch" != "$host_arch" ]; then
    mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    update-binfmts --enable >/dev/null 2>&1 || true
fi

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
work=$src/build-package/$release-$arch
mkdir -p "$work"
mounted=()
cleanup() {
    local m
    for m in "${mounted[@]}"; do root_umount "$m"; done
    return 0
}
trap cleanup EXIT

# The package, built in the release's build root from this folder (mounted at /src) into /build there: the
# same paths in every build, and none of this machine's. Debian's hardening flags (CMake reads CFLAGS,
# CXXFLAGS and LDFLAGS, not CPPFLAGS); rcc and the archives take their times from SOURCE_DATE_EPOCH.
echo "Building in a Debian $number root (build-package/roots/build-$release; made once, some minutes)"
root=$(build_root "$release" "$arch" "$src")
mounted+=("$root")
toolchain=()
if [ "$arch" != "$host_arch" ]; then
    triplet=$(in_root "$root" dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE)
    toolchain=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$(in_root "$root" dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU)"
        -DCMAKE_C_COMPILER="$triplet-gcc" -DCMAKE_CXX_COMPILER="$triplet-g++"
        -DPKG_CONFIG_EXECUTABLE=/usr/bin/"$triplet"-pkg-config
        -DCMAKE_FIND_ROOT_PATH=/usr/lib/"$triplet" -DCMAKE_LIBRARY_ARCHITECTURE="$triplet")
fi
in_root "$root" SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" QT_RCC_SOURCE_DATE_OVERRIDE="$SOURCE_DATE_EPOCH" \
    DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_HOST_ARCH="$arch" CCACHE_DIR=/var/cache/ccache \
    bash -euc '
        flags() { echo "$(dpkg-buildflags --get "$1") $(dpkg-buildflags --get CPPFLAGS) -ffile-prefix-map=/src=. -ffile-prefix-map=/build=."; }
        export CFLAGS="$(flags CFLAGS)" CXXFLAGS="$(flags CXXFLAGS)" LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
        rm -rf /build
        cmake -S /src -B /build -DCMAKE_BUILD_TYPE=Release -DTESSARY_BUILD_TESTS=OFF -DTESSARY_BUILD_BENCH=OFF \
            -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DTESSARY_PACKAGE_ARCHITECTURE="$DEB_HOST_ARCH" "$@" >/dev/null
        cmake --build /build -j"$(nproc)"
        cd /build && cpack -G DEB >/dev/null' bash "${toolchain[@]}"
rm -rf "$work/package"
mkdir -p "$work/package"
cp "$root"/build/package/tessary_*_"$arch".deb "$work/package/"
deb=$(ls "$work"/package/tessary_*_"$arch".deb)
version=$(dpkg-deb -f "$deb" Version)
echo "Package: $deb"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

name=tessary-offline-$version-debian$number-$arch
out=dist/$name
rm -rf "$out" "$out.tar"
mkdir -p "$out/packages"

# What it needs: what apt in a fresh minimal root of the target downloads to install the package, and every
# package of that root the package or those need (dpkg's own record), at the versions there, downloaded too.
echo "Resolving what it needs in a fresh minimal Debian $number ($arch)"
resolve=$work/resolve
fresh_root "$release" "$arch" "$resolve"
mounted+=("$resolve")
cp /etc/resolv.conf "$resolve/etc/resolv.conf"
root_mount "$resolve"
cp "$deb" "$resolve/tmp/"
in_root "$resolve" apt-get update -qq
in_root "$resolve" apt-get clean
in_root "$resolve" DEBIAN_FRONTEND=noninteractive apt-get install --download-only -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" >"$work/resolve.log"
python3 scripts/bundle-closure.py "$resolve" tessary "$deb" "$resolve"/var/cache/apt/archives/*.deb >"$work/closure"
mkdir -p "$resolve/tmp/download"
in_root "$resolve" sh -c 'cd /tmp/download && apt-get download -qq -o APT::Sandbox::User=root "$@"' sh $(cat "$work/closure")
cp "$resolve"/var/cache/apt/archives/*.deb "$resolve"/tmp/download/*.deb "$out/packages/"
root_umount "$resolve"
rm -rf --one-file-system "$resolve"
cp "$deb" "$out/packages/"

system="Debian $number ($release)"
sed -e "s/@TESSARY_VERSION@/$version/; s/@RELEASE@/$release/; s/@VERSION_ID@/$number/; s/@ARCH@/$arch/" \
    -e "s/@SYSTEM@/Debian $number/g" scripts/bundle-install.sh >"$out/install.sh"
(cd "$out" && dpkg-scanpackages --multiversion packages /dev/null >Packages 2>/dev/null &&
    LC_ALL=C sha256sum install.sh Packages packages/*.deb >SHA256SUMS)

# One tar for the same commit: names sorted, owner, modes and times fixed.
find "$out" -type d -exec chmod 755 {} + && find "$out" -type f -exec chmod 644 {} + && chmod 755 "$out/install.sh"
find "$out" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
LC_ALL=C tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -cf "$out.tar" -C dist "$name"
count=$(ls "$out"/packages/*.deb | wc -l)
echo "Bundle: $out/ ($count packages, $(du -sh "$out" | cut -f1)) for $system, $arch"
echo "        $out.tar ($(du -h "$out.tar" | cut -f1)), SHA-256 $(sha256sum "$out.tar" | cut -d' ' -f1)"
