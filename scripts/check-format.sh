#!/usr/bin/env bash
# Checks that every C and C++ file follows .clang-format; lists the files that do not.
#   scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
off=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || off+=("$f")
done
if [ "${#off[@]}" -gt 0 ]; then
  echo "format: ${#off[@]} files differ from .clang-format (scripts/check-format.sh --fix):"
  printf '  %s\n' "${off[@]}"
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
