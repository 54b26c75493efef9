#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer in ./build-sanitize
# and runs every test under them, leak checking included. Suppressions of leaks that belong to
# system libraries are in scripts/sanitizer-suppressions/lsan.supp, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
scripts/install-deps.sh --tests
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFP_SANITIZE=ON "${launcher[@]}" "$@" \
  >/dev/null
cmake --build build-sanitize -j"$(nproc)"

# Every finding ends the test that made it; leaks are checked at the exit of every process.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/sanitizer-suppressions/lsan.supp:print_suppressions=0
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" --timeout 600
