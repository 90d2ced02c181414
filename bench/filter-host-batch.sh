#!/usr/bin/env bash
# A folder of pages: the shell loop of one filter-host run per page against
# one batch run (--out-dir) with one page at a time and with the default
# (as many pages at once as the cores and memory allow): wall time, peak
# memory and their ratios to the loop. Every way writes the same bytes
# (checked). Not a test: timings depend on the machine and its load.
#
# usage: bench/filter-host-batch.sh [NATIVE_BUILD_DIR] [PAGES]
#   default build/native, 100 pages: RGB PNG, A4 at 300 dpi (2480 x 3508)
# Needs ImageMagick's `convert` to make the page and GNU time
# (/usr/bin/time). RUNS=N repeats each measurement (the best run counts,
# default 1).
set -euo pipefail
build=$(cd "${1:-build/native}" && pwd)
pages=${2:-100}
runs=${RUNS:-1}
for tool in convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
host="$build/bin/filter-host"
plugin="$build/bin/qzlinesPR.so"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

mkdir -p "$scratch/in" "$scratch/loop" "$scratch/j1" "$scratch/all"
convert -seed 1 -size 1000x1000 plasma:fractal -resize '2480x3508!' -depth 8 \
  -units PixelsPerInch -density 300 "$scratch/page.png"
for i in $(seq -w "$pages"); do cp "$scratch/page.png" "$scratch/in/p$i.png"; done

# The loop of today: one process, and one plug-in load, per page.
cat >"$scratch/loop.sh" <<LOOP
for page in "$scratch"/in/*.png; do
  "$host" run "$plugin" "\$page" "$scratch/loop/\$(basename "\$page")" || exit 1
done
LOOP
# The folder emptied before every run, so that every run writes every page.
fresh() { rm -f "$1"/*.png; }
fresh "$scratch/loop"
read -r loop_s loop_kib < <(measure bash "$scratch/loop.sh")
fresh "$scratch/j1"
read -r j1_s j1_kib < <(measure "$host" run "$plugin" "$scratch"/in/*.png --out-dir "$scratch/j1" \
  --jobs 1 --overwrite)
fresh "$scratch/all"
read -r all_s all_kib < <(measure "$host" run "$plugin" "$scratch"/in/*.png --out-dir "$scratch/all" \
  --overwrite)
jobs=$(grep -o '[0-9]* pages at once' "$scratch/err" | cut -d' ' -f1)
for d in j1 all; do
  diff -rq "$scratch/loop" "$scratch/$d" >/dev/null || { echo "$d: outputs differ" >&2; exit 1; }
done

printf '%s pages of %s, %s cores\n' "$pages" "$(identify -format '%wx%h' "$scratch/page.png")" \
  "$(nproc)"
printf '%-24s %9s %9s %9s %9s\n' way seconds speed-up peak-MiB memory
row() {
  printf '%-24s %9.2f %9.2f %9.0f %9.2f\n' "$1" "$2" "$(awk "BEGIN{print $loop_s / $2}")" \
    "$(awk "BEGIN{print $3 / 1024}")" "$(awk "BEGIN{print $3 / $loop_kib}")"
}
row "shell loop" "$loop_s" "$loop_kib"
row "batch, --jobs 1" "$j1_s" "$j1_kib"
row "batch, $jobs at once" "$all_s" "$all_kib"
