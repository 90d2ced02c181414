#!/usr/bin/env bash
# The main job: installs what the build needs (Debian packages), builds the
# native preset, and applies the filter with its default settings to the
# bundled sample image, writing samples/sample-lines.png next to it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset native
cmake --build --preset native

build/native/bin/filter-host run build/native/bin/qzlinesPR.so \
  samples/sample.png samples/sample-lines.png
echo "wrote samples/sample-lines.png"
