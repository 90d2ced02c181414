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

# Best wall time (s) and its peak resident memory (KiB) of RUNS runs.
measure() {
  local best="" mem=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" ||
      { cat "$scratch/err" >&2; exit 1; }
    read -r t m <"$scratch/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; mem=$m; fi
  done
  echo "$best $mem"
}

printf '%-22s %9s %9s %7s %9s %9s %7s %10s %10s\n' page tiffcp-s host-s ratio \
  tiffcp-MiB host-MiB ratio tiffcp-bytes host-bytes
for side in "${sizes[@]}"; do
  for layout in rgb cmyk; do
    page="$scratch/$layout-$side.tif"
    # A page with structure in every channel: a plasma, made small and
    # scaled up (a large plasma takes minutes), stored uncompressed.
    convert -seed 1 -size 1000x1000 plasma:fractal -resize "${side}x${side}!" -depth 8 \
      $([ "$layout" = cmyk ] && echo -colorspace CMYK) -compress None "$page"
    for compression in lzw deflate; do
      # tiffcp's "zip" at level 1, as filter-host's default.
      scheme=$([ "$compression" = lzw ] && echo lzw || echo zip:p1)
      read -r ct cm < <(measure tiffcp -c "$scheme" "$page" "$scratch/tiffcp.tif")
      read -r ht hm < <(measure "$host" run "$plugin" "$page" "$scratch/host.tif" \
        --tiff-compression "$compression")
      printf '%-22s %9.2f %9.2f %7.2f %9.0f %9.0f %7.2f %10d %10d\n' \
        "$layout $side $compression" "$ct" "$ht" "$(awk "BEGIN{print $ht / $ct}")" \
        "$(awk "BEGIN{print $cm / 1024}")" "$(awk "BEGIN{print $hm / 1024}")" \
        "$(awk "BEGIN{print $hm / $cm}")" \
        "$(stat -c %s "$scratch/tiffcp.tif")" "$(stat -c %s "$scratch/host.tif")"
    done
  done
done
