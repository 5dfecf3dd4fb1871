#!/bin/sh
# export_lists_test.sh WORK_DIR HEADER LIBRARY native|win32 OBJDUMP [PYTHON]
# One declaration added to a copy of the public header reaches every list
# made from it: the names, the version script and the .def are generated
# with it, and the export check and the Python check, given those names,
# each fail on the built library and name the function that it lacks.
# Takes CMAKE and, with PYTHON, PYTHONPATH and MM_MAP_LIBRARY from the
# environment.
set -eu
if [ $# -lt 5 ]; then
  echo "usage: $0 WORK_DIR HEADER LIBRARY native|win32 OBJDUMP [PYTHON]" >&2
  exit 2
fi
work=$1
header=$2
library=$3
platform=$4
objdump=$5
python=${6:-}
cmake=${CMAKE:-cmake}
here=$(cd "$(dirname "$0")" && pwd)
added=mmap_added_by_export_test

fail() {
  echo "$*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
sed "/^MMAP_API int32_t mmap_open_ex(/a MMAP_API int32_t $added(mmap_handle* handle);" \
  "$header" >"$work/mem_map_capi.h"
grep -q "$added" "$work/mem_map_capi.h" || fail "could not add a declaration to $header"

"$cmake" -DHEADER="$work/mem_map_capi.h" -DMACRO=MMAP_API -DLIBRARY=mm_map \
  -DOUTPUT_DIR="$work" -P "$here/../../cmake/export_list.cmake"
original=$(grep -c '^MMAP_API' "$header")
[ "$(wc -l <"$work/mm_map.names")" -eq $((original + 1)) ] ||
  fail "mm_map.names does not hold the $original functions and the added one"
grep -qx "$added" "$work/mm_map.names" || fail "mm_map.names lacks $added"
awk '/global:/ { on = 1 } /local:/ { on = 0 } on' "$work/mm_map.map" | grep -q "^ *$added;\$" ||
  fail "the version script does not export $added"
awk '/^EXPORTS/ { on = 1; next } on { print $1 }' "$work/mm_map.def" | grep -qx "$added" ||
  fail "mm_map.def does not list $added"

expect_refusal() {
  what=$1
  shift
  if "$@" >"$work/out" 2>&1; then
    fail "$what accepts a library without $added"
  fi
  grep -q "$added" "$work/out" || { cat "$work/out" >&2; fail "$what does not name $added"; }
}
expect_refusal "the export check" sh "$here/check_interface.sh" "$library" "$work/mm_map.names" \
  "$platform" "$objdump"
if [ -n "$python" ]; then
  expect_refusal "the Python check" "$python" "$here/check_python_names.py" "$work/mm_map.names"
fi
echo "a declaration added to the header reaches every list and check"
