#!/usr/bin/env bash
# Regenerates docs/dialog.png: the settings dialog of the 32-bit DLL as the
# test host shows it under Wine, in a private Xvfb, cropped to the dialog.
# usage: scripts/screenshot-dialog.sh [BUILD_DIR]   (default build/win32)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win32}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset win32 -B "$build" >/dev/null
fi
log=$(mktemp)
if ! cmake --build "$build" --target show_setting_form wineprefix >"$log" 2>&1; then
  tail -30 "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  WINEPREFIX="$PWD/$build/wineprefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((150 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
export DISPLAY=$display

WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  LANG=ja_JP.UTF-8 timeout 60 wine "$build/tests/dialog_wine/show_setting_form.exe" "$work/done" \
  >"$work/out.txt" 2>"$work/err.txt" &
shower=$!

rect=""
for _ in $(seq 1 300); do
  rect=$(grep -a '^RECT' "$work/out.txt" | tr -d '\r' || true)
  [ -n "$rect" ] && break
  sleep 0.1
done
if [ -z "$rect" ]; then
  echo "the dialog did not appear" >&2
  cat "$work/err.txt" >&2
  exit 1
fi
read -r _ left top right bottom <<<"$rect"
import -display "$display" -window root "$work/screen.png"
touch "$work/done"
wait "$shower" || true
convert "$work/screen.png" -crop "$((right - left))x$((bottom - top))+${left}+${top}" +repage \
  docs/dialog.png
echo "docs/dialog.png: $((right - left)) x $((bottom - top))"
