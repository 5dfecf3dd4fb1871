#!/bin/sh
# consumer_test.sh BUILD_DIR CONSUMER_DIR WORK_DIR native
# consumer_test.sh BUILD_DIR CONSUMER_DIR WORK_DIR windows TOOLCHAIN_FILE WINE_RUN
# Installs BUILD_DIR, moves the installed tree elsewhere (the package files
# must find it from their own place), then builds the consumer project on it
# with find_package and runs it (its C program and its C++14 program on the
# C++17 header): natively directly, for Windows under Wine with the DLLs of
# the tree's bin/ beside it. Natively also builds both from the pkg-config
# files alone, checks the versioned library names, the version the package
# files give, the old include line, the run paths of every installed file and
# the installed Python package.
# Checks that <mm_map/mm_map.hpp> compiles on the installed headers alone.
# With MMTOOL set, also runs the installed mmtool.
# Takes CMAKE, CC, CXX, CFLAGS, CXXFLAGS, LDFLAGS and PYTHON3 from the
# environment, so that the consumer is built as the tree was.
set -eu
if [ $# -lt 4 ]; then
  echo "usage: $0 BUILD_DIR CONSUMER_DIR WORK_DIR native|windows [TOOLCHAIN_FILE WINE_RUN]" >&2
  exit 2
fi
build=$1
consumer=$2
work=$3
platform=$4
cmake=${CMAKE:-cmake}

fail() {
  echo "$*" >&2
  exit 1
}

# quiet LOG COMMAND...: runs COMMAND into LOG, shown only when it fails.
quiet() {
  log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

# expect_output TEXT COMMAND...: runs COMMAND in WORK_DIR and checks that it
# printed TEXT (Windows programs end lines with CR LF).
expect_output() {
  want=$1
  shift
  out=$(cd "$work" && "$@" | tr -d '\r')
  [ "$out" = "$want" ] || fail "$*: printed '$out', not '$want'"
  echo "$*: $out"
}
consumer_output="21 bytes: read through the view"

# check_native_tree: libNAME.so -> libNAME.so.1 (the SONAME) -> the file; the
# version of the header in the .pc file; the include line of before the
# headers moved to include/mm_map; and, with PYTHON3 set, the Python package
# of the tree, which finds the library from its own place.
check_native_tree() {
  for library in mm_map hashkit sysident; do
    [ -L "$prefix/lib/lib$library.so" ] && [ -L "$prefix/lib/lib$library.so.1" ] ||
      fail "lib$library.so and lib$library.so.1 are not links"
    soname=$(objdump -p "$prefix/lib/lib$library.so" | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = "lib$library.so.1" ] || fail "lib$library.so has the SONAME '$soname'"
  done
  header_version=$(sed -n 's/^#define MM_MAP_VERSION_STRING "\(.*\)"$/\1/p' \
    "$prefix/include/mm_map/mem_map_capi.h")
  expect_output "$header_version" env PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
    pkg-config --modversion mm_map
  [ -f "$prefix/share/doc/mm_map/LICENSE" ] || fail "the tree has no LICENSE"
  quiet "$work/run-paths.log" sh "$(dirname "$0")/../support/check_run_paths.sh" "$prefix"
  # shellcheck disable=SC2086
  echo '#include <mem_map_capi.h>' |
    quiet "$work/old-include.log" "${CC:-cc}" ${CFLAGS:-} -fsyntax-only $pc_flags -x c -
  if [ -n "${PYTHON3:-}" ]; then
    expect_output "21 $header_version" env -u MM_MAP_LIBRARY \
      PYTHONPATH="$prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 "$PYTHON3" -c '
import mm_map
with mm_map.Mapping("mapped.txt") as m:
    print(m.size, mm_map.__version__)'
  fi
}

rm -rf "$work"
mkdir -p "$work"
quiet "$work/install.log" "$cmake" --install "$build" --prefix "$work/staged"
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

case $platform in
  native) toolchain= ;;
  windows) toolchain=-DCMAKE_TOOLCHAIN_FILE=$5 ;;
  *) fail "unknown platform '$platform'" ;;
esac
quiet "$work/configure.log" "$cmake" -S "$consumer" -B "$work/cmake" $toolchain \
  -DCMAKE_PREFIX_PATH="$prefix"
quiet "$work/build.log" "$cmake" --build "$work/cmake"

case $platform in
  native)
    expect_output "$consumer_output" "$work/cmake/app" mapped.txt
    # pkg-config route: the flags alone give a program that starts, with
    # no LD_LIBRARY_PATH.
    pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs mm_map)
    # shellcheck disable=SC2086 # the flags are words
    quiet "$work/pkg-config.log" "${CC:-cc}" ${CFLAGS:-} "$consumer/main.c" -o "$work/app_pc" \
      $pc_flags ${LDFLAGS:-}
    expect_output "$consumer_output" env -u LD_LIBRARY_PATH "$work/app_pc" mapped.txt
    expect_output "$consumer_output" "$work/cmake/app_cpp" mapped.txt
    # The C++ module adds the header's standard to a C++14 command line.
    cxx_pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs mm_map-cxx)
    # shellcheck disable=SC2086
    quiet "$work/pkg-config-cxx.log" "${CXX:-c++}" ${CXXFLAGS:-} -std=c++14 \
      "$consumer/main.cpp" -o "$work/app_cpp_pc" $cxx_pc_flags ${LDFLAGS:-}
    expect_output "$consumer_output" env -u LD_LIBRARY_PATH "$work/app_cpp_pc" mapped.txt
    check_native_tree
    runner=
    exe=
    ;;
  windows)
    cp "$prefix"/bin/*.dll "$work/cmake/"
    expect_output "$consumer_output" "$6" "$work/cmake/app.exe" mapped.txt
    expect_output "$consumer_output" "$6" "$work/cmake/app_cpp.exe" mapped.txt
    runner=$6
    exe=.exe
    ;;
esac
# shellcheck disable=SC2086
echo '#include <mm_map/mm_map.hpp>' |
  quiet "$work/hpp.log" "${CXX:-c++}" ${CXXFLAGS:-} -std=c++17 -fsyntax-only -I"$prefix/include" -x c++ -
# The installed program finds the libraries from its own place.
if [ -n "${MMTOOL:-}" ]; then
  expect_output "read through the view" $runner "$prefix/bin/mmtool$exe" cat mapped.txt
fi
