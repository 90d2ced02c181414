#!/usr/bin/env bash
# filter-host end to end (read the PNG, run the filter, write the PNG)
# against `vips copy` of the same file (read and write only) at the same
# zlib level, side by side: wall time, peak memory and output size, and
# their ratios. Each page twice: both programs on the threads they choose
# themselves, then both on one thread (QZ_PNG_THREADS=1 QZ_RENDER_THREADS=1,
# VIPS_CONCURRENCY=1; the rows marked "1t"). Not a test: timings depend on
# the machine and its load.
#
# usage: bench/filter-host-vs-vips.sh [NATIVE_BUILD_DIR] [SIZE...]
#   default build/native, sizes 4000 8000 (square pages, RGB and RGBA)
# Needs `vips` (Debian's libvips-tools, not installed by install-deps.sh:
# apt-get install libvips-tools), ImageMagick's `convert` to make the pages,
# and GNU time (/usr/bin/time). Environment: COMPRESSION=N, the zlib level
# of both (default 1, filter-host's own); RUNS=N repeats each measurement
# (the best run counts, default 3).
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
level=${COMPRESSION:-1}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

printf '%-14s %9s %9s %7s %9s %9s %7s %10s %10s\n' page vips-s host-s ratio \
  vips-MiB host-MiB ratio vips-bytes host-bytes
for side in "${sizes[@]}"; do
  for layout in rgb rgba; do
    page="$scratch/$layout-$side.png"
    # For RGBA, with structure in its alpha too.
    if [ "$layout" = rgb ]; then
      plasma_page "$side" "$page" -type TrueColor
    else
      plasma_page "$side" "$page" \( -size "${side}x${side}" gradient: \) -alpha off \
        -compose CopyOpacity -composite -type TrueColorAlpha
    fi
    vips_run=(vips copy "$page" "$scratch/vips.png[compression=$level]")
    host_run=("$host" run "$plugin" "$page" "$scratch/host.png" --compression "$level")
    read -r vt vm < <(measure "${vips_run[@]}")
    read -r ht hm < <(measure "${host_run[@]}")
    report 14 "$layout $side" "$vt" "$ht" "$vm" "$hm" "$scratch/vips.png" "$scratch/host.png"
    read -r vt vm < <(measure env VIPS_CONCURRENCY=1 "${vips_run[@]}")
    read -r ht hm < <(measure env QZ_PNG_THREADS=1 QZ_RENDER_THREADS=1 "${host_run[@]}")
    report 14 "$layout $side 1t" "$vt" "$ht" "$vm" "$hm" "$scratch/vips.png" "$scratch/host.png"
  done
done
