#!/usr/bin/env bash
# Builds the 32-bit and 64-bit Windows plug-ins (Release) and writes the two
# release archives, named by the project's version (CMakeLists.txt):
#   dist/qzlinesPR-<version>-win32.zip   for 32-bit editors
#   dist/qzlinesPR-<version>-win64.zip   for 64-bit editors
# Each holds one folder of the archive's name with $qzlinesPR.8bf,
# filter-host.exe and its user guide filter-host.txt (from
# packaging/filter-host-guide.txt; the developers' manual stays in docs/),
# README.txt (from packaging/README.txt.in), LICENSE.txt, THIRD-PARTY.txt
# (the notices of the libraries compiled into filter-host.exe: libspng,
# libtiff, zlib) and CHANGELOG.txt, with this version dated. All plain text
# with Windows line ends, for Notepad; README.txt and THIRD-PARTY.txt, which
# hold characters beyond ASCII, start with a byte-order mark. Both DLLs have
# the same name, so each archive holds one of them.
#
# The script checks its own result and fails without an archive when a check
# fails:
# - the build's own filter-host.exe reads the packed DLL under Wine and finds
#   the entry-point property of its machine and the build's version;
# - the version resource of the packed DLL and filter-host.exe, read from the
#   files by our own bounded reader (tests/resources/pe_image.cpp, built for
#   this machine), carries the build's version and the file's own name;
# - README.txt names the version, and no placeholder is left in it;
# - CHANGELOG.txt dates this version, THIRD-PARTY.txt keeps no Markdown;
# - the archive lists exactly the files above, under the one folder, each
#   with the staged bytes;
# - packing a second time gives the same bytes.
#
# The plug-in's file name holds a "$": single quotes keep it literal.
# shellcheck disable=SC2016
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

root=$PWD
jobs=$(nproc)
# The presets' own build folders (build/win32, build/win64) unless
# QZ_PACKAGE_BUILD_PREFIX names others (build/x- gives build/x-win32, ...).
build_prefix=${QZ_PACKAGE_BUILD_PREFIX:-build/}
mkdir -p dist
# The archives' entries carry the date of the commit they are built from, so
# the same build packs to the same bytes.
stamp=$(TZ=UTC0 git log -1 --date=format-local:'%Y-%m-%d %H:%M:%S' --format=%cd 2>/dev/null ||
  date -u '+%Y-%m-%d %H:%M:%S')
