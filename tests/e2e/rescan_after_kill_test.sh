#!/usr/bin/env bash
# A scanning program killed (SIGKILL) in the middle of its page, while it holds the device's lock
# for its scan: the next scan, by mfpscan or by scanimage through the SANE backend, works at
# once, equals the page scanned before, and the user is told that the lock was recovered (never
# "the device does not answer (code 150)" or "Device busy").
#   rescan_after_kill_test.sh BIN_DIR BACKEND_DIR SCENARIO      SCENARIO: mfpscan or scanimage
set -euo pipefail
bin=$1
backend_dir=$2
scenario=$3

if [ "$scenario" = scanimage ] && ! command -v scanimage >/dev/null 2>&1; then
  echo "scanimage is not installed (Debian package sane-utils)"
  exit 77
fi
# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices
export LUMASCAN_LOCK_NAME=lumascan_rescan_${scenario}_$$
mkdir -p "$MFP_DEVICE_DIR"
use_sane_backend "$backend_dir"
scanner=
stop_scanner() { [ -n "$scanner" ] && kill -9 "$scanner" 2>/dev/null || true; }
at_exit stop_scanner
at_exit rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
fail_label=$scenario
show_on_failure '*.err'

start_simulator --device 0x0336@0
ctl() { "$bin/mfpsim" ctl "$@"; }

# scan NAME [WRAPPER...]: becomes the scanning program (exec; under WRAPPER when given), which
# scans one gray page of 50 x 100 mm at 150 dpi into NAME.pnm (messages in NAME.err). In the
# background $! is the program's pid.
scan() {
  local name=$1
  shift
  if [ "$scenario" = mfpscan ]; then
    exec "$@" "$bin/mfpscan" --mode gray --resolution 150 --area 0,0,50,100 \
      --output "$work/$name.pnm" >"$work/$name.out" 2>"$work/$name.err"
  else
    exec "$@" "${scanimage[@]}" -d lumascan:HX5500Z --mode Gray --resolution 150 -x 50 -y 100 \
      --format=pnm >"$work/$name.pnm" 2>"$work/$name.err"
  fi
}
# scan_and_wait NAME: scans; its exit status, or 124 when it did not end within two minutes.
scan_and_wait() { (scan "$1" timeout 120); }

scan_and_wait reference || fail "the first scan failed"
[ -s "$work/reference.pnm" ] || fail "the first scan is empty"

# The page stalls at its line 300 for a few seconds: the scanning program is in the middle of
# its page, holding the lock, when it is killed.
ctl scanner 0 stall=300:4000 >/dev/null
ctl clear-log 0 >/dev/null
scan killed &
scanner=$!
for _ in $(seq 600); do
  [ "$(ctl log 0 | grep -c 'READ(10) type 0x00')" -ge 2 ] && break
  sleep 0.05
done
[ "$(ctl log 0 | grep -c 'READ(10) type 0x00')" -ge 2 ] || fail "the scan did not reach its page"
sleep 0.3
kill -9 "$scanner"
wait "$scanner" 2>/dev/null || true
scanner=
ctl scanner 0 faults=none >/dev/null

# The first scan after the kill.
status=0
scan_and_wait rescan || status=$?
[ "$status" != 124 ] || fail "the rescan hung"
[ "$status" = 0 ] || fail "the first scan after the kill failed (exit $status)"
cmp -s "$work/rescan.pnm" "$work/reference.pnm" || fail "the rescan differs from the first scan"
grep -qF "mfp: the program that held the device lock ended without releasing it (killed or crashed) in the middle of a scan; the lock is recovered." \
  "$work/rescan.err" || fail "the user was not told that the lock was recovered"
! grep -q "code 150\|Device busy\|in use by another program" "$work/rescan.err" ||
  fail "the rescan was told the device is busy"
echo "PASS ($scenario)"
