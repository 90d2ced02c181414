#!/usr/bin/env bash
# Peak memory of filter-host on the hostile files of the tests' table
# (tests/filter_host/crafted_files.h: files of at most 1 KB that declare
# images of up to 3.6 GB, damaged layouts, metadata the formats do not
# allow), and on 5 GB of zeros on standard input, beside the same program
# on a valid 8 x 2 PNG (the reference: the process's own size). Each row:
# exit code, wall time, peak resident memory and its ratio to the
# reference's. The goal: every file of at most 1 KB refused or processed
# within 64 MiB. Not a test: times depend on the machine and its load.
#
# usage: bench/filter-host-bombs.sh [NATIVE_BUILD_DIR] [WINDOWS_BUILD_DIR]
#   default build/native; with a Windows build folder (win32 for the
#   32-bit program) its filter-host.exe is measured too, under Wine (the
#   folder's wineprefix; a DISPLAY, or xvfb-run). Wine's own memory is in
#   the reference row.
# Needs GNU time (/usr/bin/time). Environment: STDIN_BYTES=N bytes of zeros
# for the standard-input row (default 5000000000).
set -euo pipefail
native=$(cd "${1:-build/native}" && pwd)
windows=${2:-}
[ -n "$windows" ] && windows=$(cd "$windows" && pwd)
stdin_bytes=${STDIN_BYTES:-5000000000}
command -v /usr/bin/time >/dev/null || { echo "missing /usr/bin/time" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/files"
"$native/bin/make_crafted_files" "$scratch/files" "$scratch/valid.png"

# row LABEL COMMAND...: exit code, seconds, peak KiB.
row() {
  local label=$1
  shift
  local code=0
  /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" || code=$?
  # (GNU time puts a line about a failing exit before its figures)
  read -r t m < <(tail -n 1 "$scratch/time")
  echo "$label $code $t $m"
}

# measure NAME PROGRAM PLUGIN [RUNNER...]: every file, then standard input.
measure() {
  local name=$1 program=$2 plugin=$3
  shift 3
  local out="$scratch/out.png"
  echo "== $name"
  printf '%-36s %11s %5s %8s %8s %6s\n' file bytes exit seconds peak-MiB ratio
  read -r _ _ _ ref < <(row ref "$@" "$program" run "$plugin" "$scratch/valid.png" "$out")
  local over=0
  for f in "$scratch/valid.png" "$scratch"/files/*; do
    read -r _ code t m < <(row x "$@" "$program" run "$plugin" "$f" "$out")
    rm -f "$out"
    printf '%-36s %11d %5d %8.2f %8.1f %6.2f\n' "$(basename "$f")" "$(stat -c %s "$f")" "$code" \
      "$t" "$(awk "BEGIN{print $m / 1024}")" "$(awk "BEGIN{print $m / $ref}")"
    [ "$m" -le 65536 ] || over=$((over + 1))
  done
  # The bombs as the mask of the valid image.
  for f in "$scratch"/files/*bomb*; do
    read -r _ code t m < <(row x "$@" "$program" run "$plugin" "$scratch/valid.png" "$out" \
      --mask "$f")
    rm -f "$out"
    printf '%-36s %11d %5d %8.2f %8.1f %6.2f\n' "mask $(basename "$f")" "$(stat -c %s "$f")" \
      "$code" "$t" "$(awk "BEGIN{print $m / 1024}")" "$(awk "BEGIN{print $m / $ref}")"
    [ "$m" -le 65536 ] || over=$((over + 1))
  done
  read -r _ code t m < <(head -c "$stdin_bytes" /dev/zero |
    row x "$@" "$program" run "$plugin" - "$out")
  printf '%-36s %11s %5d %8.2f %8.1f %6.2f\n' "zeros on standard input" "$stdin_bytes" "$code" \
    "$t" "$(awk "BEGIN{print $m / 1024}")" "$(awk "BEGIN{print $m / $ref}")"
  echo "runs above 64 MiB: $over"
}

measure native "$native/bin/filter-host" "$native/bin/qzlinesPR.so"
if [ -n "$windows" ]; then
  plugin=$(ls "$windows"/bin/*.8bf)
  measure "$(basename "$windows") under Wine" "$windows/bin/filter-host.exe" "$plugin" \
    sh "$(dirname "$0")/../cmake/wine-run.sh" "$windows/wineprefix"
fi
