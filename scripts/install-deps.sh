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
  libtiff-tools
  iwyu
  # The GEGL operation (native builds): GEGL's headers and library, and the
  # gegl program its tests and benchmark run it in.
  libgegl-dev gegl
  # the shells whose completions filter-host installs, for checking them
  zsh fish
)

# The image codecs, libspng (PNG) and libtiff (TIFF), are compiled from
# Debian's source packages by the project's own build (natively and for
# mingw alike, so that every build reads and writes image files the same
# way). Their sources go to third_party/ (not committed), where CMake finds
# them. Each entry: source package, folder under third_party/, a file that
# shows the folder is complete.
root="$(cd "$(dirname "$0")/.." && pwd)"
sources_wanted=(
  "libspng libspng spng/spng.c"
  "tiff tiff libtiff/tif_dirread.c"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
absent=()
for entry in "${sources_wanted[@]}"; do
  read -r package folder marker <<<"$entry"
  [ -f "$root/third_party/$folder/$marker" ] || absent+=("$entry")
done
[ ${#missing[@]} -eq 0 ] && [ ${#absent[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ${#absent[@]} -gt 0 ]; then
  # apt-get source needs the source indexes: add "deb-src" to the types of
  # the Debian sources (deb822 format), once.
  sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ] && ! grep -q '^Types:.*deb-src' "$sources"; then
    $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
    $sudo apt-get update -q
  else
    for entry in "${absent[@]}"; do
      read -r package folder marker <<<"$entry"
      if ! apt-cache showsrc "$package" 2>/dev/null | grep -q '^Package:'; then
        $sudo apt-get update -q
        break
      fi
    done
  fi
  for entry in "${absent[@]}"; do
    read -r package folder marker <<<"$entry"
    dir="$root/third_party/$folder"
    scratch=$(mktemp -d)
    # The newest version, else (a mirror may not hold the source of the
    # newest security update yet) the newest one that can be fetched. The
    # unpacked tree is the only folder apt-get source leaves there.
    if ! (cd "$scratch" && apt-get source -q "$package" >/dev/null 2>&1); then
      fetched=""
      for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
        rm -rf "${scratch:?}"/*
        if (cd "$scratch" && apt-get source -q "$package=$version" >/dev/null 2>&1); then
          fetched=$version
          break
        fi
      done
      [ -n "$fetched" ] || { echo "cannot fetch the source package $package" >&2; exit 1; }
    fi
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    mv "$scratch"/"$package"-*/ "$dir"
    rm -rf "$scratch"
  done
fi
