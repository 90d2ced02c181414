#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests need.
# Safe to run again: it does nothing when every package is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format
  googletest libgtest-dev libbenchmark-dev
  zlib1g-dev libz-mingw-w64-dev dpkg-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  mingw-w64-tools
  wine wine32:i386 wine64
  xvfb xauth x11-apps imagemagick fonts-ipafont-gothic fonts-wine
  python3
)

# The PNG codec, libspng, is compiled from Debian's source package by the
# project's own build (natively and for mingw alike, so that every build reads
# and writes PNG files the same way). Its source goes to third_party/ (not
# committed), where CMake finds it.
spng_source=libspng
spng_dir="$(cd "$(dirname "$0")/.." && pwd)/third_party/libspng"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ -f "$spng_dir/spng/spng.c" ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$spng_dir/spng/spng.c" ]; then
  # apt-get source needs the source indexes: add "deb-src" to the types of
  # the Debian sources (deb822 format), once.
  sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ] && ! grep -q '^Types:.*deb-src' "$sources"; then
    $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
    $sudo apt-get update -q
  elif ! apt-cache showsrc "$spng_source" 2>/dev/null | grep -q '^Package:'; then
    $sudo apt-get update -q
  fi
  scratch=$(mktemp -d)
  (cd "$scratch" && apt-get source -q "$spng_source" >/dev/null)
  rm -rf "$spng_dir"
  mkdir -p "$(dirname "$spng_dir")"
  mv "$scratch"/libspng-*/ "$spng_dir"
  rm -rf "$scratch"
fi
