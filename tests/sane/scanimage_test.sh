#!/usr/bin/env bash
# Scans with the real scanimage, through the lumascan SANE backend and the driver library,
# from the simulated device served by mfpsim in another process.
# Usage: scanimage_test.sh BIN_DIR BACKEND_DIR REFERENCE C_CLIENT SCENARIO
#   images-MODE  scanimage -L, then pages in MODE (Gray, Color, Lineart) at 75, 150, 300 and
#                600 dpi, each byte for byte what ReadScan delivers for the same scan record
#   selftest     scanimage --test
#   feeder       a batch from the document feeder: three pages, then "no documents"
#   busy         another process's scan job: "Device busy" at once, no hang
#   busy-listed  a scanner another program uses stays listed; opening it names the holder
#   jammed       a feeder jam reported as such
#   warming      a lamp still warming up is waited for
#   cancel       Ctrl-C while the device stalls in the middle of a page: scanimage ends (the
#                time is printed), no transfer meets the release of the unit, the next scan
#                is whole
#   short-page   a page the device ends early: every line it sent, then an error
#   rounding     values the backend adjusts are written back and reported as rounded
#   options      preview, brightness, contrast, threshold, custom gamma tables
#   network-page, network-feeder
#                through saned on 127.0.0.1 and SANE's net backend, in a network namespace
#                of its own: the same bytes as a local scan; a cancel through the network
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

