#!/usr/bin/env bash
# How long scanimage takes to end after Ctrl-C while the simulated device stalls in the middle
# of a 300 dpi page: each run's time from the signal to scanimage's end, then the median.
#   bench/sane_cancel_bench.sh [BUILD_DIR] [RUNS]     (default build, 9 runs)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-9}
command -v scanimage >/dev/null || { echo "scanimage is not installed (package sane-utils)"; exit 1; }

work=$(mktemp -d)
export MFP_DEVICE_DIR=$work/devices SANE_CONFIG_DIR=$work/sane.d XDG_CACHE_HOME=$work/cache
export LUMASCAN_LOCK_NAME=lumascan_cancel_bench_$$
export LD_LIBRARY_PATH=$build/sane${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
mkdir -p "$MFP_DEVICE_DIR" "$SANE_CONFIG_DIR"
echo lumascan >"$SANE_CONFIG_DIR/dll.conf"
cleanup() {
    [ -e "$work/sim.pid" ] && kill "$(cat "$work/sim.pid")" 2>/dev/null || true
    rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
    rm -rf "$work"
}
trap cleanup EXIT
"$build/bin/mfpsim" serve --background --pid-file "$work/sim.pid" --device 0x0336@0 >/dev/null
ctl() { "$build/bin/mfpsim" ctl "$@"; }

times=()
for run in $(seq "$runs"); do
    ctl scanner 0 stall=100:120000 >/dev/null
    scanimage -d lumascan:HX5500Z --mode Gray --resolution 300 -x 100 -y 100 --format=pnm \
        >/dev/null 2>"$work/err" &
    pid=$!
    until ctl scanner 0 | grep -q "scanning: line 150 of"; do sleep 0.01; done
    signalled=$(date +%s%N)
    kill -INT "$pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.001; done
    ended=$(date +%s%N)
    wait "$pid" || true
    ms=$(((ended - signalled) / 1000000))
    times+=("$ms")
    echo "run $run: scanimage ended $ms ms after Ctrl-C"
    ctl scanner 0 faults=none >/dev/null
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "median: $median ms over $runs runs"
