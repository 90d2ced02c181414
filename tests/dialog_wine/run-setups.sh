#!/bin/sh
# Runs the dialog set-up test in the display set-ups a user may have: pixel
# densities of 96, 120, 144 and 192 per inch, and "MS UI Gothic" mapped to
# an installed Japanese face, not mapped, or no Japanese face at all.
# usage: run-setups.sh WINE_RUN BASE_PREFIX SETUP_PREFIX TEST_EXE
#
# The set-ups share one prefix of their own, a copy of the build's test
# prefix (much cheaper than a new one), changed between the runs.
set -eu
wine_run=$1
base=$2
prefix=$3
test_exe=$4

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  i=0
  while [ ! -s "$number" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  export DISPLAY=":$(cat "$number")"
  rm -f "$number"
fi

rm -rf "$prefix"
cp -a --reflink=auto "$base" "$prefix"
rm -f "$prefix/session-x"

# A fontconfig set-up that shows Wine no Japanese face: only DejaVu, and
# Wine's own fonts, which it always sees.
fonts_conf="$prefix/western-fonts.conf"
cat >"$fonts_conf" <<'XML'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>WESTERN_CACHE</cachedir>
</fontconfig>
XML
sed -i "s|WESTERN_CACHE|$prefix/fontconfig-cache|" "$fonts_conf"

# set_up DPI MAPPED: the prefix's LogPixels and its "MS UI Gothic" mapping.
set_up() {
  dpi_hex=$(printf '%08x' "$1")
  reg="$prefix/setup.reg"
  {
    echo 'REGEDIT4'
    echo
    echo '[HKEY_CURRENT_USER\Control Panel\Desktop]'
    echo "\"LogPixels\"=dword:$dpi_hex"
    echo
    echo '[HKEY_CURRENT_USER\Software\Fonts]'
    echo "\"LogPixels\"=dword:$dpi_hex"
    echo
    echo '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts]'
    echo "\"LogPixels\"=dword:$dpi_hex"
    echo
    if [ "$2" = yes ]; then
      echo '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]'
      echo '"MS UI Gothic"="IPAGothic"'
    else
      echo '[-HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]'
    fi
  } >"$reg"
  wine regedit /S "$reg" >/dev/null 2>&1
  wineserver -k 2>/dev/null || true
  wineserver -w
}

status=0
# run "NAME=VALUE ..." [TEST ARGUMENTS...]
run() {
  vars=$1
  shift
  echo "=== $vars"
  # shellcheck disable=SC2086 # one word per assignment
  if ! env $vars "$wine_run" "$prefix" "$test_exe" --gtest_brief=1 "$@"; then status=1; fi
}

for dpi in 96 120 144 192; do
  set_up "$dpi" yes
  run "QZ_SETUP_DPI=$dpi QZ_SETUP_FONTS=mapped"
  if [ "$dpi" = 144 ]; then
    # Editors of each kind of DPI awareness.
    for awareness in unaware system permonitor; do
      run "QZ_SETUP_DPI=$dpi QZ_SETUP_FONTS=mapped QZ_SETUP_AWARENESS=$awareness" \
        --gtest_filter='DialogSetup.every_place*'
    done
  fi
done
set_up 96 no
run "QZ_SETUP_DPI=96 QZ_SETUP_FONTS=absent"

# Western: Wine keeps the fonts it once found through fontconfig in the
# registry and loads them from there; those go, and fontconfig shows only
# DejaVu.
reg="$prefix/western.reg"
{
  printf '%s\n\n' 'REGEDIT4' '[-HKEY_CURRENT_USER\Software\Wine\Fonts\External Fonts]'
  for key in 'Windows\CurrentVersion' 'Windows NT\CurrentVersion'; do
    printf '%s\n' "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\$key\\Fonts]"
    grep -o '^"[^"]*"="Z:\\\\usr\\\\share\\\\fonts[^"]*"' "$prefix/system.reg" |
      sed 's/"=.*/"=-/' | sort -u
    echo
  done
} >"$reg"
FONTCONFIG_FILE="$fonts_conf" wine regedit /S "$reg" >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w
run "QZ_SETUP_DPI=96 QZ_SETUP_FONTS=western FONTCONFIG_FILE=$fonts_conf" \
  --gtest_filter='*the_face_chosen*'
exit $status
