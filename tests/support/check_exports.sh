#!/bin/sh
# check_exports.sh LIBRARY PREFIX_REGEX PLATFORM [TOOL]
# Fails unless LIBRARY exports at least one symbol and every symbol it
# exports matches PREFIX_REGEX (an extended regular expression, e.g. '^ht_').
# PLATFORM is native (an ELF shared object, read with nm, or TOOL) or win32
# (a PE DLL, read with objdump, or TOOL, e.g. i686-w64-mingw32-objdump).
set -eu

if [ $# -lt 3 ]; then
  echo "usage: $0 LIBRARY PREFIX_REGEX native|win32 [TOOL]" >&2
  exit 2
fi
library=$1
prefix=$2
platform=$3

case $platform in
  native)
    tool=${4:-nm}
    # The linker defines these in every shared object, and a coverage
    # build's runtime (gcov: __gcov_*, mangle_path) adds its own; they are
    # not ours.
    exports=$("$tool" -D --defined-only "$library" | awk '{ print $NF }' |
      grep -Ev '^(_init|_fini|__bss_start|_edata|_end|__gcov_.*|mangle_path)$' || true)
    ;;
  win32)
    tool=${4:-objdump}
    # The names follow the export table's "[Ordinal/Name Pointer] Table"
    # header, one "[ n] name" line each, up to the next blank line.
    exports=$("$tool" -p "$library" |
      awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
           on && NF == 0 { on = 0 }
           on { print $NF }')
    ;;
  *)
    echo "$0: unknown platform '$platform'" >&2
    exit 2
    ;;
esac

if [ -z "$exports" ]; then
  echo "$library exports nothing" >&2
  exit 1
fi
echo "$exports"
stray=$(printf '%s\n' "$exports" | grep -Ev -- "$prefix" || true)
if [ -n "$stray" ]; then
  echo "$library exports names outside $prefix:" >&2
  printf '%s\n' "$stray" >&2
  exit 1
fi
