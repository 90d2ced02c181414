#!/usr/bin/env bash
# filter-host end to end on TIFF (read the TIFF, run the filter, write the
# TIFF) against `tiffcp` of the same file (libtiff's own copy: read and
# write only), side by side, for each output compression: wall time, peak
# memory and output size, and their ratios. Not a test: timings depend on
# the machine and its load.
#
# usage: bench/filter-host-tiff-vs-tiffcp.sh [NATIVE_BUILD_DIR] [SIZE...]
#   default build/native, sizes 4000 8000 (square pages, RGB and CMYK)
# Needs `tiffcp` (Debian's libtiff-tools, installed by install-deps.sh),
# ImageMagick's `convert` to make the pages, and GNU time (/usr/bin/time).
# Environment: RUNS=N repeats each measurement (the best run counts,
# default 3).
set -euo pipefail
build=$(cd "${1:-build/native}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(4000 8000)
runs=${RUNS:-3}
for tool in tiffcp convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
host="$build/bin/filter-host"
plugin="$build/bin/qzlinesPR.so"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

printf '%-22s %9s %9s %7s %9s %9s %7s %10s %10s\n' page tiffcp-s host-s ratio \
  tiffcp-MiB host-MiB ratio tiffcp-bytes host-bytes
for side in "${sizes[@]}"; do
  for layout in rgb cmyk; do
    page="$scratch/$layout-$side.tif"
    # Stored uncompressed.
    # shellcheck disable=SC2046
    plasma_page "$side" "$page" $([ "$layout" = cmyk ] && echo -colorspace CMYK) -compress None
    for compression in lzw deflate; do
      # tiffcp's "zip" at level 1, as filter-host's default.
      scheme=$([ "$compression" = lzw ] && echo lzw || echo zip:p1)
      read -r ct cm < <(measure tiffcp -c "$scheme" "$page" "$scratch/tiffcp.tif")
      read -r ht hm < <(measure "$host" run "$plugin" "$page" "$scratch/host.tif" \
        --tiff-compression "$compression")
      report 22 "$layout $side $compression" "$ct" "$ht" "$cm" "$hm" "$scratch/tiffcp.tif" \
        "$scratch/host.tif"
    done
  done
done
