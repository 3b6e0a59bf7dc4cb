#!/usr/bin/env bash
# Installs the Debian 12 packages that Vantrel's build, program and tests need.
# Quiet and idempotent: does nothing when everything is present.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache clang-format
    qt6-base-dev qt6-multimedia-dev
    libavcodec-dev libavformat-dev libavutil-dev libavfilter-dev libavdevice-dev
    libswscale-dev libswresample-dev ffmpeg
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core fonts-liberation2
    locales
    libsndfile1-dev sox
    zlib1g-dev libdeflate-dev python3 imagemagick ghostscript
    python3-pil libvips-tools libvips-dev
    liblcms2-dev libgs-common libcurl4-openssl-dev
    liblcms2-utils libimage-exiftool-perl qpdf poppler-utils
    icoutils netpbm dcmtk
    libjpeg62-turbo-dev libjpeg-turbo-progs libtiff-tools libtiff-dev
    libopenjp2-7-dev libopenjp2-tools libraw-dev
    libpng-dev gifsicle pngcheck
    python3-tifffile
    python3-pyftpdlib openssl
    linux-perf btrfs-progs
)
LOCALE=de_DE.UTF-8

missing=()
for package in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
locale_missing=0
locale -a 2>/dev/null | grep -qix 'de_DE.utf8' || locale_missing=1

[ ${#missing[@]} -eq 0 ] && [ $locale_missing -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
else
    echo "Vantrel needs these packages; run as root:" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]} && sed -i 's/^# *$LOCALE/$LOCALE/' /etc/locale.gen && locale-gen" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
APT=("${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 -qq)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${APT[@]}" update >/dev/null
    "${APT[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    "${SUDO[@]}" sed -i "s/^# *$LOCALE UTF-8/$LOCALE UTF-8/" /etc/locale.gen
    grep -q "^$LOCALE UTF-8" /etc/locale.gen || echo "$LOCALE UTF-8" | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
    "${SUDO[@]}" locale-gen >/dev/null
fi
