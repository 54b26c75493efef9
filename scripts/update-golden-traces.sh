#!/usr/bin/env bash
# Writes the golden traces in tests/golden anew from the current tree: one file per simulated
# model, the exchanges of the fixed scenario with it (docs/golden-traces.md).
#
#   update-golden-traces.sh
#
# Run it only when a change of the exchanges is intended, read the difference (git diff
# tests/golden), and say in the commit why the exchanges changed. The build goes to ./build (or
# $MFP_BUILD_DIR), with the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh -DMFP_BUILD_TESTS=ON -- golden_trace
program=${MFP_BUILD_DIR:-build}/tests/golden_trace
folder=tests/golden

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every trace is made before any file is replaced: a failure leaves the files as they were.
for product in $("$program" --list); do
    "$program" "$product" >"$work/$product.trace"
done
rm -f "$folder"/*.trace
cp "$work"/*.trace "$folder"/

echo "update-golden-traces: $(ls "$folder"/*.trace | wc -l) traces in $folder"
git status --short -- "$folder" || true
echo "update-golden-traces: check 'git diff $folder' and say in the commit why the exchanges changed."
