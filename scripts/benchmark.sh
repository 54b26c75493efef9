#!/usr/bin/env bash
# Installs what is needed, builds, and prints the performance report of docs/performance.md, as
# ratios measured in one run: every conversion step on a whole A4 page against a memcpy of the
# same bytes, and whole pages with the processor time of the driver, the simulated device and a
# SANE client (scanimage through the backend) against SANE's own test backend delivering the
# same bytes. Arguments go to the report (scripts/benchmark.sh --help).
#
# It builds in ./build (or in $MFP_BUILD_DIR), optimised as the libraries are delivered.
set -euo pipefail
cd "$(dirname "$0")/.."
# scanimage and SANE's test backend come with the test packages.
scripts/install-deps.sh --tests
scripts/build.sh -- perf_report mfpsim sane_lumascan
exec "${MFP_BUILD_DIR:-build}/bin/perf_report" "$@"
