#!/bin/bash
# Installs Tessary from this folder alone, with no network, on @SYSTEM@ (@ARCH@): checks every file against
# SHA256SUMS first and changes nothing unless all are there, unaltered and named there. The folder carries
# every package Tessary needs, so a system never updated since its first release installs too: apt then
# upgrades only the packages Tessary's packages require, and this script names them before it does.
# Run as root: bash install.sh
set -euo pipefail
tessary_version=@TESSARY_VERSION@
release=@RELEASE@
version_id=@VERSION_ID@
arch=@ARCH@
system="@SYSTEM@"

fail() {
    echo "install.sh: $* Nothing was changed." >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run it as root (sudo bash install.sh)."
cd "$(dirname "$0")" || fail "cannot enter the bundle's folder."

# The packages were chosen for one release and one architecture; elsewhere they would not fit.
this="an unknown system"
id="" this_version=""
if [ -r /etc/os-release ]; then
    id=$(. /etc/os-release && echo "${ID:-}")
    this_version=$(. /etc/os-release && echo "${VERSION_ID:-}")
    this=$(. /etc/os-release && echo "${PRETTY_NAME:-$id $this_version}")
fi
if [ "$id" != debian ] || [ "$this_version" != "$version_id" ]; then
    fail "this bundle is for $system ($release); this is $this."
fi
this_arch=$(dpkg --print-architecture)
[ "$this_arch" = "$arch" ] || fail "this bundle is for $arch computers; this one is $this_arch."

# Every file is named in SHA256SUMS, or refused: apt is shown the named files alone.
[ -f SHA256SUMS ] || fail "SHA256SUMS is missing from this folder."
declare -A listed
while IFS= read -r line; do
    name=${line#* }
    name=${name#[ *]}
    case "$name" in
    packages/*/* | packages/.*) fail "SHA256SUMS names a file a bundle does not hold: $name" ;;
    install.sh | Packages | packages/*.deb) listed[$name]=1 ;;
    *) fail "SHA256SUMS names a file a bundle does not hold: $name" ;;
    esac
done <SHA256SUMS
while IFS= read -r -d '' entry; do
    entry=${entry#./}
    [ "$entry" = SHA256SUMS ] && continue
    if [ -d "$entry" ] && [ ! -L "$entry" ]; then
        [ "$entry" = packages ] || fail "$entry/ is not named in SHA256SUMS."
    elif [ -z "${listed[$entry]:-}" ]; then
        fail "$entry is not named in SHA256SUMS."
    fi
done < <(find . -mindepth 1 -print0)

# The checked files are copied to a folder of our own and checked again there, so that apt reads exactly the
# bytes checked, from a path it can read whatever this folder is called.
work=$(mktemp -d /var/tmp/tessary-install.XXXXXXXX) || fail "cannot make a work folder in /var/tmp."
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/packages" "$work/lists/partial" "$work/archives/partial" "$work/sources.list.d"
for name in "${!listed[@]}"; do
    [ -f "$name" ] || fail "$name is missing; copy the bundle again."
    cp -- "$name" "$work/repo/$name" || fail "cannot copy $name to $work (is /var/tmp full?)."
done
cp SHA256SUMS "$work/repo/"
if ! report=$(cd "$work/repo" && sha256sum --check --strict SHA256SUMS 2>&1); then
    fail "$(echo "$report" | grep -v ': OK$' | head -1); copy the bundle again."
fi
count=$(find "$work/repo/packages" -name '*.deb' | wc -l)
[ "$count" -gt 0 ] || fail "the folder packages/ holds no packages."
echo "All $count packages match SHA256SUMS."

# apt sees this repository alone: no other sources, and list and cache folders of its own, so that this
# system's lists, which may name versions that are not here, play no part.
echo "deb [trusted=yes] file:$work/repo ./" >"$work/sources.list"
apt_options=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts="$work/sources.list.d"
    -o Dir::State::Lists="$work/lists" -o Dir::Cache::Archives="$work/archives"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq >"$work/update.log" 2>&1 || fail "apt cannot read the bundle: $(tail -1 "$work/update.log")"

installed=$(dpkg-query -W -f='${db:Status-Status} ${Version}' tessary 2>/dev/null || true)
if [ "${installed%% *}" = installed ]; then
    if [ "${installed#* }" = "$tessary_version" ]; then
        echo "Tessary $tessary_version is already installed."
        exit 0
    fi
    if dpkg --compare-versions "${installed#* }" gt "$tessary_version"; then
        fail "Tessary ${installed#* } is installed, newer than this bundle's $tessary_version."
    fi
fi

# The installed packages whose versions are newer than the bundle's copies, as on a system updated past the
# point release the bundle was made from: apt never goes back a version, so they can stop the install.
newer_than_bundle() {
    local package mine theirs
    dpkg-query -W -f='${db:Status-Status} ${Package} ${Version}\n' | awk '$1 == "installed" { print $2, $3 }' \
        >"$work/installed"
    awk 'NR == FNR { have[$1] = $2; next }
        /^Package: / { p = $2 }
        /^Version: / && (p in have) && have[p] != $2 { print p, have[p], $2 }' "$work/installed" "$work/repo/Packages" |
        while read -r package mine theirs; do
            if dpkg --compare-versions "$mine" gt "$theirs"; then echo "$package"; fi
        done | sort -u
}

# What apt would do, before it does it: a package here that cannot go in (one already installed is newer
# than the bundle's, or held) stops everything; packages already installed that must be upgraded are named.
if ! DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -s --no-install-recommends tessary \
    >"$work/plan" 2>&1; then
    reason=$(grep -m1 -E '^ .*:|^E:' "$work/plan" | sed 's/^ *//; s/ or$//')
    newer=$(newer_than_bundle)
    if [ -n "$newer" ]; then
        set -- $newer
        fail "$# installed packages are newer than this bundle's ($(echo "${@:1:4}" | sed 's/ /, /g')$([ $# -gt 4 ] && echo ", …")):" \
            "make the bundle again from today's packages (apt: $reason)."
    fi
    fail "apt cannot install Tessary from this bundle here: $reason"
fi
upgrades=$(sed -n 's/^Inst \([^ ]*\) \[\([^]]*\)\] (\([^ ]*\) .*/\1 (\2 -> \3)/p' "$work/plan")
if [ -n "$upgrades" ]; then
    echo "These installed packages are older than Tessary's packages need; they are upgraded from the bundle:"
    echo "$upgrades" | sed 's/^/  /'
fi
if grep -q '^Remv ' "$work/plan"; then
    fail "apt would remove $(sed -n 's/^Remv \([^ ]*\).*/\1/p' "$work/plan" | tr '\n' ' ')to install Tessary."
fi
DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y --no-install-recommends tessary
echo "Tessary is installed: start it from the menu or with 'tessary'; 'tessary-cli --help' for scripts."
