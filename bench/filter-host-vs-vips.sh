#!/usr/bin/env bash
# filter-host end to end (read the PNG, run the filter, write the PNG)
# against `vips copy` of the same file (read and write only), side by side,
# on one thread: wall time, peak memory and output size, and their ratios.
# Not a test: timings depend on the machine and its load.
#
# usage: bench/filter-host-vs-vips.sh [NATIVE_BUILD_DIR] [SIZE...]
#   default build/native, sizes 4000 8000 (square pages, RGB and RGBA)
# Needs `vips` (Debian's libvips-tools, not installed by install-deps.sh:
# apt-get install libvips-tools), ImageMagick's `convert` to make the pages,
# and GNU time (/usr/bin/time). Environment: COMPRESSION=N passes
# --compression N to filter-host; RUNS=N repeats each measurement (the best
# run counts, default 3).
set -euo pipefail
build=$(cd "${1:-build/native}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(4000 8000)
runs=${RUNS:-3}
for tool in vips convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
host="$build/bin/filter-host"
plugin="$build/bin/qzlinesPR.so"
options=()
[ -n "${COMPRESSION:-}" ] && options=(--compression "$COMPRESSION")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export VIPS_CONCURRENCY=1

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

printf '%-14s %9s %9s %7s %9s %9s %7s %10s %10s\n' page vips-s host-s ratio \
  vips-MiB host-MiB ratio vips-bytes host-bytes
for side in "${sizes[@]}"; do
  for layout in rgb rgba; do
    page="$scratch/$layout-$side.png"
    # A page with structure in every channel (and, for RGBA, in its alpha):
    # a plasma, made small and scaled up (a large plasma takes minutes).
    if [ "$layout" = rgb ]; then
      convert -seed 1 -size 1000x1000 plasma:fractal -resize "${side}x${side}!" -depth 8 \
        -type TrueColor "$page"
    else
      convert -seed 1 -size 1000x1000 plasma:fractal -resize "${side}x${side}!" -depth 8 \
        \( -size "${side}x${side}" gradient: \) -alpha off -compose CopyOpacity -composite \
        -type TrueColorAlpha "$page"
    fi
    read -r vt vm < <(measure vips copy "$page" "$scratch/vips.png")
    read -r ht hm < <(measure "$host" run "$plugin" "$page" "$scratch/host.png" "${options[@]}")
    printf '%-14s %9.2f %9.2f %7.2f %9.0f %9.0f %7.2f %10d %10d\n' "$layout $side" "$vt" "$ht" \
      "$(awk "BEGIN{print $ht / $vt}")" "$(awk "BEGIN{print $vm / 1024}")" \
      "$(awk "BEGIN{print $hm / 1024}")" "$(awk "BEGIN{print $hm / $vm}")" \
      "$(stat -c %s "$scratch/vips.png")" "$(stat -c %s "$scratch/host.png")"
  done
done
