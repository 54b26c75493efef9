#!/usr/bin/env bash
# Separate processes load the driver library by path (the C client, which knows only the
# exports) and share one simulated device served by mfpsim, the way applications share a
# device: linking, the scan job that turns other processes away, a holder killed while it holds
# the lock, and no device at all.
# Usage: processes_test.sh BIN_DIR CLIENT LIBRARY SCENARIO
set -euo pipefail
bin=$1
client=$2
library=$3
scenario=$4

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices
# A lock of this test's own, so that tests running at the same time do not meet.
export LUMASCAN_LOCK_NAME=lumascan_processes_${scenario}_$$
background=()
stop_background() { for pid in "${background[@]}"; do kill -9 "$pid" 2>/dev/null || true; done; }
at_exit stop_background
at_exit rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
fail_label=$scenario
show_on_failure '*.out'

wait_file() {
    for _ in $(seq 6000); do [ -e "$1" ] && return 0; sleep 0.01; done
    return 1
}

# expect FILE LINE...: each line appears in FILE, in this order.
expect() {
    local file=$1
    shift
    local remaining
    remaining=$(cat "$file")
    for line in "$@"; do
        local rest
        rest=$(awk -v want="$line" 'found { print; next } $0 == want { found = 1 }' \
            <<<"$remaining")
        grep -qxF -- "$line" <<<"$remaining" || fail "expected \"$line\" in $file"
        remaining=$rest
    done
}

case $scenario in
linking)
    start_simulator --device 0x0336@0
    "$client" "$library" InitializeDriver InitializeScanner GetScannerAbilityEx \
        GetScannerStatus GetScannerStatus GetScannerStatusEx GetFirmwareVersion TerminateDriver \
        >"$work/a.out" || fail "client failed"
    expect "$work/a.out" \
        "InitializeDriver 1" \
        "InitializeScanner 1" \
        "GetScannerAbilityEx 1 connection=[USB] sub=[None] model=[HX5500Z        ] version=[1.5]" \
        "GetScannerStatus 1 status=0" \
        "GetScannerStatus 1 status=255" \
        "GetScannerStatusEx 1 status=65535" \
        "GetFirmwareVersion 1 text1=[1.50] text2=[FAX 1.02] text3=[ENG 2.10] text4=[BOOT 1.00]" \
        "TerminateDriver 1"
    ;;

scan_job_busy)
    start_simulator --device 0x0336@0
    w=$work
    "$client" "$library" InitializeDriver InitializeScanner StartScanJob "touch:$w/held" \
        "wait:$w/other_refused" StopScanJob "touch:$w/released" "wait:$w/other_done" \
        TerminateDriver >"$w/holder.out" &
    holder=$!
    background+=("$holder")
    LUMASCAN_TRACE_FILE=$w/other.trace "$client" "$library" "wait:$w/held" InitializeDriver \
        GetScannerAbilityEx InitializeScanner GetScannerStatus GetScannerStatusEx TerminateDriver \
        "touch:$w/other_refused" "wait:$w/released" InitializeScanner GetScannerAbilityEx \
        GetScannerStatusEx TerminateDriver "touch:$w/other_done" >"$w/other.out" ||
        fail "other client failed"
    wait "$holder" || fail "holder failed"

    expect "$w/other.out" \
        "InitializeDriver 1" \
        "GetScannerAbilityEx 0 connection=[] sub=[] model=[] version=[]" \
        "InitializeScanner 0" \
        "GetScannerStatus 1 status=150" \
        "GetScannerStatusEx 1 status=2000" \
        "TerminateDriver 0" \
        "InitializeScanner 1" \
        "GetScannerAbilityEx 1 connection=[USB] sub=[None] model=[HX5500Z        ] version=[1.5]" \
        "GetScannerStatusEx 1 status=2000" \
        "TerminateDriver 1"
    # Refused at once, not after waiting for the lock.
    grep -q "GetScannerAbilityEx: driver busy!!" "$w/other.trace" || fail "no busy refusal traced"
    ! grep -q "timeout" "$w/other.trace" || fail "the other process waited for the lock"
    expect "$w/holder.out" "InitializeDriver 1" "InitializeScanner 1" "TerminateDriver 1"
    grep -q "^StartScanJob " "$w/holder.out" || fail "no scan job"
    ;;

killed_holder)
    start_simulator --device 0x0336@0
    w=$work
    "$client" "$library" InitializeDriver InitializeScanner StartScanJob "touch:$w/held" \
        "wait:$w/never" >"$w/holder.out" &
    holder=$!
    background+=("$holder")
    wait_file "$w/held" || fail "holder never held the lock"
    kill -9 "$holder"
    wait "$holder" 2>/dev/null || true

    # The first call of the next process finds the holder ended, recovers the lock and goes on.
    "$client" "$library" InitializeDriver InitializeScanner InitializeScanner \
        GetScannerAbilityEx TerminateDriver >"$w/next.out" 2>"$w/next.err" ||
        fail "next client failed"
    expect "$w/next.out" \
        "InitializeDriver 1" \
        "InitializeScanner 1" \
        "InitializeScanner 1" \
        "GetScannerAbilityEx 1 connection=[USB] sub=[None] model=[HX5500Z        ] version=[1.5]" \
        "TerminateDriver 1"
    grep -q "the lock is recovered" "$w/next.err" || fail "the next client was not told of the recovery"
    "$client" "$library" InitializeDriver InitializeScanner TerminateDriver >"$w/third.out" ||
        fail "third client failed"
    expect "$w/third.out" "InitializeDriver 1" "InitializeScanner 1" "TerminateDriver 1"
    ;;

no_device)
    mkdir -p "$MFP_DEVICE_DIR"
    "$client" "$library" InitializeDriver GetScannerAbilityEx GetScannerStatus \
        GetScannerStatusEx InitializeScanner reload GetScannerStatusEx TerminateDriver \
        >"$work/d.out" || fail "client failed"
    # The update tool unloads the library after a failed InitializeDriver without calling
    # TerminateDriver: loading it again starts without a device object.
    expect "$work/d.out" \
        "InitializeDriver 0" \
        "GetScannerAbilityEx 0 connection=[] sub=[] model=[] version=[]" \
        "GetScannerStatus 1 status=129" \
        "GetScannerStatusEx 1 status=129" \
        "InitializeScanner 0" \
        "reload 1" \
        "GetScannerStatusEx 0 status=0" \
        "TerminateDriver 1"
    ;;

*)
    fail "unknown scenario"
    ;;
esac
echo PASS
