#!/bin/sh
# The README's batch example, as written, against a fresh install of this
# build over pages made here: every output must exist and the script must
# end with status 0.
#
# usage: readme-example.sh CMAKE BUILD README SAMPLES SCRATCH
#   CMAKE    the cmake program (for --install)
#   BUILD    the build folder to install
#   README   README.md, whose block between the batch-example comments is run
#   SAMPLES  the samples folder (make-sample.py)
#   SCRATCH  a folder for the install and the files of the run
set -eu
cmake=$1 build=$2 readme=$3 samples=$4 scratch=$5

rm -rf "$scratch"
mkdir -p "$scratch/work/pages"
"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"

# The shell block after the opening comment, up to its closing fence.
awk '/<!-- batch-example/ { on = 1; next }
     on && /^```sh/ { code = 1; next }
     code && /^```/ { exit }
     code { print }' "$readme" >"$scratch/example.sh"
if [ ! -s "$scratch/example.sh" ]; then
  echo "no batch example between <!-- batch-example --> comments in $readme"
  exit 1
fi

python3 "$samples/make-sample.py" "$scratch/work/pages/p01.png" rgb
python3 "$samples/make-sample.py" "$scratch/work/pages/p02.png" grey
python3 "$samples/make-sample.py" "$scratch/work/pages/p03.png" rgba

status=0
(cd "$scratch/work" && PATH="$scratch/prefix/bin:$PATH" sh "$scratch/example.sh") || status=$?
if [ "$status" -ne 0 ]; then
  echo "the example ended with status $status"
  exit 1
fi
for f in try.png tone.json toned/p01.png toned/p02.png toned/p03.png; do
  if [ ! -s "$scratch/work/$f" ]; then
    echo "the example did not write $f"
    exit 1
  fi
done
echo "the README's batch example ran and wrote every output"
