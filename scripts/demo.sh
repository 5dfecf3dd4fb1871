#!/bin/bash
# The main job: builds the library, its companions, mmtool and the
# demonstration natively (what `cmake --install build/native` lays out), and
# runs the demonstration. Installs what is missing when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
cmake --preset native >/dev/null
cmake --build --preset native --target mm_map_demo mmtool -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/build/native/bin/mm_map_demo"