# The network scenarios run in a network namespace of their own, where saned can listen on
# SANE's port on 127.0.0.1 (the net backend always connects to that port) without meeting
# another test or a saned of the machine.
case $scenario in
network-*)
    if [ -z "${MFP_IN_NETWORK_NAMESPACE:-}" ]; then
        for tool in saned unshare ip; do
            if ! command -v "$tool" >/dev/null 2>&1; then
                echo "skipped: $tool is not installed (packages sane-utils, util-linux, iproute2)"
                exit 77
            fi
        done
        if ! unshare -rn true 2>/dev/null; then
            echo "skipped: this system does not let the test make a user and network namespace"
            exit 77
        fi
        [ -e /usr/lib/x86_64-linux-gnu/sane/libsane-net.so.1 ] ||
            ls /usr/lib/*/sane/libsane-net.so.1 >/dev/null 2>&1 || {
            echo "skipped: SANE's net backend is not installed (package libsane1)"
            exit 77
        }
        exec env MFP_IN_NETWORK_NAMESPACE=1 unshare -rn \
            bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
    fi
    ;;
esac

# In a sanitizer build the backend and the driver carry the sanitizer's runtime, which must be
# the first library of the (uninstrumented) scanimage.
# So must it be of saned, which loads the backend for a network client; saned's own allocations
# are not this project's, so its leak check is left to the scanimage scenarios.
scanimage=(scanimage)
saned=(saned)
if [ -n "${MFP_SANITIZER_RUNTIME:-}" ]; then
    scanimage=(env "LD_PRELOAD=$MFP_SANITIZER_RUNTIME" scanimage)
    saned=(env "LD_PRELOAD=$MFP_SANITIZER_RUNTIME" "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0" saned)
fi

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices
export LUMASCAN_LOCK_NAME=lumascan_sane_${scenario}_$$
export SANE_CONFIG_DIR=$work/sane.d
export LD_LIBRARY_PATH=$backend_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
# The backend's memory of the scanner's name stays in the test's folder.
export XDG_CACHE_HOME=$work/cache
mkdir -p "$MFP_DEVICE_DIR" "$SANE_CONFIG_DIR"
# Only this backend, so that no system backend probes the machine.
echo lumascan >"$SANE_CONFIG_DIR/dll.conf"
background=()
stop_background() { for pid in "${background[@]}"; do kill -9 "$pid" 2>/dev/null || true; done; }
at_exit stop_background
at_exit rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
fail_label=$scenario

start_simulator --device 0x0336@0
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
busy-listed)
    "${scanimage[@]}" -L >"$work/list" 2>&1 || fail "scanimage -L: $(cat "$work/list")"
    grep -q "device \`$device'" "$work/list" || fail "not listed while free: $(cat "$work/list")"
    "$client" "$bin/liblumascan.so" InitializeDriver InitializeScanner StartScanJob \
        "touch:$work/held" "wait:$work/release" StopScanJob TerminateDriver \
        >"$work/holder.out" 2>&1 &
    background+=($!)
    for _ in $(seq 3000); do [ -e "$work/held" ] && break; sleep 0.01; done
    [ -e "$work/held" ] || fail "the other process did not start its scan job"
    # Listed under the name it had when it was free.
    "${scanimage[@]}" -L >"$work/list" 2>&1 || true
    grep -q "device \`$device'" "$work/list" || fail "a busy scanner is not listed: $(cat "$work/list")"
    # Opening it says busy and who holds it.
    status=0
    timeout 60 "${scanimage[@]}" -d "$device" -x 10 -y 10 --format=pnm >/dev/null \
        2>"$work/err" || status=$?
    [ "$status" != 0 ] && [ "$status" != 124 ] || fail "exit status $status"
    grep -q "Device busy" "$work/err" || fail "no 'Device busy': $(cat "$work/err")"
    grep -q "in use by lumascan_c_cli.* (process [0-9]*)" "$work/err" ||
        fail "the holder is not named: $(cat "$work/err")"
    # A user who never saw it free still finds it, under a name that opens it once free.
    rm -rf "$XDG_CACHE_HOME"
    "${scanimage[@]}" -L >"$work/list" 2>&1 || true
    grep -q "device \`lumascan:scanner' is a lumascan scanner (in use by another program)" \
        "$work/list" || fail "a busy scanner of unknown name is not listed: $(cat "$work/list")"
    touch "$work/release"
    wait "${background[0]}"
    "${scanimage[@]}" -d lumascan:scanner --mode Gray --resolution 75 -x 20 -y 10 --format=pnm \
        >"$work/page.pnm" 2>"$work/err" || fail "the listed name does not open: $(cat "$work/err")"
    ;;
cancel)
    # Lines 100-149 of the page come only after two minutes.
    ctl scanner 0 stall=100:120000 >/dev/null
    ctl clear-log 0 >/dev/null
    "${scanimage[@]}" -d "$device" --mode Gray --resolution 300 -l 10 -t 10 -x 25.4 -y 25.4 \
        --format=pnm >"$work/cancelled.pnm" 2>"$work/out" &
    pid=$!
    background+=($pid)
    # The stalled read is under way once the device's page position passed line 100.
    for _ in $(seq 3000); do
        ctl scanner 0 | grep -q "scanning: line 150 of" && break
        sleep 0.01
    done
    ctl scanner 0 | grep -q "scanning: line 150 of" || fail "the stalled read did not begin"
    signalled=$(date +%s%N)
    kill -INT "$pid"
    for _ in $(seq 3000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
    ended=$(date +%s%N)
    if kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid"
        fail "scanimage did not end within 30 s of Ctrl-C: $(cat "$work/out")"
    fi
    status=0
    wait "$pid" || status=$?
    echo "cancel: scanimage ended $(((ended - signalled) / 1000000)) ms after the signal" \
        "(exit status $status)"
    grep -qi "cancel" "$work/out" || fail "no cancel reported: $(cat "$work/out")"
    # The exchanges: the stalled read ended with its device file before the first release;
    # every release ran alone and was answered.
    ctl log 0 >"$work/log"
    ! grep -q "another device file" "$work/log" || fail "transfers met: $(cat "$work/log")"
    awk '/^#/ { if (release && !(status && !noted)) bad = 1
                release = /RELEASE UNIT/; status = 0; noted = 0
                if (release && !seen) { seen = 1; if (!abandoned) bad = 1 }
                abandoned = 0 }
         /note: abandoned: the host closed the device file/ { abandoned = 1 }
         /note:/ { noted = 1 }
         /status 00/ { status = 1 }
         END { if (release && !(status && !noted)) bad = 1; exit bad || !seen }' "$work/log" ||
        fail "the release met the stalled read: $(cat "$work/log")"
    # The next scan is whole.
    ctl scanner 0 faults=none >/dev/null
    "${scanimage[@]}" -d "$device" --mode Gray --resolution 300 -l 10 -t 10 -x 25.4 -y 25.4 \
        --format=pnm >"$work/sane.pnm" 2>"$work/err" || fail "no scan after the cancel: $(cat "$work/err")"
    "$reference" "$work/direct.raw" 118 118 300 300 300 300 2 8 2 0 300 ||
        fail "the direct read failed"
    raster "$work/sane.pnm" >"$work/sane.raw"
    cmp "$work/sane.raw" "$work/direct.raw" || fail "the scan after the cancel differs"
    ;;
short-page)
    "$reference" "$work/direct.raw" 118 118 300 300 300 300 2 8 2 0 300 ||
        fail "the direct read failed"
    ctl scanner 0 stop_short=120 >/dev/null
    status=0
    timeout 120 "${scanimage[@]}" -d "$device" --mode Gray --resolution 300 -l 10 -t 10 \
        -x 25.4 -y 25.4 --format=pnm >"$work/sane.pnm" 2>"$work/err" || status=$?
    [ "$status" != 0 ] && [ "$status" != 124 ] || fail "exit status $status: $(cat "$work/err")"
    grep -q "answer arrived short.*(driver code 157)" "$work/err" ||
        fail "no short transfer reported: $(cat "$work/err")"
    raster "$work/sane.pnm" >"$work/sane.raw"
    head -c $((120 * 300)) "$work/direct.raw" >"$work/sent.raw"
    cmp "$work/sane.raw" "$work/sent.raw" ||
        fail "not the 120 lines the device sent ($(stat -c %s "$work/sane.raw") bytes)"
    ;;
rounding)
    "${scanimage[@]}" -d "$device" --mode Gray --resolution 50 -x 250 -y 10 --depth 12 \
        --format=pnm >"$work/page.pnm" 2>"$work/err" || fail "$(cat "$work/err")"
    for rounded in "resolution from 50 to 75" "br-x from 250 to 215.9" "depth from 12 to 8"; do
        grep -q "rounded value of $rounded\$" "$work/err" ||
            fail "not reported: $rounded: $(cat "$work/err")"
    done
    head -c 40 "$work/page.pnm" | grep -q '^637 29$' ||
        fail "header $(head -c 40 "$work/page.pnm" | tr '\n' ' ')"
    # The nearest resolution to the most negative number is the lowest, not the highest.
    "${scanimage[@]}" -d "$device" --mode Gray --resolution=-2147483648 -x 20 -y 10 \
        --format=pnm >"$work/page.pnm" 2>"$work/err" || fail "$(cat "$work/err")"
    grep -q "rounded value of resolution from -2147483648 to 75$" "$work/err" ||
        fail "$(cat "$work/err")"
    head -c 40 "$work/page.pnm" | grep -q '^59 29$' ||
        fail "header $(head -c 40 "$work/page.pnm" | tr '\n' ' ')"
    ;;
options)
    # A preview scans at the lowest resolution, whatever resolution is set.
    "${scanimage[@]}" -d "$device" --mode Gray --resolution 300 --preview=yes -l 10 -t 10 \
        -x 25.4 -y 12.7 --format=pnm >"$work/page.pnm" 2>"$work/err" || fail "$(cat "$work/err")"
    head -c 40 "$work/page.pnm" | grep -q '^75 37$' ||
        fail "preview header $(head -c 40 "$work/page.pnm" | tr '\n' ' ')"
    # Brightness and contrast go into the scan window (128 is neutral there).
    "${scanimage[@]}" -d "$device" --mode Gray --resolution 75 --brightness 20 --contrast -30 \
        -x 20 -y 10 --format=pnm >/dev/null 2>"$work/err" || fail "$(cat "$work/err")"
    ctl scanner 0 | grep -q "^brightness 148, contrast 98$" ||
        fail "window: $(ctl scanner 0)"
    # Line art at another threshold: the gray image packed at that threshold.
    "${scanimage[@]}" -d "$device" --mode Lineart --threshold 200 --resolution 150 -l 10 -t 10 \
        -x 25.4 -y 12.7 --format=pnm >"$work/sane.pnm" 2>"$work/err" || fail "$(cat "$work/err")"
    "$reference" "$work/direct.raw" 118 118 300 150 144 75 2 8 2 0 150 200 ||
        fail "the direct read failed"
    raster "$work/sane.pnm" >"$work/sane.raw"
    cmp "$work/sane.raw" "$work/direct.raw" || fail "line art at threshold 200 differs"
    # Custom gamma: the tables reach the device through the driver's gamma download (SEND
    # 0x81): one for gray (qualifier 0xFFFF), one per channel in colour.
    "${scanimage[@]}" -d "$device" --mode Gray --resolution 75 --custom-gamma=yes \
        --gamma-table "[0]255-[255]0" -x 20 -y 10 --format=pnm >/dev/null 2>"$work/err" ||
        fail "$(cat "$work/err")"
    ctl calibration 0 | grep -q "received 0x81 qualifier 65535, 256 bytes: ff fe fd fc" ||
        fail "no gray gamma table: $(ctl calibration 0)"
    "${scanimage[@]}" -d "$device" --mode Color --resolution 75 --custom-gamma=yes \
        --red-gamma-table "[0]0-[255]127" --blue-gamma-table "[0]255-[255]0" -x 20 -y 10 \
        --format=pnm >/dev/null 2>"$work/err" || fail "$(cat "$work/err")"
    ctl calibration 0 >"$work/tables"
    grep -q "received 0x81 qualifier 0, 256 bytes: 00 00 00 01 01 02" "$work/tables" &&
        grep -q "received 0x81 qualifier 1, 256 bytes: 00 01 02 03" "$work/tables" &&
        grep -q "received 0x81 qualifier 2, 256 bytes: ff fe fd" "$work/tables" ||
        fail "no colour gamma tables: $(cat "$work/tables")"
    ;;
network-page | network-feeder)
    # saned serves this backend on 127.0.0.1 with its own configuration; the client side
    # knows only SANE's net backend.
    server=$work/saned.d
    clients=$work/net.d
    mkdir -p "$server" "$clients"
    echo lumascan >"$server/dll.conf"
    printf '# hosts allowed to scan\n127.0.0.1\n' >"$server/saned.conf"
    echo net >"$clients/dll.conf"
    printf 'connect_timeout = 10\n127.0.0.1\n' >"$clients/net.conf"
    SANE_CONFIG_DIR=$server "${saned[@]}" -l -e -d 1 -b 127.0.0.1 >"$work/saned.log" 2>&1 &
    background+=($!)
    for _ in $(seq 500); do
        (exec 3<>/dev/tcp/127.0.0.1/6566) 2>/dev/null && break
        sleep 0.02
    done
    # The client side loads SANE's net backend only, nothing of this project's: no sanitizer
    # runtime to preload (the net backend's own allocations are not this project's to check).
    net=(env SANE_CONFIG_DIR="$clients" scanimage)
    "${net[@]}" -L >"$work/list" 2>&1 || fail "scanimage -L: $(cat "$work/list")"
    grep -q "device \`net:127.0.0.1:$device'" "$work/list" ||
        fail "not listed through the network: $(cat "$work/list") $(cat "$work/saned.log")"
    if [ "$scenario" = network-page ]; then
        for mode in Color Gray; do
            "${net[@]}" -d "net:127.0.0.1:$device" --mode "$mode" --resolution 150 -l 10 -t 10 \
                -x 25.4 -y 12.7 --format=pnm >"$work/remote.pnm" 2>"$work/err" ||
                fail "$mode through the network: $(cat "$work/err")"
            "${scanimage[@]}" -d "$device" --mode "$mode" --resolution 150 -l 10 -t 10 \
                -x 25.4 -y 12.7 --format=pnm >"$work/local.pnm" 2>"$work/err" ||
                fail "$mode locally: $(cat "$work/err")"
            cmp "$work/remote.pnm" "$work/local.pnm" || fail "$mode: the network scan differs"
        done
        # Ctrl-C of a network scan while the device stalls: the cancel travels to saned, the
        # scan ends there at once (the backend's DoCancel releases the unit with qualifier 1),
        # and the next network scan is whole. The client's net backend reports its own
        # cancelled data connection as an I/O error.
        ctl scanner 0 stall=100:120000 >/dev/null
        ctl clear-log 0 >/dev/null
        "${net[@]}" -d "net:127.0.0.1:$device" --mode Gray --resolution 300 -l 10 -t 10 \
            -x 25.4 -y 25.4 --format=pnm >"$work/cancelled.pnm" 2>"$work/out" &
        pid=$!
        background+=($pid)
        for _ in $(seq 3000); do
            ctl scanner 0 | grep -q "scanning: line 150 of" && break
            sleep 0.01
        done
        ctl scanner 0 | grep -q "scanning: line 150 of" || fail "the stalled read did not begin"
        kill -INT "$pid"
        for _ in $(seq 3000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
        if kill -0 "$pid" 2>/dev/null; then
            kill -9 "$pid"
            fail "the network scan did not end within 30 s of Ctrl-C: $(cat "$work/out")"
        fi
        ctl log 0 | grep -q "RELEASE UNIT: 17 00 00 00 00 01" ||
            fail "the scan was not cancelled on the server: $(ctl log 0)"
        ctl scanner 0 faults=none >/dev/null
        "${net[@]}" -d "net:127.0.0.1:$device" --mode Gray --resolution 150 -l 10 -t 10 \
            -x 25.4 -y 12.7 --format=pnm >"$work/remote.pnm" 2>"$work/err" ||
            fail "no network scan after the cancel: $(cat "$work/err")"
        cmp "$work/remote.pnm" "$work/local.pnm" || fail "the scan after the cancel differs"
    else
        "$reference" "$work/direct.raw" 0 0 591 354 295 177 2 8 2 1 150 ||
            fail "the direct feeder read failed"
        ctl scanner 0 feeder_pages=3 >/dev/null
        status=0
        (cd "$work" && "${net[@]}" -d "net:127.0.0.1:$device" --source ADF --mode Gray \
            --resolution 150 -x 50 -y 30 --format=pnm --batch=page%d.pnm) >"$work/out" 2>&1 ||
            status=$?
        pages=$(find "$work" -maxdepth 1 -name 'page*.pnm' | wc -l)
        [ "$pages" = 3 ] || fail "expected 3 pages, got $pages: $(cat "$work/out")"
        grep -qi "document feeder out of documents" "$work/out" ||
            fail "the batch did not end with no documents: $(cat "$work/out")"
        for page in 1 2 3; do
            raster "$work/page$page.pnm" >"$work/sane.raw"
            cmp "$work/sane.raw" "$work/direct.raw" || fail "page $page differs from a local scan"
        done
        echo "batch exit status $status"
    fi
    ;;
*)
    fail "unknown scenario"
    ;;
esac
echo "PASS ($scenario)"
