#!/usr/bin/env bash
# Proves the offline bundle where it is meant to go:
#   bash scripts/test-package.sh [--release bookworm|trixie] [--arch amd64|arm64] [--keep-bundle]
# (default: this machine's release and architecture). Makes the bundle (scripts/bundle.sh; with --keep-bundle
# the one bundle.sh already left in dist/ and build-package/ is proved as it is), checks the package
# with lintian and appstreamcli, unpacks a fresh minimal root of the target, and inside it, with the network
# cut (unshare -n chroot): an altered, missing or unlisted file, a system of another release or architecture and
# packages newer than the bundle's make install.sh refuse before anything changes; install.sh installs from a
# folder whose name holds '#', '%41' and a tab;
# tessary-cli answers and carries a file through its loopback; the installed window, under Xvfb, receives a
# file from the simulated webcam until it is saved byte-identical; apt-get remove leaves no file of the package
# behind. Then a second fresh root whose base packages are older than the bundle's (as on a system never
# updated) installs from the bundle alone. For arm64 the roots run under qemu-user-static: there the window
# is left out and the loopback is small.
# Needs root (chroot, mounts). Work folder: build-package/proof-<release>-<arch>/.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

[ "$(id -u)" -eq 0 ] || {
    echo "test-package.sh: needs root (chroot and mounts)" >&2
    exit 1
}
. scripts/debian-root.sh
keep_bundle=0
options=()
for option in "$@"; do
    if [ "$option" = --keep-bundle ]; then keep_bundle=1; else options+=("$option"); fi
done
target_options test-package.sh "${options[@]}"
native=1
[ "$arch" = "$(dpkg --print-architecture)" ] || native=0

started=$SECONDS
timings=()
step_name=""
step_start=0
step() {
    finish_step
    step_name=$1
    step_start=$SECONDS
    echo "== $step_name"
}
finish_step() {
    if [ -n "$step_name" ]; then
        timings+=("$(printf '%5d s  %s' $((SECONDS - step_start)) "$step_name")")
    fi
    step_name=""
}
fail() {
    echo "test-package.sh: FAILED: $*" >&2
    exit 1
}
trap 'echo "test-package.sh: FAILED at line $LINENO: $BASH_COMMAND" >&2' ERR

if [ $keep_bundle -eq 1 ]; then
    step "bundle kept from an earlier scripts/bundle.sh --release $release --arch $arch"
    ls build-package/"$release-$arch"/package/tessary_*_"$arch".deb >/dev/null 2>&1 ||
        fail "no bundle to keep: run scripts/bundle.sh --release $release --arch $arch first"
else
    step "bundle (scripts/bundle.sh --release $release --arch $arch)"
    bash scripts/bundle.sh --release "$release" --arch "$arch"
fi
version=$(dpkg-deb -f build-package/"$release-$arch"/package/tessary_*_"$arch".deb Version)
bundle=dist/tessary-offline-$version-debian$number-$arch
deb=$(ls "$bundle"/packages/tessary_*_"$arch".deb)

# The proof's own tools stay on this machine; the root gets only the bundle and the simulated webcam.
bash scripts/setup.sh mmdebstrap lintian appstream xdotool xvfb imagemagick gcc libc6-dev

work=$src/build-package/proof-$release-$arch
root=$work/root
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    root_umount "$root"
    # Never remove through a mount that is still there (the X sockets are this machine's own).
    if grep -q " $root/" /proc/self/mounts; then
        echo "test-package.sh: $root is still mounted on; left in place" >&2
    elif [ -d "$root" ]; then
        rm -rf --one-file-system "$root"
    fi
    return 0
}
trap cleanup EXIT
root_umount "$work"
cleanup
rm -rf --one-file-system "$work"
mkdir -p "$work"

step "package checks (lintian, appstreamcli, man pages)"
lintian_status=0
lintian --fail-on error --info "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v "root privileges" "$work/lintian.txt" | sed 's/^/    /' || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors on $deb"
mkdir -p "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
appstreamcli validate --no-net "$work"/unpacked/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
for page in "$work"/unpacked/usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page $(basename "$page"): $warnings"
done

# The proof's roots are thrown away: dpkg need not sync every file it unpacks (each install takes about half
# the time); what it installs and how install.sh runs are the same.
throwaway() {
    echo force-unsafe-io >"$1/etc/dpkg/dpkg.cfg.d/tessary-proof-unsafe-io"
}
step "fresh minimal Debian $number ($arch) from mmdebstrap --variant=minbase"
fresh_root "$release" "$arch" "$root" || fail "could not make a minimal Debian $number with mmdebstrap"
throwaway "$root"
root_mount "$root"
mkdir -p "$root/tmp/.X11-unix"

