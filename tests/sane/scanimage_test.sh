#!/usr/bin/env bash
# Scans with the real scanimage, through the lumascan SANE backend and the driver library,
# from the simulated device served by mfpsim in another process.
# Usage: scanimage_test.sh BIN_DIR BACKEND_DIR REFERENCE C_CLIENT SCENARIO
#   images-MODE  scanimage -L, then pages in MODE (Gray, Color, Lineart) at 75, 150, 300 and
#                600 dpi, each byte for byte what ReadScan delivers for the same scan record
#   selftest     scanimage --test
#   feeder       a batch from the document feeder: three pages, then "no documents"
#   busy         another process's scan job: "Device busy" at once, no hang
#   jammed       a feeder jam reported as such
#   warming      a lamp still warming up is waited for
set -euo pipefail
bin=$1
backend_dir=$2
reference=$3
client=$4
scenario=$5

if ! command -v scanimage >/dev/null 2>&1; then
    echo "scanimage is not installed (Debian package sane-utils)"
    exit 77
fi

# In a sanitizer build the backend and the driver carry the sanitizer's runtime, which must be
# the first library of the (uninstrumented) scanimage.
scanimage=(scanimage)
if [ -n "${MFP_SANITIZER_RUNTIME:-}" ]; then
    scanimage=(env "LD_PRELOAD=$MFP_SANITIZER_RUNTIME" scanimage)
fi

work=$(mktemp -d)
export MFP_DEVICE_DIR=$work/devices
export LUMASCAN_LOCK_NAME=lumascan_sane_${scenario}_$$
export SANE_CONFIG_DIR=$work/sane.d
export LD_LIBRARY_PATH=$backend_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
mkdir -p "$MFP_DEVICE_DIR" "$SANE_CONFIG_DIR"
# Only this backend, so that no system backend probes the machine.
echo lumascan >"$SANE_CONFIG_DIR/dll.conf"
background=()
cleanup() {
    for pid in "${background[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    [ -e "$work/sim.pid" ] && kill "$(cat "$work/sim.pid")" 2>/dev/null || true
    rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($scenario): $*" >&2
    exit 1
}

"$bin/mfpsim" serve --background --pid-file "$work/sim.pid" --device 0x0336@0 >/dev/null
ctl() { "$bin/mfpsim" ctl "$@"; }
device=lumascan:HX5500Z

# The raster of a PNM file: what follows its header (magic, comment, size, and for P5/P6 the
# maximum value).
raster() {
    local file=$1
    local header_lines=4
    [ "$(head -c 2 "$file")" = P4 ] && header_lines=3
    tail -n +"$((header_lines + 1))" "$file"
}

case $scenario in
images-*)
    mode=${scenario#images-}
    "${scanimage[@]}" -L >"$work/list" 2>&1 || fail "scanimage -L: $(cat "$work/list")"
    grep -q "device \`$device'" "$work/list" || fail "scanimage -L: $(cat "$work/list")"
    # -l 10 -t 10 -x 25.4 -y 12.7 (mm) is the area 118..418 x 118..268 in 1/300 inch.
    case $mode in
    Gray) image_type=2; bits=8 ;;
    Color) image_type=4; bits=24 ;;
    Lineart) image_type=0; bits=1 ;;
    esac
    for resolution in 75 150 300 600; do
        pixels=$resolution
        [ "$bits" = 1 ] && pixels=$((resolution / 8 * 8))
        lines=$((150 * resolution / 300))
        "${scanimage[@]}" -d "$device" --mode "$mode" --resolution "$resolution" \
            -l 10 -t 10 -x 25.4 -y 12.7 --format=pnm >"$work/sane.pnm" 2>"$work/sane.err" ||
            fail "$mode $resolution dpi: $(cat "$work/sane.err")"
        head -c 40 "$work/sane.pnm" | grep -q "^$pixels $lines\$" ||
            fail "$mode $resolution dpi: header $(head -c 40 "$work/sane.pnm" | tr '\n' ' ')"
        "$reference" "$work/direct.raw" 118 118 300 150 "$pixels" "$lines" "$image_type" \
            "$bits" 2 0 "$resolution" || fail "$mode $resolution dpi: the direct read failed"
        raster "$work/sane.pnm" >"$work/sane.raw"
        cmp "$work/sane.raw" "$work/direct.raw" ||
            fail "$mode $resolution dpi: scanimage's image differs from ReadScan's"
        [ -s "$work/direct.raw" ] || fail "$mode $resolution dpi: empty image"
    done
    ;;
