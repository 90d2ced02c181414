#!/bin/sh
# `cmake --install` puts the GEGL operation where GEGL finds a user's
# operations by itself: with the prefix P, P/share/gegl-0.4/plug-ins, which
# is GEGL's own folder when P/share is XDG_DATA_HOME (~/.local/share for
# the prefix ~/.local). The gegl program then knows the operation without
# GEGL_PATH.
# usage: install-finds-operation.sh CMAKE BUILD_DIR GEGL SCRATCH
set -eu
cmake=$1 build=$2 gegl=$3 scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch"
"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
test -f "$scratch/prefix/share/gegl-0.4/plug-ins/qzlines-line-tone.so"
unset GEGL_PATH
export XDG_CACHE_HOME="$scratch/cache" GEGL_SWAP=RAM
if XDG_DATA_HOME="$scratch/empty" "$gegl" --exists qzlines:line-tone 2>/dev/null; then
  echo "the operation is found without the install: the test would prove nothing" >&2
  exit 1
fi
XDG_DATA_HOME="$scratch/prefix/share" "$gegl" --exists qzlines:line-tone
rm -rf "$scratch"