# Runs a command in the root with no network and a plain environment; extra VAR=value first.
inroot() {
    unshare -n chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
[ "$(inroot sh -c 'grep -c ":" /proc/net/dev')" -eq 1 ] || fail "the root still sees a network interface besides lo"
# Packages installed, not those removed with their configuration files left.
installed_packages() {
    inroot dpkg-query -W -f='${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | sort
}
status_before=$(md5sum <"$root/var/lib/dpkg/status")
installed_before=$(installed_packages)

copy_bundle() {
    rm -rf "$root/root/$1"
    cp -a "$bundle" "$root/root/$1"
}
# What is wrong comes in one line on stderr; stdout may have told how far the checks went.
expect_refusal() {
    local what=$1 folder=$2 expected=$3 output
    if output=$(inroot bash "/root/$folder/install.sh" 2>&1 >/dev/null); then
        fail "install.sh accepted $what"
    fi
    echo "$output" | sed 's/^/    /'
    grep -qF "$expected" <<<"$output" || fail "install.sh did not say \"$expected\" for $what"
    [ "$(echo "$output" | wc -l)" -eq 1 ] || fail "install.sh said more than one line for $what"
    [ "$(md5sum <"$root/var/lib/dpkg/status")" = "$status_before" ] || fail "install.sh changed the system on $what"
}

# Rewrites the dpkg record of the root $1 as if every installed package the bundle also carries had the version
# it has there with $2 appended ("~old" sorts before it, "+newer" after), the exact-version relations between
# them likewise, so the record stays consistent; says how many, with the word $3.
age_record() {
    python3 - "$1/var/lib/dpkg/status" "$bundle/Packages" "$2" "$3" <<'AGE'
import re, sys
status_path, packages_path, suffix, word = sys.argv[1:5]
carried = set()
for block in open(packages_path).read().split("\n\n"):
    fields = dict(re.findall(r"^(Package|Version): (.*)$", block, re.M))
    if fields:
        carried.add((fields["Package"], fields["Version"]))
blocks = open(status_path).read().rstrip("\n").split("\n\n")
aged = {}
for block in blocks:
    fields = dict(re.findall(r"^(Package|Version|Status): (.*)$", block, re.M))
    if fields.get("Status", "").endswith(" installed") and (fields["Package"], fields.get("Version")) in carried:
        aged[fields["Package"]] = fields["Version"]
def relation(m):
    name, op, version = m.group(1), m.group(2), m.group(3)
    if aged.get(name.split(":")[0]) == version:
        version += suffix
    return "%s (%s %s)" % (name, op, version)
out = []
for block in blocks:
    lines = []
    for line in block.split("\n"):
        if line.startswith("Version: ") and re.search(r"^Package: (\S+)$", block, re.M).group(1) in aged:
            line += suffix
        elif re.match(r"(Pre-Depends|Depends|Breaks|Conflicts|Replaces|Provides): ", line):
            line = re.sub(r"([a-z0-9][a-z0-9+.:-]*) \(([<>=]+) ([^)]+)\)", relation, line)
        lines.append(line)
    out.append("\n".join(lines))
open(status_path, "w").write("\n\n".join(out) + "\n")
print("    %d base packages made %s than the bundle's, e.g. %s" % (len(aged), word, ", ".join(
    "%s %s%s" % (n, aged[n], suffix) for n in sorted(aged)[:4])))
AGE
}

step "install.sh refuses a bad bundle or system, changing nothing"
copy_bundle altered
victim=$(ls "$root"/root/altered/packages/*.deb | sed -n 10p)
printf 'X' | dd of="$victim" bs=1 seek=4096 conv=notrunc status=none
expect_refusal "an altered package" altered "packages/$(basename "$victim"): FAILED"
copy_bundle missing
victim=$(ls "$root"/root/missing/packages/*.deb | sed -n 20p)
rm "$victim"
expect_refusal "a missing package" missing "packages/$(basename "$victim") is missing"
copy_bundle extra
cp "$root/root/extra/packages/$(basename "$deb")" "$root/root/extra/packages/zz-unlisted_1_$arch.deb"
expect_refusal "a package SHA256SUMS does not name" extra "packages/zz-unlisted_1_$arch.deb is not named in SHA256SUMS"
# An index apt would prefer to the checked one, naming a package outside packages/.
copy_bundle index
mkdir "$root/root/index/extra"
cp "$root/root/index/packages/$(basename "$deb")" "$root/root/index/extra/tessary_9.9.9_$arch.deb"
(cd "$root/root/index" && dpkg-scanpackages extra /dev/null 2>/dev/null | xz >Packages.xz)
expect_refusal "an unlisted Packages.xz and extra/" index "is not named in SHA256SUMS"
rm -rf "$root/root/altered" "$root/root/missing" "$root/root/extra" "$root/root/index"
other=$([ "$number" = 12 ] && echo 13 || echo 12)
other_name=$([ "$number" = 12 ] && echo trixie || echo bookworm)
copy_bundle bundle
sed "s/^VERSION_ID=.*/VERSION_ID=\"$other\"/; s/^PRETTY_NAME=.*/PRETTY_NAME=\"Debian GNU\/Linux $other ($other_name)\"/" \
    "$root/usr/lib/os-release" >"$work/os-release-other"
mount --bind "$work/os-release-other" "$root/usr/lib/os-release"
expect_refusal "Debian $other" bundle "this bundle is for Debian $number ($release); this is Debian GNU/Linux $other"
umount "$root/usr/lib/os-release"
# A computer of the other architecture: dpkg there answers with its own.
other_arch=$([ "$arch" = amd64 ] && echo arm64 || echo amd64)
cp "$root/usr/bin/dpkg" "$root/tmp/dpkg.real"
printf '#!/bin/sh\n[ "$1" = --print-architecture ] && echo %s && exit 0\nexec /tmp/dpkg.real "$@"\n' "$other_arch" \
    >"$work/dpkg-other"
chmod 755 "$work/dpkg-other"
mount --bind "$work/dpkg-other" "$root/usr/bin/dpkg"
expect_refusal "an $other_arch computer" bundle "this bundle is for $arch computers; this one is $other_arch."
umount "$root/usr/bin/dpkg"
rm -f "$root/tmp/dpkg.real"
# Packages newer than the bundle's already installed: the base packages of a later point release, then a later
# Tessary.
cp "$root/var/lib/dpkg/status" "$work/status-fresh"
age_record "$root" "+newer" newer
status_before=$(md5sum <"$root/var/lib/dpkg/status")
expect_refusal "base packages newer than the bundle's" bundle "installed packages are newer than this bundle's ("
cp "$work/status-fresh" "$root/var/lib/dpkg/status"
printf '\nPackage: tessary\nStatus: install ok installed\nPriority: optional\nSection: utils\nMaintainer: x\nArchitecture: %s\nVersion: 9.9.9\nDescription: a later Tessary\n' \
    "$arch" >>"$root/var/lib/dpkg/status"
status_before=$(md5sum <"$root/var/lib/dpkg/status")
expect_refusal "a newer Tessary installed" bundle "Tessary 9.9.9 is installed, newer than this bundle's $version."
cp "$work/status-fresh" "$root/var/lib/dpkg/status"
status_before=$(md5sum <"$root/var/lib/dpkg/status")
rm -rf "$root/root/bundle"

# A folder name that apt's sources cannot hold: install.sh hands apt a copy of its own.
odd=$'odd #%41\tfolder'
step "install.sh from a folder named '${odd//$'\t'/\\t}', network cut"
copy_bundle "$odd"
inroot bash "/root/$odd/install.sh" || fail "install.sh"
inroot dpkg-query -W -f='${Status}\n' tessary | grep -qx "install ok installed" || fail "tessary is not installed"

step "tessary-cli --version, tessary --version, the font"
[ "$(inroot tessary-cli --version)" = "tessary-cli $version" ] || fail "tessary-cli --version"
[ "$(inroot tessary --version)" = "tessary $version" ] || fail "tessary --version"
font=$(inroot fc-match -f '%{family}' ':lang=zh-cn')
echo "    Chinese texts are drawn with: $font"
case "$font" in *WenQuanYi*) ;; *) fail "no font for Chinese (fc-match gives $font)" ;; esac

