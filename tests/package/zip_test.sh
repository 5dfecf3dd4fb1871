#!/bin/sh
# zip_test.sh BUILD_DIR ZIP WORK_DIR DEF_DIR WINE_RUN i686|x86_64
# Builds the Windows zip and checks what it holds: the three DLLs with both
# kinds of import library, the headers, the package files, the Python
# package, the licence and the README; each .def
# against the real exports of its DLL; and the .lib files by linking a
# program of Microsoft's ABI with lld-link and running it under Wine.
# Takes CMAKE and OBJDUMP from the environment.
set -eu
if [ $# -ne 6 ]; then
  echo "usage: $0 BUILD_DIR ZIP WORK_DIR DEF_DIR WINE_RUN i686|x86_64" >&2
  exit 2
fi
build=$1
zip=$2
work=$3
defs=$4
wine_run=$5
arch=$6
cmake=${CMAKE:-cmake}
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "$*" >&2
  exit 1
}

"$cmake" --build "$build" --target mm_map_zip >/dev/null
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && "$cmake" -E tar xf "$zip")
tree=$work/$(basename "$zip" .zip)

for file in include/mm_map/mem_map_capi.h include/mm_map/mm_map.hpp include/mm_map/hashkit.h \
    include/mm_map/sysident.h lib/cmake/mm_map/mm_mapConfig.cmake lib/pkgconfig/mm_map.pc \
    LICENSE README.txt python/mm_map/__init__.py python/mm_map/_library.py; do
  [ -f "$tree/$file" ] || fail "$(basename "$zip") lacks $file"
done
for library in mm_map hashkit sysident; do
  for file in bin/$library.dll lib/$library.dll.a lib/$library.lib; do
    [ -f "$tree/$file" ] || fail "$(basename "$zip") lacks $file"
  done
  # Every name the DLL exports is in its .def, and nothing else.
  sh "$here/../support/check_exports.sh" "$tree/bin/$library.dll" . win32 "${OBJDUMP:-objdump}" |
    sort >"$work/$library.exports"
  awk '/^EXPORTS/ { on = 1; next } on && NF { print $1 }' "$defs/$library.def" | sort >"$work/$library.listed"
  diff -u "$work/$library.listed" "$work/$library.exports" ||
    fail "$defs/$library.def does not list the exports of $library.dll"
done

msvc=$work/msvc
mkdir -p "$msvc"
clang --target="$arch-pc-windows-msvc" -ffreestanding -O1 -I"$tree/include" \
  -c "$here/msvc_consumer.c" -o "$msvc/consumer.obj"
# dlltool's 32-bit import objects carry no safe-exception-handler mark, so
# they link as Microsoft's linker links them without /SAFESEH (lld-link
# would ask for the table by default).
safeseh=
[ "$arch" = i686 ] && safeseh=/safeseh:no
lld-link /nologo /nodefaultlib /subsystem:console /entry:consumer_start $safeseh \
  /out:"$msvc/consumer.exe" "$msvc/consumer.obj" \
  "$tree/lib/mm_map.lib" "$tree/lib/hashkit.lib" "$tree/lib/sysident.lib"
cp "$tree"/bin/*.dll "$msvc/"
status=0
(cd "$msvc" && "$wine_run" ./consumer.exe) || status=$?
[ "$status" -eq 0 ] || fail "the program linked against the .lib files exited with $status"
echo "$(basename "$zip"): contents, export lists and .lib files as they should be"
