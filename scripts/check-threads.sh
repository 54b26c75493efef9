#!/usr/bin/env bash
# Checks the project's threads two ways, each in a build of its own:
#
#   1. ./build-threads: the libraries and programs built by Clang under its thread-safety analysis
#      (-Wthread-safety), every finding an error. The analysis reads the annotations of
#      platform/thread_annotations.h: which mutex guards which data, which function needs which
#      mutex held.
#   2. ./build-tsan: ThreadSanitizer over the tests where threads meet: the simulated device and
#      its server, scanning (the scan thread, ReadScan, StopScan and DoCancel), the exclusive-
#      access frame, and several processes on one device at once. Only the targets these tests
#      need are built, with the default compiler (GCC: its ThreadSanitizer runtime is a shared
#      library, which the driver library, linked with --no-undefined, can name).
#
#   check-threads.sh [--analysis-only | --tsan-only]
#
# Every report of ThreadSanitizer fails the run, also one from a process whose exit status no
# test looks at (the simulator serving in the background): each process writes its reports to a
# file of its own, and the files are shown at the end. scripts/sanitizer-suppressions/tsan.supp
# holds the suppressions, each with its reason; only code that is not ours may be suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

analysis=yes
tsan=yes
case ${1:-} in
  --analysis-only) tsan=no ;;
  --tsan-only) analysis=no ;;
  '') ;;
  *) echo "usage: check-threads.sh [--analysis-only | --tsan-only]" >&2; exit 2 ;;
esac

scripts/install-deps.sh --tests

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
jobs=$(nproc)

if [ $analysis = yes ]; then
  echo "check-threads: the thread-safety analysis (build-threads)"
  cmake -S . -B build-threads -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang[@]}" "${launcher[@]}" \
    -DMFP_BUILD_TESTS=OFF \
    -DMFP_CHECK_THREAD_SAFETY=ON >/dev/null
  cmake --build build-threads -j"$jobs"
fi

if [ $tsan = yes ]; then
  echo "check-threads: ThreadSanitizer (build-tsan)"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" -DMFP_BUILD_TESTS=ON \
    -DMFP_SANITIZE_THREAD=ON >/dev/null
  # The test programs, and the library and programs the process tests run.
  cmake --build build-tsan -j"$jobs" --target sim_tests scan_tests driver_tests \
    concurrent_client lumascan mfpsim mfpprobe

  reports=$(mktemp -d)
  trap 'rm -rf "$reports"' EXIT
  export TSAN_OPTIONS="log_path=$reports/tsan halt_on_error=0 second_deadlock_stack=1 suppressions=$root/scripts/sanitizer-suppressions/tsan.supp"
  status=0
  # The simulator and the scan tests (labels), the concurrency tests (label), and the frame's
  # tests, which share their program with the driver's other tests (names).
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 600 \
    -L '^(simulator|scan|concurrency)$' || status=$?
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 600 \
    -R '^(Calls/)?(DriverFrameTest|ShortWaitFrameTest|ClearedJobTest)\.' || status=$?
  found=("$reports"/tsan*)
  if [ -e "${found[0]}" ]; then
    echo "check-threads: ThreadSanitizer reported ${#found[@]} time(s):" >&2
    cat "${found[@]}" >&2
    status=1
  fi
  [ $status -eq 0 ] || exit $status
fi
echo "check-threads: no finding"