loopback_kb=$([ $native -eq 1 ] && echo 100 || echo 10)
step "tessary-cli loopback of $loopback_kb KB random data, network cut"
head -c $((loopback_kb * 1024)) /dev/urandom >"$root/tmp/random.bin"
loopback=$(inroot tessary-cli loopback /tmp/random.bin --rate 25 --level mild) || fail "loopback: $loopback"
echo "$loopback" | sed 's/^/    /'
grep -q "^sha256: .* (identical)$" <<<"$loopback" || fail "loopback did not receive the file identical"

if [ $native -eq 1 ]; then
step "test tools: simulated webcam and its frames"
mkdir -p "$work/tools"
cc -std=gnu11 -O2 -Wall -Wextra -Werror -shared -fPIC -o "$work/tools/libtessary_webcam.so" \
    tests/webcam/webcam.c -ldl -lpthread
# The sender's codes as the webcam films them: each code on a grey surround, one JPEG per frame (MJPG, the
# kind of camera that needs GStreamer's jpegdec). The installed tessary-cli writes the codes.
head -c 3000 /dev/urandom >"$work/tools/sent.bin"
cp "$work/tools/sent.bin" "$root/tmp/sent.bin"
inroot QT_QPA_PLATFORM=offscreen tessary-cli send /tmp/sent.bin -o /tmp/codes >/dev/null || fail "tessary-cli send"
for code in "$root"/tmp/codes/*.png; do
    convert "$code" -filter point -resize 440x440 -background gray50 -gravity center -extent 640x480 \
        -quality 90 jpg:-
done >"$work/tools/frames.mjpg"
rm -rf "$root/tmp/codes" "$root/tmp/sent.bin"

step "the window receives from the simulated webcam and saves, network cut"
mkdir -p "$root/opt/proof" "$root/root/received"
cp "$work/tools/libtessary_webcam.so" "$work/tools/frames.mjpg" "$root/opt/proof/"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.2
done
[ -s "$work/display" ] || fail "Xvfb gave no display"
display=:$(cat "$work/display")
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
export DISPLAY=$display
# Started without the inroot function so that $! is the program itself (unshare, chroot and env exec it).
unshare -n chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    LD_PRELOAD=/opt/proof/libtessary_webcam.so TESSARY_WEBCAM_FILE=/opt/proof/frames.mjpg \
    TESSARY_WEBCAM_FORMAT=MJPG TESSARY_WEBCAM_FPS=15 TESSARY_WEBCAM_REPORT=/opt/proof/streams \
    tessary >"$work/tessary.log" 2>&1 &
app_pid=$!

# Waits up to $2 seconds for a window whose name matches $1; prints its id.
wait_window() {
    local id
    for _ in $(seq $(($2 * 2))); do
        id=$(xdotool search --name "$1" 2>/dev/null | head -1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$app_pid" 2>/dev/null || return 1
        sleep 0.5
    done
    return 1
}
shot() { import -display "$display" -window root "$work/$1.png" 2>/dev/null || true; }
window=$(wait_window "^Tessary v" 120) || fail "the window did not show (see $work/tessary.log)"
sleep 2
# No window manager gives it the focus: without it, Qt has no focus widget for the keys.
timeout 20 xdotool windowfocus --sync "$window"
# The keyboard, as a user without a mouse: Ctrl+Tab to the receive tab, where the focus lands on
# 打开相机; Space opens the camera; Tab moves to 开始接收; Space starts receiving.
xdotool key --window "$window" ctrl+Tab
sleep 3
for attempt in 1 2 3; do
    xdotool key --window "$window" space
    for _ in $(seq 60); do
        [ -s "$root/opt/proof/streams" ] && break
        xdotool search --name "^出现错误" >/dev/null 2>&1 && break
        sleep 0.5
    done
    [ -s "$root/opt/proof/streams" ] && break
    # The camera list was not filled yet: the error box is closed and the button pressed again.
    shot "camera-attempt-$attempt"
    box=$(xdotool search --name "^出现错误" 2>/dev/null | head -1) || true
    if [ -n "$box" ]; then
        timeout 20 xdotool windowfocus --sync "$box" || true
        xdotool key --window "$box" Return || true
        sleep 1
        timeout 20 xdotool windowfocus --sync "$window" || true
    fi
    sleep 3
done
[ -s "$root/opt/proof/streams" ] || fail "the camera did not start (see $work/camera-attempt-*.png)"
sleep 2
xdotool key --window "$window" Tab
sleep 1
xdotool key --window "$window" space
wait_window "^选择保存文件位置" 300 >/dev/null || {
    shot window-no-dialog
    fail "no save dialog: not every block was received (see $work/window-no-dialog.png)"
}
shot window-received
# Qt may make the dialog's native window anew while it opens, so the window is looked up again each time;
# the keys of one that closes under them fail harmlessly, and the saved file tells whether they arrived.
for attempt in 1 2 3; do
    sleep 2
    dialog=$(xdotool search --name "^选择保存文件位置" 2>/dev/null | tail -1) || break
    [ -n "$dialog" ] || break
    timeout 20 xdotool windowfocus --sync "$dialog" || continue
    xdotool key --window "$dialog" ctrl+a || continue
    xdotool type --window "$dialog" /root/received/sent.bin || continue
    xdotool key --window "$dialog" Return || true
    for _ in $(seq 60); do
        [ -e "$root/root/received/sent.bin" ] && break
        sleep 0.5
    done
    [ -e "$root/root/received/sent.bin" ] && break
done
for _ in $(seq 20); do
    cmp -s "$work/tools/sent.bin" "$root/root/received/sent.bin" 2>/dev/null && break
    sleep 0.5
done
cmp "$work/tools/sent.bin" "$root/root/received/sent.bin" || fail "the window did not save the file identical"
echo "    saved byte-identical: $(sha256sum <"$root/root/received/sent.bin" | cut -d' ' -f1)"
shot window-saved
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
umount "$root/tmp/.X11-unix"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
unset DISPLAY

fi

step "apt-get remove tessary leaves no file of it; autoremove takes what the bundle brought"
inroot dpkg-query -L tessary >"$work/files"
inroot apt-get remove -y -qq tessary >/dev/null || fail "apt-get remove tessary"
left=()
while read -r path; do
    if [ -e "$root$path" ] && [ ! -d "$root$path" ]; then left+=("$path"); fi
done <"$work/files"
[ -e "$root/usr/share/doc/tessary" ] && left+=(/usr/share/doc/tessary)
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
inroot dpkg-query -W -f='${Status}\n' tessary 2>/dev/null | grep -q "install ok installed" && fail "tessary still installed"
# apt keeps what an installed package recommends; without that, every package the bundle brought goes.
inroot apt-get autoremove -y -qq -o APT::AutoRemove::RecommendsImportant=false \
    -o APT::AutoRemove::SuggestsImportant=false >/dev/null || fail "apt-get autoremove"
installed_after=$(installed_packages)
# apt never removes a package marked Protected, nor what that one needs: on Debian 13 libpam-systemd brings
# systemd-sysv, which stays with systemd. Those are named; anything else left over, or gone, fails.
extra=$(comm -13 <(echo "$installed_before") <(echo "$installed_after"))
protected=()
for p in $extra; do
    if [ "$(inroot dpkg-query -W -f='${Protected}' "$p")" = yes ]; then protected+=("$p"); fi
done
kept=""
if [ ${#protected[@]} -gt 0 ]; then
    kept=$(inroot apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances "${protected[@]}" | grep -v '^[ <]' | sort -u |
        comm -12 - <(echo "$extra"))
fi
unexpected=$(comm -23 <(echo "$extra") <(echo "$kept") | tr '\n' ' ')
gone=$(comm -23 <(echo "$installed_before") <(echo "$installed_after") | tr '\n' ' ')
[ -z "${unexpected// /}${gone// /}" ] ||
    fail "autoremove did not bring back the minimal system: left: ${unexpected:-none}; gone: ${gone:-none}"
if [ -n "$kept" ]; then
    echo "    kept, as apt keeps a protected package and what it needs: $(echo "$kept" | tr '\n' ' ')"
fi
root_umount "$root"
rm -rf --one-file-system "$root"

# A system never updated since its first release has older versions of the base packages than the bundle's
# (the first point release's are no longer on Debian's mirror). Made here from a fresh minimal root whose
# dpkg record gives every installed package the bundle also carries an older version (its version with
# "~old", which sorts before it) and the exact-version relations between them likewise, so the record stays
# consistent. apt must then take from the bundle what Tessary's packages require.
step "never-updated system: base packages older than the bundle's, install.sh, network cut"
old=$work/old
fresh_root "$release" "$arch" "$old" || fail "could not unpack a minimal root"
throwaway "$old"
root=$old
root_mount "$root"
age_record "$root" "~old" older
inroot apt-get check -qq || fail "the aged dpkg record is not consistent"
copy_bundle bundle
output=$(inroot bash /root/bundle/install.sh 2>&1) || fail "install.sh on a never-updated system: $(echo "$output" | tail -3)"
echo "$output" | sed -n '/older than/,/^[^ ]/p' | head -8 | sed 's/^/    /'
grep -q "older than Tessary's packages need" <<<"$output" || fail "install.sh did not name the packages it upgrades"
[ "$(inroot tessary-cli --version)" = "tessary-cli $version" ] || fail "tessary-cli --version after the upgrade"
inroot apt-get check -qq || fail "apt-get check after the install"
finish_step

echo
echo "Package: $(basename "$deb")"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Bundle:  $bundle: $(ls "$bundle"/packages/*.deb | wc -l) packages, $(du -sh "$bundle" | cut -f1);" \
    "$bundle.tar: $(du -h "$bundle.tar" | cut -f1)"
printf '%s\n' "${timings[@]}"
echo "All package proofs passed in $((SECONDS - started)) s."
