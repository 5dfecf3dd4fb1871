#!/bin/sh
# Which lines and branches of app/ no test runs. Builds the coverage preset,
# runs the suite (or what the ctest arguments given choose, such as -L fast)
# and prints gcovr's reports: lines, then branches, each file with what it
# leaves unrun. No figure of it is a target: it shows where a behaviour is
# untested. Children that end with _exit, or that run as another user, write
# no counts, so their paths read low. Needs Debian's gcovr.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-6}
command -v gcovr >/dev/null || { echo "coverage: gcovr is missing (apt-get install gcovr)" >&2; exit 1; }
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$jobs" >/dev/null
find build/coverage -name '*.gcda' -delete
ctest --preset coverage -j "$jobs" "$@" >/dev/null 2>&1 ||
  echo "coverage: some tests failed; the counts are those of the runs made" >&2
report() {
  gcovr --root . --object-directory build/coverage --filter 'app/' \
    --exclude-unreachable-branches --exclude-throw-branches --sort-uncovered "$@" 2>/dev/null
}
report --txt
report --branches --txt
