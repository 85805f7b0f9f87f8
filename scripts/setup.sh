#!/usr/bin/env bash
# Installs what Tessary needs to build, run and test on Debian 12 or 13. Idempotent: apt-get runs only when a
# package is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5multimediagsttools5
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    libzxing-dev libzbar-dev zlib1g-dev
    fonts-wqy-microhei
    xvfb xauth imagemagick x11-utils
    ffmpeg libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
    clang libclang-rt-dev
    libjpeg62-turbo-dev
    exfat-fuse exfatprogs ntfs-3g dosfstools fusefat fuse3
    libgstreamer1.0-dev
    qttranslations5-l10n
    qt5-gtk-platformtheme
)
# Other scripts add the tools they need as arguments.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
