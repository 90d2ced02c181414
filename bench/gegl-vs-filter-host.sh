#!/usr/bin/env bash
# The GEGL operation through the gegl program against filter-host and
# against GEGL's own gegl:newsprint with its line pattern, end to end (read
# the PNG, tone it, write the result) on the same page, in one run: best
# wall time and its peak memory of RUNS runs, and each one's ratios to
# filter-host's. `gegl copy` (load and save only) shows what GEGL's file
# handling costs. The result is written twice over: as an 8-bit PNG at zlib
# level 1, and uncompressed (binary PPM from gegl, uncompressed TIFF from
# filter-host), where the writing costs the same whatever the pixels (a
# black and white result compresses faster). Each runs on every core
# (GEGL's and the renderer's default) and on one thread (GEGL_THREADS=1,
# QZ_RENDER_THREADS=1). Not a test: timings depend on the machine and its
# load.
#
# usage: bench/gegl-vs-filter-host.sh [NATIVE_BUILD_DIR] [SIDE]
#   default build/native, a 4000 x 4000 RGB page
# Needs the gegl program, ImageMagick's `convert` to make the page and GNU
# time (/usr/bin/time). Environment: RUNS=N (default 3).
set -euo pipefail
build=$(cd "${1:-build/native}" && pwd)
side=${2:-4000}
runs=${RUNS:-3}
for tool in gegl convert /usr/bin/time pkg-config; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
host="$build/bin/filter-host"
plugin="$build/bin/qzlinesPR.so"
[ -f "$build/gegl-0.4/plug-ins/qzlines-line-tone.so" ] ||
  { echo "no GEGL operation in $build (is libgegl-dev installed?)" >&2; exit 1; }
GEGL_PATH="$build/gegl-0.4/plug-ins:$(pkg-config --variable=pluginsdir gegl-0.4)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# GEGL's and babl's caches of this run alone: babl's cache of conversions
# (shared by every GEGL program of the user) changes how much memory a run
# takes, by 200 MiB here.
export GEGL_PATH GEGL_SWAP=RAM XDG_CACHE_HOME="$scratch/cache"

# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

# The tone: 50 lines per inch at 300 pixels per inch (a period of 6
# pixels), 20 per cent, 45 degrees; newsprint's line pattern of the same
# period and angle, in black ink.
page="$scratch/page.png"
plasma_page "$side" "$page" -type TrueColor -define png:exclude-chunks=gAMA,cHRM,bKGD,pHYs,date,tIME
tone=(qzlines:line-tone lpi=50 rate=20 angle=45 dpi=300)
newsprint=(gegl:newsprint color-model=black-on-white pattern=line period=6 angle=45)
load=(gegl -- gegl:load "path=$page")
save() { # NAME: the gegl sink of the output kind in $output
  if [ "$output" = png ]; then
    echo gegl:png-save "path=$scratch/$1.png" bitdepth=8 compression=1
  else
    echo gegl:ppm-save "path=$scratch/$1.ppm" bitdepth=8 rawformat=true
  fi
}

printf '%-34s %8s %7s %9s %7s\n' "$side x $side RGB" seconds ratio MiB ratio
row() { # LABEL SECONDS KIB HOST_SECONDS HOST_KIB
  printf '%-34s %8.2f %7.2f %9.0f %7.2f\n' "$1" "$2" "$(awk "BEGIN{print $2 / $4}")" \
    "$(awk "BEGIN{print $3 / 1024}")" "$(awk "BEGIN{print $3 / $5}")"
}
for output in png raw; do
  for threads in all 1; do
    if [ "$threads" = 1 ]; then
      export GEGL_THREADS=1 QZ_RENDER_THREADS=1
    else
      unset GEGL_THREADS QZ_RENDER_THREADS
    fi
    if [ "$output" = png ]; then
      written=("$scratch/host.png" --compression 1)
    else
      written=("$scratch/host.tif" --tiff-compression none)
    fi
    read -r ht hm < <(measure "$host" run "$plugin" "$page" "${written[@]}" \
      --lpi 50 --rate 20 --angle 45 --dpi 300)
    # shellcheck disable=SC2046 # save's words are split on purpose
    read -r tt tm < <(measure "${load[@]}" "${tone[@]}" $(save tone))
    # shellcheck disable=SC2046
    read -r nt nm < <(measure "${load[@]}" "${newsprint[@]}" $(save newsprint))
    # shellcheck disable=SC2046
    read -r ct cm < <(measure "${load[@]}" $(save copy))
    row "filter-host ($output, $threads threads)" "$ht" "$hm" "$ht" "$hm"
    row "gegl qzlines:line-tone" "$tt" "$tm" "$ht" "$hm"
    row "gegl gegl:newsprint line" "$nt" "$nm" "$ht" "$hm"
    row "gegl copy" "$ct" "$cm" "$ht" "$hm"
  done
done
