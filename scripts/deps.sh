#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when all are there.
set -euo pipefail

packages=(build-essential cmake pkg-config clang
  qtbase5-dev libqt5svg5-dev libpoppler-qt5-dev librsvg2-dev
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libwebp-dev libgif-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopencv-imgproc-dev libpixman-1-dev libmagickcore-6.q16-dev
  xvfb xauth fonts-dejavu-core libxtst-dev libfontconfig-dev
  fonts-urw-base35 fonts-lato fonts-droid-fallback fonts-noto-mono
  libxdamage-dev mtpaint
  unzip gzip mscompress optipng jpegoptim
  imagemagick libmagickcore-6.q16-6-extra ghostscript potrace librsvg2-bin inkscape
  stress ccache pngquant libimagequant-dev libvips-tools llvm
  desktop-file-utils appstream shared-mime-info dpkg-dev poppler-utils)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
