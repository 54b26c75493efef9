#!/usr/bin/env bash
# Installs what is needed, builds, runs every test, then builds the Debian packages and checks
# them unpacked (tests/packages/unpack_test.sh). Everything goes to ./build (or $MFP_BUILD_DIR),
# the packages to its packages/ folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MFP_BUILD_DIR:-build}
scripts/install-deps.sh --tests
scripts/build.sh -DMFP_BUILD_TESTS=ON
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
scripts/build-packages.sh "$build/packages"
tests/packages/unpack_test.sh "$(pwd)" "$build/packages"
