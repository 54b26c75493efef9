#!/usr/bin/env bash
# Peak memory (maximum resident set size, /usr/bin/time -v) of one A4 page, the same scan
# through mfpscan and through scanimage with the lumascan backend, from the simulated device.
#   bench/scan_memory_bench.sh [BUILD_DIR] [MODE] [RESOLUTION]   (default build color 300)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
mode=${2:-color}
resolution=${3:-300}
for tool in scanimage /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (packages sane-utils, time)"; exit 1; }
done
case $mode in
color) sane_mode=Color ;;
gray) sane_mode=Gray ;;
*) echo "mode color or gray"; exit 2 ;;
esac

work=$(mktemp -d)
export MFP_DEVICE_DIR=$work/devices SANE_CONFIG_DIR=$work/sane.d XDG_CACHE_HOME=$work/cache
export LUMASCAN_LOCK_NAME=lumascan_memory_bench_$$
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

peak() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1"; }
/usr/bin/time -v "$build/bin/mfpscan" --mode "$mode" --resolution "$resolution" \
    --area 0,0,210,297 --output "$work/mfpscan.pnm" >/dev/null 2>"$work/mfpscan.time"
/usr/bin/time -v scanimage -d lumascan:HX5500Z --mode "$sane_mode" --resolution "$resolution" \
    -x 210 -y 297 --format=pnm -o "$work/scanimage.pnm" 2>"$work/scanimage.time"
page=$(stat -c %s "$work/mfpscan.pnm")
echo "A4 $mode at $resolution dpi, page $((page / 1024)) KiB"
echo "mfpscan:   peak $(peak "$work/mfpscan.time") KiB"
echo "scanimage: peak $(peak "$work/scanimage.time") KiB"
