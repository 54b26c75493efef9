#!/usr/bin/env bash
# Builds the fuzz targets with clang in ./build-fuzz and runs one of them.
#
#   scripts/fuzz.sh TARGET [SECONDS]     (default 300 seconds)
#
# New inputs go to build-fuzz/corpus/TARGET, findings (crash-*, leak-*, timeout-*) to
# build-fuzz/findings/TARGET/. The seed corpus fuzz/corpus/TARGET is read, never written: a
# finding, once fixed, is copied there by hand so that the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-300}
[ -d "fuzz/corpus/$target" ] || { echo "fuzz.sh: no target $target (see fuzz/corpus/)" >&2; exit 1; }
scripts/install-deps.sh --tests
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DMFP_BUILD_FUZZERS=ON -DMFP_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "fuzz_$target"
mkdir -p "build-fuzz/corpus/$target" "build-fuzz/findings/$target"
exec "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
  -artifact_prefix="build-fuzz/findings/$target/" "build-fuzz/corpus/$target" "fuzz/corpus/$target"
