#!/bin/sh
# check_run_paths.sh PATH...
# Fails unless every ELF program and shared library under each PATH (a file
# or a folder, searched whole) has a run path of absolute or $ORIGIN entries
# only. An empty entry, as in "$ORIGIN:" or "a::b", is the current
# directory of whoever runs the program, and a relative one is found from
# there: a library planted in that directory would be loaded instead of
# the system's. Prints each file with its run path; fails when it found no
# ELF file at all, which would be a wrong PATH rather than a pass.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 PATH..." >&2
  exit 2
fi

checked=0
bad=0
for file in $(find "$@" -type f | sort); do
  # Programs and shared objects only: archives and objects carry no run path.
  type=$(readelf -h "$file" 2>/dev/null | awk '$1 == "Type:" { print $2 }') || true
  case $type in
    EXEC | DYN) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  paths=$(readelf -d "$file" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
  echo "$file: ${paths:-(no run path)}"
  [ -n "$paths" ] || continue
  # One entry per line; a leading, trailing or doubled ':' gives an empty one.
  if printf '%s\n' "$paths" | tr ':' '\n' | grep -Eqv '^(/|\$ORIGIN(/|$)|\$\{ORIGIN\}(/|$))'; then
    echo "  an entry is empty or relative" >&2
    bad=$((bad + 1))
  fi
done
[ "$checked" -gt 0 ] || { echo "no ELF file under $*" >&2; exit 1; }
[ "$bad" -eq 0 ] || { echo "$bad of $checked files search the current directory" >&2; exit 1; }
echo "$checked files, every run path entry absolute or from \$ORIGIN"