selftest)
    "${scanimage[@]}" -d "$device" --mode Gray --resolution 75 -x 50 -y 20 --test \
        >"$work/out" 2>&1 ||
        fail "scanimage --test: $(cat "$work/out")"
    ;;
feeder)
    ctl scanner 0 feeder_pages=3 >/dev/null
    status=0
    (cd "$work" && "${scanimage[@]}" -d "$device" --source ADF --mode Gray --resolution 150 \
        -x 50 -y 30 --format=pnm --batch=page%d.pnm) >"$work/out" 2>&1 || status=$?
    pages=$(find "$work" -maxdepth 1 -name 'page*.pnm' | wc -l)
    [ "$pages" = 3 ] || fail "expected 3 pages, got $pages: $(cat "$work/out")"
    grep -qi "no documents\|document feeder out of documents\|feeder is empty" "$work/out" ||
        fail "the batch did not end with no documents: $(cat "$work/out")"
    echo "batch exit status $status"
    ;;
busy)
    "$client" "$bin/liblumascan.so" InitializeDriver InitializeScanner StartScanJob \
        "touch:$work/held" "wait:$work/release" StopScanJob TerminateDriver \
        >"$work/holder.out" 2>&1 &
    background+=($!)
    for _ in $(seq 3000); do [ -e "$work/held" ] && break; sleep 0.01; done
    [ -e "$work/held" ] || fail "the other process did not start its scan job"
    status=0
    timeout 60 "${scanimage[@]}" -d "$device" --mode Gray -x 10 -y 10 --format=pnm \
        >"$work/page.pnm" 2>"$work/err" || status=$?
    [ "$status" != 124 ] || fail "scanimage hung on a busy device"
    [ "$status" != 0 ] || fail "scanimage scanned while another process held the device"
    grep -q "Device busy" "$work/err" || fail "no 'Device busy': $(cat "$work/err")"
    touch "$work/release"
    wait "${background[0]}"
    ;;
jammed)
    ctl scanner 0 feeder_pages=3 >/dev/null
    # The second image read of the page: sense key 3, ASC 0x80, ASCQ 0x01 (feed error).
    ctl fault 0 check,op=0x28,type=0x00,nth=2,key=3,asc=0x80,ascq=0x01 >/dev/null
    status=0
    timeout 120 "${scanimage[@]}" -d "$device" --source ADF --mode Gray --resolution 300 \
        -x 100 -y 100 --format=pnm >"$work/page.pnm" 2>"$work/err" || status=$?
    [ "$status" != 0 ] && [ "$status" != 124 ] || fail "exit status $status"
    grep -qi "jammed" "$work/err" || fail "no jam reported: $(cat "$work/err")"
    ;;
warming)
    ctl scanner 0 lamp=warming warmup_reads=2 >/dev/null
    "${scanimage[@]}" -d "$device" --mode Gray --resolution 75 -x 20 -y 10 --format=pnm \
        >"$work/page.pnm" 2>"$work/err" || fail "no page after the warm-up: $(cat "$work/err")"
    head -c 40 "$work/page.pnm" | grep -q '^59 29$' ||
        fail "header $(head -c 40 "$work/page.pnm" | tr '\n' ' ')"
    ;;
*)
    fail "unknown scenario"
    ;;
esac
echo "PASS ($scenario)"
