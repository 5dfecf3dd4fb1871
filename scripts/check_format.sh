#!/bin/bash
# Checks every C and C++ source of the repository against .clang-format and
# names each file that clang-format would change. --fix rewrites them.
# Needs clang-format 14 (Debian's clang-format package); CLANG_FORMAT
# chooses the program.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
case "${1:-}" in
  "") ;;
  --fix) fix=true ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
  tool=$(command -v clang-format-14 || command -v clang-format || true)
fi
if [ -z "$tool" ]; then
  echo "check_format: clang-format not found (apt-get install clang-format)" >&2
  exit 1
fi
# Another version formats some constructs differently.
if ! "$tool" --version | grep -q 'version 14\.'; then
  echo "check_format: $tool is not clang-format 14: $("$tool" --version)" >&2
  exit 1
fi

# The sources git knows; outside a checkout (an archive) there is no list,
# and a check of nothing must not pass.
listed=$(git ls-files '*.c' '*.h' '*.cpp' '*.hpp') || {
  echo "check_format: git cannot list the sources (not a git checkout?)" >&2
  exit 1
}
mapfile -t files <<<"$listed"
if $fix; then
  "$tool" -i --style=file "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  "$tool" --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "check_format: ${#unformatted[@]} of ${#files[@]} files differ from .clang-format" \
    "(scripts/check_format.sh --fix rewrites them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "check_format: all ${#files[@]} files formatted"
