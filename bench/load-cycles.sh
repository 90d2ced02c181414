#!/usr/bin/env bash
# Memory left behind by loading, running and unloading the plug-in again and
# again in one process (as an editor that unloads filters between runs),
# for both Windows DLLs under Wine: the committed memory that `--cycles`
# load/run/unload cycles add, per cycle; the same cycles without running
# (what loading and unloading alone leave); and the same runs with the DLL
# loaded once (the reference, which should add nothing). Not a test: the
# figures depend on the Wine version and on the heap's growth steps.
#
# usage: bench/load-cycles.sh [WIN32_BUILD_DIR [WIN64_BUILD_DIR]]
#   default build/win32 and build/win64, each built with its preset
# Environment: CYCLES=N (default 300), SIZE=WIDTHxHEIGHT (default 64x64;
# large images render on several threads).
set -euo pipefail
cd "$(dirname "$0")/.."
cycles=${CYCLES:-300}
size=${SIZE:-64x64}
for build in "${1:-build/win32}" "${2:-build/win64}"; do
  build=$(cd "$build" && pwd)
  tool="$build/bin/load-cycles.exe"
  plugin="Z:$build/bin/\$qzlinesPR.8bf"
  [ -f "$tool" ] || { echo "missing $tool: build the preset first" >&2; exit 1; }
  for mode in "" --load-only --keep-loaded; do
    # shellcheck disable=SC2086
    cmake/wine-run.sh "$build/wineprefix" "$tool" "$plugin" --cycles "$cycles" --size "$size" $mode
  done
done
