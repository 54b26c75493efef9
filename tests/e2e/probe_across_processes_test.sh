#!/usr/bin/env bash
# mfpsim serves a device in one process; mfpprobe, another process, finds it through the
# channel, and the control socket shows and steers what the device does.
set -euo pipefail
bin=$(cd "$1" && pwd)
# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices

start_simulator --log "$work/log" --device 0x0B02@3
[ -S "$MFP_DEVICE_DIR/usbscan3" ] || fail "no socket usbscan3"

out=$("$bin/mfpprobe") || fail "probe failed: $out"
grep -q "product id 0x0b02" <<<"$out" || fail "wrong product: $out"
grep -q "model      MF0B02 Scanner" <<<"$out" || fail "no model text: $out"
grep -q "#2 INQUIRY: 12 00 00 00 60 00 00 00 00 00" "$work/log" || fail "INQUIRY not logged"

# A CHECK CONDITION on the next TEST UNIT READY reaches the probe as the translated code.
"$bin/mfpsim" ctl fault 3 check,op=0x00,key=2,asc=0x04 >/dev/null
set +e
out=$("$bin/mfpprobe")
status=$?
set -e
[ $status -eq 1 ] || fail "probe should report the device error (exit $status)"
grep -q "unit ready   code 162, extended code 2001" <<<"$out" || fail "not-ready code missing: $out"

# A vanished device is not found at all.
"$bin/mfpsim" ctl disappear 3
[ ! -e "$MFP_DEVICE_DIR/usbscan3" ] || fail "socket still there"
set +e
"$bin/mfpprobe" >/dev/null 2>&1
status=$?
set -e
[ $status -eq 1 ] || fail "probe should find no device (exit $status)"
"$bin/mfpsim" ctl appear 3
"$bin/mfpprobe" >/dev/null || fail "device did not come back"

# The flash can be inspected: version texts, a region dumped to a file.
"$bin/mfpsim" ctl version 3 | grep -q "revision 1.20" || fail "version not shown"
"$bin/mfpsim" ctl dump-region 3 2 "$work/region2.bin" >/dev/null
[ "$(stat -c %s "$work/region2.bin")" -eq 524288 ] || fail "region 2 dump has the wrong size"
# A file named without its folder lands where the caller stands, not where the server runs.
mkdir "$work/caller"
(cd "$work/caller" && "$bin/mfpsim" ctl dump-region 3 2 relative.bin >/dev/null)
[ "$(stat -c %s "$work/caller/relative.bin")" -eq 524288 ] || fail "relative dump not in the caller's folder"
# A link planted under the name is not followed.
echo "keep me" >"$work/precious.txt"
ln -s "$work/precious.txt" "$work/caller/planted.bin"
if (cd "$work/caller" && "$bin/mfpsim" ctl dump-region 3 2 planted.bin >/dev/null 2>&1); then
  fail "dump-region followed a symbolic link"
fi
[ "$(cat "$work/precious.txt")" = "keep me" ] || fail "the link's target was changed"
"$bin/mfpsim" make-firmware --model "MF0B02 Scanner" --version 1.77 "$work/new.bin"
[ "$(stat -c %s "$work/new.bin")" -eq 393216 ] || fail "image has the wrong size"

"$bin/mfpsim" ctl stop
for _ in $(seq 50); do [ -e "$(simulator_pid_file)" ] || break; sleep 0.1; done
[ ! -e "$(simulator_pid_file)" ] || fail "mfpsim did not stop"
echo PASS
