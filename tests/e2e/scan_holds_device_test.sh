#!/usr/bin/env bash
# A scanning program holds the device from its scan window to the end of its page, so that no
# other program's window can come between its window and its scan (the page would be scanned
# with the other window and delivered as if whole). Made visible with a lamp that warms up: the
# scanning program waits for it between its attempts to set the window; another program that
# comes meanwhile is turned away at once as busy, and the page is the one asked for.
#   scan_holds_device_test.sh BIN_DIR BACKEND_DIR C_CLIENT SCENARIO   SCENARIO: mfpscan or scanimage
set -euo pipefail
bin=$1
backend_dir=$2
client=$3
scenario=$4

if [ "$scenario" = scanimage ] && ! command -v scanimage >/dev/null 2>&1; then
  echo "scanimage is not installed (Debian package sane-utils)"
  exit 77
fi
# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices
export LUMASCAN_LOCK_NAME=lumascan_scan_holds_${scenario}_$$
mkdir -p "$MFP_DEVICE_DIR"
use_sane_backend "$backend_dir"
scanner=
stop_scanner() { [ -n "$scanner" ] && kill -9 "$scanner" 2>/dev/null || true; }
at_exit stop_scanner
at_exit rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
fail_label=$scenario
show_on_failure '*.out' '*.err'

start_simulator --device 0x0336@0
ctl() { "$bin/mfpsim" ctl "$@"; }

# scan NAME [WRAPPER...]: becomes the scanning program (exec), which scans one gray page of
# 50 x 60 mm at 150 dpi into NAME.pnm.
scan() {
  local name=$1
  shift
  if [ "$scenario" = mfpscan ]; then
    exec "$@" "$bin/mfpscan" --mode gray --resolution 150 --area 0,0,50,60 \
      --output "$work/$name.pnm" >"$work/$name.out" 2>"$work/$name.err"
  else
    exec "$@" "${scanimage[@]}" -d lumascan:HX5500Z --mode Gray --resolution 150 -x 50 -y 60 \
      --format=pnm >"$work/$name.pnm" 2>"$work/$name.err"
  fi
}
lamp_reads() { ctl log 0 | grep -c "READ(10) type 0xa0" || true; }

(scan reference timeout 120) || fail "the scan with the lamp ready failed"

# The lamp warms up for three of its status reads: the scanning program waits a second or two
# after each.
ctl scanner 0 lamp=warming warmup_reads=3 >/dev/null
ctl clear-log 0 >/dev/null
scan warming timeout 120 &
scanner=$!
for _ in $(seq 600); do
  [ "$(lamp_reads)" -ge 1 ] && break
  sleep 0.02
done
[ "$(lamp_reads)" -ge 1 ] || fail "the scanning program did not ask for the lamp"

# Another program meanwhile: turned away at once, busy, without reaching the device.
"$client" "$bin/liblumascan.so" InitializeDriver InitializeScanner GetScannerStatusEx \
  TerminateDriver >"$work/other.out" 2>"$work/other.err" || fail "the other program failed"
grep -qx "InitializeScanner 0" "$work/other.out" ||
  fail "another program reached the device while the scanning program waited for the lamp"
grep -q "^GetScannerStatusEx 1 status=2000" "$work/other.out" ||
  fail "the other program was not told that the device is busy"

status=0
wait "$scanner" || status=$?
scanner=
[ "$status" = 0 ] || fail "the scan with the lamp warming up failed (exit $status)"
cmp -s "$work/warming.pnm" "$work/reference.pnm" || fail "the page is not the one asked for"
echo "PASS ($scenario)"
