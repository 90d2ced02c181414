#!/bin/sh
# The Windows user guide's examples, as written, under Wine's cmd.exe with a
# Windows build's filter-host.exe and DLL beside pages made here: the
# cmd.exe examples as they stand, then the PowerShell examples (Wine has no
# PowerShell) with PowerShell's own spelling turned into cmd.exe's
# (.\filter-host.exe, single quotes), after checking that they quote no $
# in double quotes. Every command must succeed and write what it says.
#
# usage: guide-examples.sh WINDOWS_BUILD WINE_RUN GUIDE SAMPLES SCRATCH
# Exits 77 (skipped) when there is no such build.
set -eu
windows=$1 wine_run=$2 guide=$3 samples=$4 scratch=$5

if [ ! -f "$windows/bin/filter-host.exe" ] || [ ! -f "$windows/bin/\$qzlinesPR.8bf" ] ||
  [ ! -f "$windows/wineprefix.stamp" ]; then
  echo "no Windows build with filter-host.exe in $windows: skipped"
  exit 77
fi

rm -rf "$scratch"
mkdir -p "$scratch"
# The commands after a prompt, one a line.
sed -n 's/^  C:\\pages> //p' "$guide" >"$scratch/cmd.txt"
sed -n 's/^  PS C:\\pages> //p' "$guide" >"$scratch/ps.txt"
[ -s "$scratch/cmd.txt" ] && [ -s "$scratch/ps.txt" ] || { echo "no examples found in $guide"; exit 1; }
if grep -n '"[^"]*\$[^"]*"' "$scratch/ps.txt"; then
  echo "a PowerShell example puts a \$ in double quotes: PowerShell would expand it"
  exit 1
fi
if grep -vn '^\.\\filter-host\.exe \|^mkdir ' "$scratch/ps.txt"; then
  echo "a PowerShell example starts the program otherwise than as .\\filter-host.exe"
  exit 1
fi

status=0
for shell in cmd ps; do
  dir=$scratch/$shell
  mkdir -p "$dir"
  cp "$windows/bin/filter-host.exe" "$windows/bin/\$qzlinesPR.8bf" "$dir/"
  python3 "$samples/make-sample.py" "$dir/page1.png" rgb
  python3 "$samples/make-sample.py" "$dir/page2.png" grey
  {
    echo "@echo off"
    if [ "$shell" = ps ]; then
      sed -e 's/^\.\\//' -e "s/'/\"/g" "$scratch/ps.txt"
    else
      cat "$scratch/cmd.txt"
    fi | while IFS= read -r line; do
      echo "echo ^> $line"
      echo "$line"
      echo "if errorlevel 1 exit /b 1"
    done
  } | sed 's/$/\r/' >"$dir/guide.bat"
  if ! (cd "$dir" && "$wine_run" "$windows/wineprefix" cmd /c guide.bat >"$dir/log.txt" 2>&1); then
    echo "$shell examples failed:"
    cat "$dir/log.txt"
    status=1
    continue
  fi
  for f in page1-toned.png tone.json toned/page1.png toned/page2.png toned/page1-toned.png \
    page2-toned.tif; do
    [ -s "$dir/$f" ] || { echo "$shell examples did not write $f"; status=1; }
  done
done
[ "$status" -eq 0 ] && echo "the guide's cmd.exe and PowerShell examples ran under Wine's cmd"
exit "$status"
