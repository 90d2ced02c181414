#!/usr/bin/env bash
# Builds the 32-bit and 64-bit Windows plug-ins (Release) and writes the two
# release archives:
#   dist/qzlinesPR-win32.zip   $qzlinesPR.8bf for 32-bit editors, README.txt
#   dist/qzlinesPR-win64.zip   $qzlinesPR.8bf for 64-bit editors, README.txt
# Both DLLs have the same name, so each archive holds one of them.
# Before packing, the build's own filter-host.exe reads each packed DLL under
# Wine and must find the entry-point property of its machine.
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
trap 'rm -rf dist/.stage-win32 dist/.stage-win64' EXIT

readme() {  # readme BITS OTHER_BITS, written with Windows line ends
  local bits=$1 other=$2
  printf '%s\r\n' \
    "Lines[PR] - line screentone filter plug-in, ${bits}-bit Windows" \
    "" \
    "\$qzlinesPR.8bf in this archive is for ${bits}-bit image editors that load filter" \
    "plug-ins through the Photoshop filter plug-in interface. A ${other}-bit editor needs" \
    "the file from qzlinesPR-win${other}.zip instead: both files have the same name," \
    "and an editor does not list a plug-in built for the other kind of Windows program." \
    "" \
    "Installing: close the editor, copy \$qzlinesPR.8bf into the editor's plug-ins" \
    "folder (often a folder named Plug-ins beside the program, or a Filters folder" \
    "inside it), and start the editor again. The filter is Filter > Kemaro > Lines[PR]," \
    "for grey-scale, RGB, CMYK, HSL and HSB documents."
}

pack() {  # pack PRESET BITS OTHER_BITS CODE_KEY
  local preset=$1 bits=$2 other=$3 key=$4
  local build=$build_prefix$preset
  echo "=== $preset: configure and build (Release) in $build"
  cmake --preset "$preset" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$jobs" --target qzlines_plugin filter-host wineprefix

  local stage=dist/.stage-$preset
  rm -rf "$stage"
  mkdir -p "$stage"
  # The debug sections of the static runtime are of no use to users. strip
  # would stamp the DLL's header with the current time; it keeps the link
  # time instead (read from the PE header), so the archive's bytes depend on
  # the build only.
  local dll=$build/bin/\$qzlinesPR.8bf strip pe linked
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
  pe=$(od -An -tu4 -j60 -N4 "$dll" | tr -d ' ')
  linked=$(od -An -tu4 -j$((pe + 8)) -N4 "$dll" | tr -d ' ')
  SOURCE_DATE_EPOCH=$linked "$strip" --strip-debug -o "$stage/\$qzlinesPR.8bf" "$dll"
  readme "$bits" "$other" >"$stage/README.txt"

  cp "$build/bin/filter-host.exe" "$stage/"
  local info
  info=$(cd "$stage" && QZ_WINE_TIMEOUT=120 "$root/cmake/wine-run.sh" "$root/$build/wineprefix" \
    ./filter-host.exe info '$qzlinesPR.8bf' 2>/dev/null)
  rm "$stage/filter-host.exe"
  if ! grep -q "entry point: *PluginMain ($key," <<<"$info"; then
    echo "the packed $preset DLL does not declare its entry point under '$key':" >&2
    echo "$info" >&2
    exit 1
  fi

  local zip=qzlinesPR-$preset.zip
  rm -f "dist/$zip"
  # Written by Python's zipfile rather than a tar tool: entries without
  # access and change times, so the same build packs to the same bytes.
  python3 - "$stage" "dist/$zip" "$stamp" <<'PY'
import os, sys, zipfile
stage, out, stamp = sys.argv[1], sys.argv[2], sys.argv[3]
when = tuple(int(v) for v in stamp.replace("-", " ").replace(":", " ").split()[:6])
with zipfile.ZipFile(out, "w") as z:
    for name in ("$qzlinesPR.8bf", "README.txt"):
        info = zipfile.ZipInfo(name, when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(info, f.read())
PY
  rm -rf "$stage"
  echo "wrote dist/$zip"
}

pack win32 32 64 wx86
pack win64 64 32 8664
