#!/usr/bin/env bash
# Configures and builds the project in ./build (or in $MFP_BUILD_DIR).
#
#   build.sh [CMAKE_OPTION...] [-- TARGET...]
#
# Without targets everything is built (the tests too, unless -DMFP_BUILD_TESTS=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  options+=("$1")
  shift
done
[ $# -gt 0 ] && shift
targets=()
for target in "$@"; do targets+=(--target "$target"); done

launcher=()
# A compiler cache, where one is installed, makes rebuilds of unchanged sources cheap.
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build=${MFP_BUILD_DIR:-build}
echo "build: configuring in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${options[@]}" >/dev/null
echo "build: building ${*:-everything}"
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
