#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build briefly (about a minute in all),
# starting from its committed corpus; new inputs go to a scratch directory,
# the committed corpus is left as it is. Exits non-zero when a target finds
# a crash or a difference.
# usage: fuzz/run-brief.sh FUZZ_BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 FUZZ_BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
targets=(render_fuzz png_fuzz tiff_fuzz preset_fuzz resources_fuzz cli_fuzz module_fuzz)
seconds=$((60 / ${#targets[@]}))
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for t in "${targets[@]}"; do
  bin="$build/fuzz/$t"
  if [ ! -x "$bin" ]; then
    echo "missing fuzz target $bin" >&2
    status=1
    continue
  fi
  mkdir -p "$scratch/$t"
  echo "=== $t: ${seconds}s"
  if ! (cd "$scratch" && "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 "$scratch/$t" "$here/corpus/$t"); then
    echo "$t failed; reproducer in its output above (crash-* under $scratch is removed on exit)" >&2
    ls "$scratch"/crash-* "$scratch"/timeout-* 2>/dev/null | while read -r f; do
      echo "--- $f (hex):"; od -An -tx1 "$f"
    done
    status=1
  fi
done
exit $status
