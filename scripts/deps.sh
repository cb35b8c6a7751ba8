#!/usr/bin/env bash
# Installs the Debian packages that are missing; does nothing when all are there.
#   bash scripts/deps.sh          what building, packaging and running the program need
#   bash scripts/deps.sh --test   that, and what the tests, fuzzing and benchmarks add
# The build list is debian/control's Build-Depends (with build-essential,
# which every package build has), the run list what the program package
# recommends and suggests (tests/install/deps_lists.cmake holds them so).
set -euo pipefail

# Building the program, its libraries and manuals, and packing them
# (debhelper runs debian/rules).
build=(build-essential cmake ninja-build lld pkg-config
  qtbase5-dev libqt5svg5-dev libpoppler-qt5-dev librsvg2-dev libfontconfig-dev
  zlib1g-dev libdeflate-dev libpng-dev libjpeg-dev libtiff-dev libwebp-dev
  debhelper)
# Programs the running program starts: the print command, converters, the
# file optimisers, the tracer, the desktop's opener for the manuals and web
# pages and a PDF viewer for it to open the manuals in.
run=(cups-bsd ghostscript imagemagick potrace unzip mscompress optipng jpegoptim xdg-utils mupdf)
# The tests, fuzzing and benchmarks: their libraries, the virtual screen and
# its fonts, the reference programs their results are compared with, and
# the checkers of the installed tree and the packages.
test=(ccache clang llvm
  googletest libgtest-dev libgmock-dev libbenchmark-dev libgif-dev
  libopencv-imgproc-dev libpixman-1-dev libmagickcore-6.q16-dev libimagequant-dev
  xvfb libxtst-dev libxdamage-dev
  fonts-dejavu-core fonts-urw-base35 fonts-lato fonts-droid-fallback fonts-noto-mono
  mtpaint libmagickcore-6.q16-6-extra librsvg2-bin inkscape libvips-tools pngquant stress
  python3 poppler-utils desktop-file-utils appstream shared-mime-info lintian)

packages=("${build[@]}" "${run[@]}")
case "${1:-}" in
  "") ;;
  --test) packages+=("${test[@]}") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

# One query for all: it runs before every start of the program.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' "${packages[@]}" 2>/dev/null |
  sed -n 's/^ii *//p' | tr '\n' ' ' || true) "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "installing ${#missing[@]} packages: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
