#!/bin/sh
# The Windows program with the real DLL, under Wine, must write the same
# bytes as the native program with the native module, run for run.
#
# usage: compare-with-windows-build.sh NATIVE_BIN WINDOWS_BUILD WINE_RUN SAMPLES SCRATCH
#   NATIVE_BIN     folder of the native filter-host and qzlinesPR.so
#   WINDOWS_BUILD  a win32 or win64 build folder (bin/filter-host.exe, bin/$qzlinesPR.8bf,
#                  wineprefix)
#   WINE_RUN       cmake/wine-run.sh
#   SAMPLES        the samples folder (make-sample.py, sample.png)
#   SCRATCH        a folder for the files of the runs
# Exits 77 (skipped) when there is no such build to compare with.
set -eu
native=$1 windows=$2 wine_run=$3 samples=$4 scratch=$5

if [ ! -f "$windows/bin/filter-host.exe" ] || [ ! -f "$windows/bin/\$qzlinesPR.8bf" ] ||
  [ ! -f "$windows/wineprefix.stamp" ]; then
  echo "no Windows build with filter-host.exe in $windows: skipped"
  exit 77
fi

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
# Wine is given paths inside its current folder only, which need no
# translation to Windows paths.
cp "$windows/bin/filter-host.exe" "$windows/bin/\$qzlinesPR.8bf" .
cp "$samples/sample.png" rgb.png
for layout in grey grey-alpha rgba; do
  python3 "$samples/make-sample.py" "$layout.png" "$layout"
done
python3 "$samples/make-sample.py" mask.png grey

status=0
compare() {
  name=$1
  shift
  input=$1
  shift
  "$native/filter-host" run "$native/qzlinesPR.so" "$input" "native-$name.png" \
    --save-preset "native-$name.json" "$@"
  "$wine_run" "$windows/wineprefix" ./filter-host.exe run '$qzlinesPR.8bf' "$input" \
    "windows-$name.png" --save-preset "windows-$name.json" "$@"
  if cmp -s "native-$name.png" "windows-$name.png" &&
    cmp -s "native-$name.json" "windows-$name.json"; then
    echo "same bytes: $name"
  else
    echo "DIFFERENT: $name ($*)"
    status=1
  fi
}

compare defaults rgb.png
compare grey grey.png --param Lines=300 --param Angle=450 --foreground 40
compare grey-alpha grey-alpha.png --param Rate=45 --param Antialiasing=false
compare rgba rgba.png --param Lines=850 --param MoveX=10 --param AntiMoire=true \
  --foreground '#3050a0' --dpi 600
compare masked rgb.png --mask mask.png --rect 40,20,300,200 --param Angle=1800
# Hosts that leave fields unset or lay their buffers out plane by plane.
compare planar-rgba rgba.png --host-profile planar --param Rate=45 --param Angle=1200
compare no-layers-grey-alpha grey-alpha.png --host-profile no-layers --foreground 90
compare no-resolution rgb.png --host-profile no-resolution --param Lines=300
exit $status
