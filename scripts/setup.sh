#!/bin/bash
# Installs what the builds need on a Debian machine, when it is missing and we
# are root. Usage: setup.sh native|windows|demo
set -euo pipefail

# The native build itself and its tests (the benchmarks, built only when
# asked for, need more: bench/run.py installs that).
want_demo=(cmake ninja-build g++ pkg-config libgtest-dev googletest)
# clang and its runtimes build the fuzz target (libFuzzer); valgrind and jq
# run the memcheck pass; git lists the sources and clang-format checks their
# formatting; the Python package's wheel is built and installed in a virtual
# environment (venv, pip, setuptools, wheel), and a test uses it with numpy.
want_native=("${want_demo[@]}" git python3 clang libclang-rt-14-dev valgrind jq clang-format
  python3-venv python3-pip python3-setuptools python3-wheel python3-numpy)
# wine64 beside wine32 lets one Wine prefix run the 32- and 64-bit tests;
# clang and lld link a test program against the .lib import libraries.
want_windows=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32 wine64 clang lld)

missing=()
case "${1:-native}" in
  native) pkgs=("${want_native[@]}") ;;
  windows) pkgs=("${want_windows[@]}") ;;
  demo) pkgs=("${want_demo[@]}") ;;
  *) echo "usage: $0 native|windows|demo" >&2; exit 2 ;;
esac
for p in "${pkgs[@]}"; do
  [ "$p" = wine32 ] && p=wine32:i386
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
if [ "${1:-native}" = windows ]; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
