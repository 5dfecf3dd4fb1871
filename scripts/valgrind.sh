#!/bin/bash
# Runs every native test program under Valgrind's memcheck, children too:
# any memory error or definite leak fails it. Tests that honour
# MM_MAP_TEST_STEPS make fewer operations. Commands that are not programs
# of this build (shell and Python checks) are left out.
#   scripts/valgrind.sh [BUILD_DIR [TEST_REGEX]]
# BUILD_DIR defaults to build/valgrind, configured from the native preset
# when missing; TEST_REGEX picks tests by name as ctest -R does.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/valgrind}
select=(${2:+-R "$2"})
export MM_MAP_TEST_STEPS=${MM_MAP_TEST_STEPS:-100}

for tool in valgrind jq; do
  command -v "$tool" >/dev/null || { echo "valgrind.sh: $tool is missing"; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake --preset native -B "$build" >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" >/dev/null || { echo "valgrind.sh: build failed"; exit 1; }

# Valgrind reports through a descriptor that every process of a test
# inherits, into one file per test: tests that read a child's stderr never
# see the reports, and a child running as another user needs no right to
# create files here. Fair scheduling: without it threads that contend for
# a lock under Valgrind's single-threaded scheduler can starve for minutes.
# No gdbserver: its files in /tmp are named by process id, and a child that
# becomes another user and then starts a program (mmtool as that user) could
# neither make them anew nor remove those it made as root.
build=$(cd "$build" && pwd)
logs=$build/valgrind-logs
rm -rf "$logs" && mkdir -p "$logs"

# One test a line: name, working directory and the command as JSON.
# The critical sections' test counts how often a waiter sleeps, which says
# nothing under Valgrind's scheduler of one thread at a time. The children
# of the fork test lose, by nature, what the threads they do not have had
# allocated, which memcheck counts as leaked.
ctest --test-dir "$build" "${select[@]}" -E '^(win32_posix_critical_sections|stress_fork)$' --show-only=json-v1 | jq -c '.tests[] | select(.command != null) |
  {name, command, dir: ([.properties[]? | select(.name == "WORKING_DIRECTORY") | .value][0] // ".")}' \
  >"$logs/tests.jsonl"

run_one() {
  local test=$1 logs=$2 name dir
  name=$(jq -r .name <<<"$test")
  dir=$(jq -r .dir <<<"$test")
  mapfile -t command < <(jq -r '.command[]' <<<"$test")
  if [[ "${command[0]}" != "$BUILD"/* ]]; then
    echo "skipped  $name (not a program of the build)"
    return 0
  fi
  local start=$SECONDS
  (cd "$dir" && valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
     --trace-children=yes --fair-sched=yes --vgdb=no --log-fd=9 "${command[@]}") >"$logs/$name.log" 2>&1 \
     9>>"$logs/$name.valgrind"
  local rc=$?
  # A child whose exit code its test does not look at still fails the run.
  if [ $rc -eq 0 ] && grep -q 'ERROR SUMMARY: [1-9]' "$logs/$name.valgrind"; then
    rc=99
  fi
  if [ $rc -eq 0 ]; then
    echo "passed   $name ($((SECONDS - start)) s)"
  else
    echo "FAILED   $name (exit $rc, $((SECONDS - start)) s): $logs/$name.{log,valgrind}"
  fi
}
export -f run_one
export BUILD=$build

start=$SECONDS
xargs -d '\n' -P "$(nproc)" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs" <"$logs/tests.jsonl" |
  tee "$logs/summary.txt"

passed=$(grep -c '^passed' "$logs/summary.txt")
failed=$(grep -c '^FAILED' "$logs/summary.txt")
echo "valgrind: $passed passed, $failed failed in $((SECONDS - start)) s"
[ "$failed" -eq 0 ]
