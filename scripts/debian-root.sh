# Minimal Debian roots made with mmdebstrap for bundle.sh and test-package.sh (sourced, not run). Each is made
# once from Debian's mirror and kept under build-package/roots/, since making one takes minutes:
#   <release>-<arch>-minbase.tar   a minimal system (--variant=minbase), unpacked afresh for each use
#   build-<release>[-<arch>]/      a build root of that release with what the package's build needs
# TESSARY_ROOTS names another folder for them, to share them between clones. Needs root (chroot, mounts).

roots_dir=${TESSARY_ROOTS:-$PWD/build-package/roots}

# The options both scripts take, --release bookworm|trixie and --arch amd64|arm64 (default: this machine's
# release and architecture), for the script named $1: sets release, arch and number (12 or 13); a wrong
# option ends the script with its usage.
target_options() {
    local script=$1 usage
    usage="usage: bash scripts/$1 [--release bookworm|trixie] [--arch amd64|arm64]"
    shift
    release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    arch=$(dpkg --print-architecture)
    while [ $# -gt 0 ]; do
        case "$1" in
        --release | --arch)
            [ $# -ge 2 ] || { echo "$usage" >&2 && exit 2; }
            if [ "$1" = --release ]; then release=$2; else arch=$2; fi
            shift 2
            ;;
        *) echo "$usage" >&2 && exit 2 ;;
        esac
    done
    number=$(release_number "$release")
    [ -n "$number" ] || { echo "$script: release $release: bookworm (Debian 12) or trixie (Debian 13)" >&2 && exit 2; }
    case "$arch" in amd64 | arm64) ;; *) echo "$script: architecture $arch: amd64 or arm64" >&2 && exit 2 ;; esac
}

# 12 or 13 for a release's name; nothing for one not supported.
release_number() {
    case "$1" in
    bookworm) echo 12 ;;
    trixie) echo 13 ;;
    esac
}

# The sources of a release: the point release with its updates and security fixes.
release_sources() {
    echo "deb http://deb.debian.org/debian $1 main"
    echo "deb http://deb.debian.org/debian $1-updates main"
    echo "deb http://deb.debian.org/debian-security $1-security main"
}

# Makes $roots_dir/<release>-<arch>-minbase.tar unless it is there; prints its path.
minbase_tar() {
    local release=$1 arch=$2 tar=$roots_dir/$1-$2-minbase.tar sources
    if [ ! -s "$tar" ]; then
        mkdir -p "$roots_dir"
        mapfile -t sources < <(release_sources "$release")
        mmdebstrap --variant=minbase --architectures="$arch" --format=tar --quiet "$release" "$tar.part" \
            "${sources[@]}" >&2 ||
            return 1
        mv "$tar.part" "$tar"
    fi
    echo "$tar"
}

# Unpacks a fresh minimal system of a release and architecture into the folder $3 (emptied first).
fresh_root() {
    local tar
    tar=$(minbase_tar "$1" "$2") || return 1
    root_umount "$3"
    rm -rf --one-file-system "$3"
    mkdir -p "$3"
    tar -xf "$tar" -C "$3"
}

# Mounts what programs in the root expect: /proc, /dev/pts, /dev/shm.
root_mount() {
    mountpoint -q "$1/proc" || mount -t proc proc "$1/proc"
    mountpoint -q "$1/dev/shm" || mount -t tmpfs -o mode=1777 shm "$1/dev/shm"
    mountpoint -q "$1/dev/pts" || mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$1/dev/pts"
}

# Unmounts everything mounted below the folder $1, deepest first.
root_umount() {
    local dir=$1 m
    [ -d "$dir" ] || return 0
    dir=$(realpath "$dir")
    while read -r m; do
        umount -l "$m" 2>/dev/null || true
    done < <(awk -v d="$dir/" 'index($2 "/", d) == 1 { print $2 }' /proc/self/mounts | sort -r)
}

# Runs a command in the root $1 with a plain environment; VAR=value arguments may come first.
in_root() {
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

# What the package's build needs (the programs alone, no tests): a lean root is made faster than one with
# everything scripts/setup.sh installs.
build_packages() {
    echo build-essential cmake pkg-config ccache file dpkg-dev qtbase5-dev qtmultimedia5-dev libzxing-dev \
        libzbar-dev zlib1g-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libgstreamer1.0-dev \
        libjpeg62-turbo-dev
}

# Makes $roots_dir/build-<release> unless it is there: a minimal system of the release (for this machine's
# architecture) with what the build needs; for another architecture build-<release>-<arch>, the same with
# Debian's cross compiler and that architecture's development packages (some of which replace this
# architecture's). The source folder $3 is mounted at /src.
build_root() {
    local release=$1 arch=$2 src=$3 root=$roots_dir/build-$1 host_arch sources
    host_arch=$(dpkg --print-architecture)
    [ "$arch" = "$host_arch" ] || root=$roots_dir/build-$1-$2
    if [ ! -e "$root/.tessary-ready" ]; then
        root_umount "$root"
        rm -rf --one-file-system "$root"
        # mmdebstrap wants the target's parent to exist already.
        mkdir -p "$roots_dir"
        mapfile -t sources < <(release_sources "$release")
        mmdebstrap --variant=minbase --quiet --include="$(build_packages | tr ' ' ',')" "$release" "$root" \
            "${sources[@]}" >&2 || return 1
        touch "$root/.tessary-ready"
    fi
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mkdir -p "$root/src"
    mountpoint -q "$root/src" && umount -l "$root/src"
    mount --bind "$src" "$root/src"
    root_mount "$root"
    if [ "$arch" != "$host_arch" ] && [ ! -e "$root/.tessary-ready-$arch" ]; then
        in_root "$root" dpkg --add-architecture "$arch"
        in_root "$root" apt-get update -qq >&2
        in_root "$root" DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            crossbuild-essential-"$arch" $(cross_packages "$arch") >&2 || return 1
        touch "$root/.tessary-ready-$arch"
    fi
    echo "$root"
}

# The development packages the programs link, for another architecture.
cross_packages() {
    local p
    for p in qtbase5-dev qtmultimedia5-dev libzxing-dev libzbar-dev zlib1g-dev libavformat-dev libavcodec-dev \
        libswscale-dev libavutil-dev libgstreamer1.0-dev libjpeg62-turbo-dev; do
        echo "$p:$1"
    done
}