# The release's date in the changelog: that of the commit the version's tag
# (vMAJOR.MINOR.PATCH) names, else of the commit packed; never the day of
# packing, so that the bytes stay the same.
release_date() {
  local version=$1
  TZ=UTC0 git log -1 --date=format-local:'%Y-%m-%d' --format=%cd "v$version^{commit}" \
    2>/dev/null || echo "${stamp%% *}"
}
work=$(mktemp -d "$root/dist/.package-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files of an archive's folder, in the order they are packed.
files=('$qzlinesPR.8bf' filter-host.exe filter-host.txt README.txt LICENSE.txt THIRD-PARTY.txt
  CHANGELOG.txt)

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# The version resource reader, for the build machine.
"${CXX:-c++}" -std=c++20 -O1 -Wall -Wextra -Werror -I . -o "$work/pe-version" \
  tests/resources/pe_version_main.cpp tests/resources/pe_image.cpp

# Windows line ends for text files read in Notepad.
crlf() { sed 's/\r$//; s/$/\r/' "$1"; }

# changelog VERSION: CHANGELOG.md with the version's "Unreleased" heading
# dated.
changelog() {
  local version=$1 date
  date=$(release_date "$version")
  sed "s/^## \[$version\] - Unreleased\$/## [$version] - $date/" CHANGELOG.md
}

# Markdown as plain text: headings underlined, hard line breaks (a
# trailing backslash) and emphasis marks dropped.
plain() {
  awk '/^#+ / { sub(/^#+ /, ""); print; gsub(/./, "="); print; next }
       { sub(/\\$/, ""); gsub(/\*\*/, ""); print }'
}

# strip_pe BUILD SOURCE OUT: the file without the debug sections of the
# static runtime, which are of no use to users. strip would stamp the header
# with the current time; it keeps the link time instead (read from the PE
# header), so the archive's bytes depend on the build only.
strip_pe() {
  local build=$1 source=$2 out=$3 strip pe linked
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
  pe=$(od -An -tu4 -j60 -N4 "$source" | tr -d ' ')
  linked=$(od -An -tu4 -j$((pe + 8)) -N4 "$source" | tr -d ' ')
  SOURCE_DATE_EPOCH=$linked "$strip" --strip-debug -o "$out" "$source"
}

# readme BITS OTHER_BITS OTHER_ARCH VERSION BANNER_URL: README.txt, UTF-8
# with a byte-order mark (so that every Notepad reads its Japanese labels)
# and Windows line ends.
readme() {
  local bits=$1 other=$2 other_arch=$3 version=$4 banner=$5 note
  if [ -z "$banner" ]; then
    note="This build has no banner address: its dialog shows no banner."
  else
    note="This build loads the banner from $banner/shohin/ad_soft.php."
  fi
  printf '\xEF\xBB\xBF'
  sed -e "s|@VERSION@|$version|g" -e "s|@BITS@|$bits|g" -e "s|@OTHER_BITS@|$other|g" \
    -e "s|@OTHER_ARCH@|$other_arch|g" -e "s|@BANNER_NOTE@|$note|g" \
    packaging/README.txt.in | sed 's/$/\r/'
}

# The licences of the libraries filter-host.exe contains, from the sources
# it was built from (third_party/) and Debian's copyright file of the mingw
# zlib it links statically.
third_party_notices() {
  echo "filter-host.exe contains the following libraries, each under its own licence."
  echo
  echo "== libspng (PNG), from Debian's libspng source package =="
  echo
  cat third_party/libspng/LICENSE
  echo
  echo "== libtiff (TIFF), from Debian's tiff source package =="
  echo
  plain <third_party/tiff/LICENSE.md
  echo
  echo "== zlib, Debian's libz-mingw-w64-dev =="
  echo
  # The first copyright line, and the licence's own paragraph: the one
  # "License: Zlib" that follows a blank line, with its text.
  awk '/^Copyright:/ && !seen {seen = 1; print}
       prev == "" && /^License: Zlib$/ {on = 1}
       on && /^$/ {exit}
       on {sub(/^ \.$/, ""); sub(/^ /, ""); print}
       {prev = $0}' /usr/share/doc/libz-mingw-w64-dev/copyright
}

# stage BUILD DIR BITS OTHER_BITS OTHER_ARCH VERSION BANNER_URL: the
# archive's folder.
stage() {
  local build=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  strip_pe "$build" "$build/bin/\$qzlinesPR.8bf" "$dir/\$qzlinesPR.8bf"
  strip_pe "$build" "$build/bin/filter-host.exe" "$dir/filter-host.exe"
  crlf packaging/filter-host-guide.txt >"$dir/filter-host.txt"
  readme "$3" "$4" "$5" "$6" "$7" >"$dir/README.txt"
  crlf LICENSE >"$dir/LICENSE.txt"
  { printf '\xEF\xBB\xBF'; third_party_notices | sed 's/$/\r/'; } >"$dir/THIRD-PARTY.txt"
  changelog "$6" | sed 's/$/\r/' >"$dir/CHANGELOG.txt"
}

# zip_folder DIR FOLDER OUT: the folder's files under FOLDER/ in the archive.
# Written by Python's zipfile rather than a zip tool: entries without access
# and change times, so the same files pack to the same bytes.
zip_folder() {
  python3 - "$1" "$2" "$3" "$stamp" "${files[@]}" <<'PY'
import os, sys, zipfile
src, folder, out, stamp, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
when = tuple(int(v) for v in stamp.replace("-", " ").replace(":", " ").split()[:6])
with zipfile.ZipFile(out, "w") as z:
    top = zipfile.ZipInfo(folder + "/", when)
    top.external_attr = (0o40755 << 16) | 0x10  # a folder, for Unix and Windows
    z.writestr(top, b"")
    for name in names:
        info = zipfile.ZipInfo(folder + "/" + name, when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o100644 << 16  # a regular file
        with open(os.path.join(src, name), "rb") as f:
            z.writestr(info, f.read())
PY
}

# check_zip ZIP DIR FOLDER: exactly the folder and its files, each entry
# intact and equal to the staged file.
check_zip() {
  python3 - "$1" "$2" "$3" "${files[@]}" <<'PY'
import os, sys, zipfile
zip_path, src, folder, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
with zipfile.ZipFile(zip_path) as z:
    listed = z.namelist()
    expected = [folder + "/"] + [folder + "/" + n for n in names]
    if listed != expected:
        sys.exit(f"{zip_path}: entries {listed}, expected {expected}")
    bad = z.testzip()
    if bad:
        sys.exit(f"{zip_path}: damaged entry {bad}")
    for n in names:
        with open(os.path.join(src, n), "rb") as f:
            if z.read(folder + "/" + n) != f.read():
                sys.exit(f"{zip_path}: {n} differs from the staged file")
PY
}

# check_version FILE NAME VERSION: the file's version resource.
check_version() {
  local file=$1 name=$2 version=$3 out line
  out=$("$work/pe-version" "$file") || fail "$name: no readable version resource"
  for line in "FILEVERSION $version.0" "PRODUCTVERSION $version.0" "FileVersion=$version" \
    "ProductVersion=$version" "OriginalFilename=$name" "ProductName=Lines[PR]"; do
    grep -qxF "$line" <<<"$out" || fail "$name: the version resource lacks '$line':"$'\n'"$out"
  done
}

pack() {  # pack PRESET BITS OTHER_BITS CODE_KEY
  local preset=$1 bits=$2 other=$3 key=$4
  local build=$build_prefix$preset other_arch=win$other
  echo "=== $preset: configure and build (Release) in $build"
  cmake --preset "$preset" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$jobs" --target qzlines_plugin filter-host wineprefix

  local version banner
  version=$(cat "$build/qz-version.txt")
  [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$build: version '$version' is not MAJOR.MINOR.PATCH"
  banner=$(sed -n 's/^BANNER_BASE_URL:STRING=//p' "$build/CMakeCache.txt")
  local folder=qzlinesPR-$version-$preset
  local dir=$work/$preset/$folder
  stage "$build" "$dir" "$bits" "$other" "$other_arch" "$version" "$banner"

  local info
  info=$(cd "$dir" && QZ_WINE_TIMEOUT=120 "$root/cmake/wine-run.sh" "$root/$build/wineprefix" \
    ./filter-host.exe info '$qzlinesPR.8bf' 2>/dev/null) || true
  grep -q "entry point: *PluginMain ($key," <<<"$info" ||
    fail "the packed $preset DLL does not declare its entry point under '$key':"$'\n'"$info"
  grep -qxF "filter-host version: $version" <<<"${info//$'\r'/}" ||
    fail "the packed $preset filter-host.exe does not report version $version:"$'\n'"$info"

  check_version "$dir/\$qzlinesPR.8bf" '$qzlinesPR.8bf' "$version"
  check_version "$dir/filter-host.exe" filter-host.exe "$version"
  grep -qF "Lines[PR] $version " "$dir/README.txt" || fail "README.txt does not name version $version"
  if grep -n '@[A-Z_]*@' "$dir/README.txt"; then fail "README.txt keeps a placeholder"; fi
  grep -q "^## \[$version\] - [0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}"$'\r'"\$" "$dir/CHANGELOG.txt" ||
    fail "CHANGELOG.txt does not date version $version"
  [ "$(head -c 3 "$dir/THIRD-PARTY.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    fail "THIRD-PARTY.txt has no byte-order mark"
  if grep -nE '^#|\\'$'\r''$|\*\*' "$dir/THIRD-PARTY.txt"; then fail "THIRD-PARTY.txt keeps Markdown"; fi

  local zip=dist/$folder.zip
  rm -f "$zip"
  zip_folder "$dir" "$folder" "$zip"
  check_zip "$zip" "$dir" "$folder" || {
    rm -f "$zip"
    fail "$zip is not what was staged"
  }

  # The same build packs to the same bytes: stage and pack once more.
  local again=$work/$preset-again/$folder
  stage "$build" "$again" "$bits" "$other" "$other_arch" "$version" "$banner"
  zip_folder "$again" "$folder" "$work/again.zip"
  cmp -s "$zip" "$work/again.zip" || {
    rm -f "$zip"
    fail "packing $preset twice gave different bytes"
  }
  echo "wrote $zip"
}

pack win32 32 64 wx86
pack win64 64 32 8664
