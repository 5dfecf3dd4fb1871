#!/bin/sh
# check_interface.sh LIBRARY NAMES native|win32 OBJDUMP
# The library exports exactly the functions listed in NAMES (one a line,
# generated from the public header), and binds hashkit and sysident at load:
# natively as DT_NEEDED entries (and a copy of it alone in a folder does not
# load), on Windows in its import table, next to system DLLs only (the GCC
# runtimes are linked in).
set -eu
library=$1
names_file=$2
platform=$3
objdump=${4:-objdump}
here=$(dirname "$0")

names=$(cat "$names_file")
[ -n "$names" ] || { echo "$names_file lists no function" >&2; exit 1; }
exact="^($(echo $names | tr ' ' '|'))\$"

exports=$(sh "$here/../support/check_exports.sh" "$library" "$exact" "$platform" \
  "$([ "$platform" = win32 ] && echo "$objdump" || echo nm)")
missing=
for name in $names; do
  printf '%s\n' "$exports" | grep -qx "$name" || missing="$missing $name"
done
if [ -n "$missing" ]; then
  echo "$library does not export what $names_file lists:$missing" >&2
  exit 1
fi

case $platform in
  native)
    needed=$("$objdump" -p "$library" | awk '$1 == "NEEDED" { print $2 }')
    for lib in libhashkit.so.1 libsysident.so.1; do
      printf '%s\n' "$needed" | grep -qx "$lib" || { echo "not bound to $lib" >&2; exit 1; }
    done
    alone=$(mktemp -d)
    trap 'rm -rf "$alone"' EXIT
    cp "$library" "$alone/"
    if python3 -c 'import ctypes, sys; ctypes.CDLL(sys.argv[1])' "$alone/$(basename "$library")" \
        2>/dev/null; then
      echo "$library loads without its companions" >&2
      exit 1
    fi
    ;;
  win32)
    imports=$("$objdump" -p "$library" | awk '/DLL Name:/ { print tolower($3) }')
    for lib in hashkit.dll sysident.dll; do
      printf '%s\n' "$imports" | grep -qx "$lib" || { echo "does not import $lib" >&2; exit 1; }
    done
    stray=$(printf '%s\n' "$imports" | grep -Evx 'hashkit.dll|sysident.dll|kernel32.dll|msvcrt.dll|ntdll.dll|advapi32.dll|user32.dll' || true)
    if [ -n "$stray" ]; then
      echo "$library imports more than system DLLs and its companions: $stray" >&2
      exit 1
    fi
    ;;
esac
echo "exports and bindings of $library are as they should be"
