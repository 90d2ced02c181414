#!/usr/bin/env bash
# The renderer's speed against memcpy in one run: tools/continue-timing (the
# plug-in's continue call inside a host process: the native module and each
# Windows DLL under Wine) and bench/render_bench (the pure renderer), over
# page sizes, layers and thread counts 1, 2, 4, 8 and the plug-in's own
# choice. Prints one row per case: the continue call as a share of a
# one-thread memcpy of the same bytes, and the whole run (prepare to finish,
# where a plug-in that makes its threads at the start pays for them). Not a test: timings depend on the
# machine and its load; compare ratios taken in the same run.
#
# usage: bench/render-sweep.sh [BUILD_DIR...]   (default build/native)
#   a Windows build (win32, win64) runs under Wine in its own prefix.
# Environment: SIZES (default "1000 1500 4000 10000"), LAYERS (default "rgb rgba
# transparent grey"), THREADS (default "1 2 4 8 chosen"), REPEATS (best of,
# default 5), BENCH=0 skips render_bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$@")
[ ${#builds[@]} -eq 0 ] && builds=(build/native)
read -r -a sizes <<<"${SIZES:-1000 1500 4000 10000}"
read -r -a layers <<<"${LAYERS:-rgb rgba transparent grey}"
read -r -a counts <<<"${THREADS:-1 2 4 8 chosen}"
repeats=${REPEATS:-5}

printf "%-8s %-12s %6s %7s %9s %9s %7s %9s\n" build layer side threads "pass ms" "copy ms" ratio "run ms"
for build in "${builds[@]}"; do
  dir=$(cd "$build" && pwd)
  if [ -f "$dir/bin/continue-timing.exe" ]; then
    run=("$root/cmake/wine-run.sh" "$dir/wineprefix" "$dir/bin/continue-timing.exe"
      "$dir/bin/\$qzlinesPR.8bf")
  else
    run=("$dir/bin/continue-timing" "$dir/bin/qzlinesPR.so")
  fi
  for side in "${sizes[@]}"; do
    for layer in "${layers[@]}"; do
      for t in "${counts[@]}"; do
        forced=$t
        [ "$t" = chosen ] && forced=""
        # A page too large for the process (a 32-bit one) is a row of its own.
        if ! line=$(QZ_RENDER_THREADS=$forced "${run[@]}" "$side" "$side" "$layer" "$repeats"); then
          printf "%-8s %-12s %6s %7s %s\n" "$(basename "$dir")" "$layer" "$side" "$t" "failed"
          continue
        fi
        pass=$(sed -E 's/.*continue ([0-9.]+) ms.*/\1/' <<<"$line")
        copy=$(sed -E 's/.*memcpy ([0-9.]+) ms.*/\1/' <<<"$line")
        ratio=$(sed -E 's/.*ratio ([0-9.]+) of.*/\1/' <<<"$line")
        whole=$(sed -E 's/.*run ([0-9.]+) ms.*/\1/' <<<"$line")
        printf "%-8s %-12s %6s %7s %9s %9s %7s %9s\n" "$(basename "$dir")" "$layer" "$side" "$t" \
          "$pass" "$copy" "$ratio" "$whole"
      done
    done
  done
done

if [ "${BENCH:-1}" != 0 ]; then
  for build in "${builds[@]}"; do
    bench=$(cd "$build" && pwd)/bench/render_bench
    [ -x "$bench" ] || continue
    sizeRe=$(tr ' ' '|' <<<"${sizes[*]}")
    "$bench" --benchmark_filter="^product/.*/($sizeRe)/" --benchmark_format=console 2>/dev/null |
      awk '/^product/ { n = split($0, f, " "); x = ""; xa = "";
             for (i = 1; i <= n; ++i) { if (f[i] ~ /^x_memcpy=/) x = f[i]; if (f[i] ~ /^x_memcpy_all=/) xa = f[i] }
             sub(/\/min_time:.*/, "", $1); print $1, x, xa }'
  done
fi
