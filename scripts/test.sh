#!/usr/bin/env bash
# Builds every configuration and runs all tests: native, native under
# AddressSanitizer and UndefinedBehaviorSanitizer, the 32-bit and 64-bit
# Windows builds under Wine (headless, in one Xvfb), and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

# Every tracked C++ file as clang-format (the repository's .clang-format)
# writes it.
echo "=== clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

for preset in native native-san win32 win64; do
  run_preset "$preset"
done
run_preset fuzz

# One X server for all Windows tests.
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for p in build/win32/wineprefix build/win64/wineprefix; do
    [ -d "$p" ] && WINEPREFIX="$PWD/$p" wineserver -k 2>/dev/null || true
  done
}
trap cleanup EXIT
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
sleep 1

status=0
for preset in native native-san win32 win64; do
  echo "=== $preset: tests"
  ctest --preset "$preset" || status=1
done
echo "=== fuzz: brief run"
bash fuzz/run-brief.sh build/fuzz || status=1
exit $status
