#!/usr/bin/env bash
# Regenerates docs/dialog.png and docs/dialog-144dpi.png: the settings dialog
# of the 32-bit DLL as the test host shows it under Wine, in a private Xvfb,
# cropped to the dialog, on a screen of 96 and of 144 pixels per inch (a copy
# of the build's test prefix with LogPixels 144).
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
dense="$work/prefix-144"
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  WINEPREFIX="$PWD/$build/wineprefix" wineserver -k 2>/dev/null || true
  [ -d "$dense" ] && WINEPREFIX="$dense" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((150 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
export DISPLAY=$display WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# shoot PREFIX OUTPUT: shows the dialog in PREFIX and writes its picture.
shoot() {
  local prefix=$1 output=$2
  rm -f "$work/done" "$work/out.txt"
  WINEPREFIX="$prefix" LANG=ja_JP.UTF-8 timeout 60 \
    wine "$build/tests/dialog_wine/show_setting_form.exe" "$work/done" \
    >"$work/out.txt" 2>"$work/err.txt" &
  local shower=$!
  local rect=""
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
  local left top right bottom
  read -r _ left top right bottom <<<"$rect"
  import -display "$display" -window root "$work/screen.png"
  touch "$work/done"
  wait "$shower" || true
  convert "$work/screen.png" -crop "$((right - left))x$((bottom - top))+${left}+${top}" +repage \
    "$output"
  echo "$output: $((right - left)) x $((bottom - top))"
}

shoot "$PWD/$build/wineprefix" docs/dialog.png

cp -a --reflink=auto "$PWD/$build/wineprefix" "$dense"
rm -f "$dense/session-x"
cat >"$work/dpi.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:00000090

[HKEY_CURRENT_USER\Software\Fonts]
"LogPixels"=dword:00000090

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts]
"LogPixels"=dword:00000090
REG
WINEPREFIX="$dense" wine regedit /S "$work/dpi.reg" >/dev/null 2>&1
WINEPREFIX="$dense" wineserver -k 2>/dev/null || true
WINEPREFIX="$dense" wineserver -w
shoot "$dense" docs/dialog-144dpi.png
