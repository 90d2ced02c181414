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
    read -r vt vm < <(measure vips copy "$page" "$scratch/vips.png")
    read -r ht hm < <(measure "$host" run "$plugin" "$page" "$scratch/host.png" "${options[@]}")
    report 14 "$layout $side" "$vt" "$ht" "$vm" "$hm" "$scratch/vips.png" "$scratch/host.png"
  done
done
