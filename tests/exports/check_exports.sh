#!/usr/bin/env bash
# Compares the functions a shared library exports with the list it must export: nothing
# missing, nothing more. Usage: check_exports.sh LIBRARY LIST-FILE
set -euo pipefail
library=$1
list=$2
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | sort -u)
expected=$(grep -v '^#' "$list" | sed '/^$/d' | sort -u)
if [ "$exported" != "$expected" ]; then
  echo "exports of $library differ from $list (< exported, > expected):"
  diff <(echo "$exported") <(echo "$expected") || true
  exit 1
fi
echo "$(echo "$expected" | wc -l) exports, as listed"
