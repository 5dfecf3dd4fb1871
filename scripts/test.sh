#!/bin/bash
# Checks the formatting, then builds and runs every test: natively, under
# AddressSanitizer and UndefinedBehaviorSanitizer, under ThreadSanitizer, a
# bounded libFuzzer run, and the 32- and 64-bit Windows DLLs under Wine, each
# build with warnings as errors. Installs what is missing when run as root.
# In CI (CI=true) a suite that cannot run is a failure; elsewhere the Windows
# suites are skipped with a message when the cross toolchains or Wine are missing.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
failed=()

run_preset() {
  local preset=$1
  echo "=== $preset: configure, build, test"
  # Every warning fails the build here, not in a user's own build.
  cmake --preset "$preset" -DMM_MAP_WARNINGS_AS_ERRORS=ON >"build/$preset.log" 2>&1 ||
    { cat "build/$preset.log"; return 1; }
  cmake --build --preset "$preset" -j "$jobs" >>"build/$preset.log" 2>&1 || { tail -50 "build/$preset.log"; return 1; }
  # ThreadSanitizer cannot map its shadow memory on kernels with many bits
  # of address randomisation; without randomisation it always can.
  local runner=()
  [ "$preset" = tsan ] && runner=(setarch "$(uname -m)" -R)
  "${runner[@]}" ctest --preset "$preset" -j "$jobs"
}

mkdir -p build
bash scripts/setup.sh native || { echo "native prerequisites missing"; exit 1; }
echo "=== format: every source against .clang-format"
bash scripts/check_format.sh || failed+=(format)
for preset in native asan tsan fuzz; do
  run_preset "$preset" || failed+=("$preset")
done
echo "=== valgrind: every native test program under memcheck"
bash scripts/valgrind.sh build/valgrind || failed+=(valgrind)

if bash scripts/setup.sh windows; then
  for preset in win32 win64; do
    run_preset "$preset" || failed+=("$preset")
  done
elif [ "${CI:-}" = true ]; then
  echo "win32, win64: the cross toolchains or Wine cannot be installed"
  failed+=(win32 win64)
else
  echo "win32, win64: SKIPPED (mingw-w64 or Wine missing; run as root to install them)"
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
