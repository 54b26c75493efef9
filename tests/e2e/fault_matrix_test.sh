#!/usr/bin/env bash
# The update road end to end under the faults of the simulated device: the launcher, the update
# tool and both libraries as processes in a firmware package folder, mfpsim injecting the fault.
# Each scenario checks what the user is told, that the settings file is kept where the settings
# are not back on the device, and that a later update brings the device to the new firmware.
# docs/fault-matrix.md lists the scenarios and what the user sees in each.
#   fault_matrix_test.sh BIN_DIR SOURCE_DIR SCENARIO
set -euo pipefail
bin=$1
source=$2
scenario=$3

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
stop_launcher() { [ -f "$work/launcher.pid" ] && kill "$(cat "$work/launcher.pid")" 2>/dev/null || true; }
at_exit stop_launcher
export MFP_DEVICE_DIR=$work/devices
export QT_QPA_PLATFORM=offscreen  # no display: boxes and status lines go to the terminal
# A device that stops answering is given up after this long per transfer (the delivered time-out
# is a minute); every run below must end well within the test's time-out.
export MFP_DEVICE_TIMEOUT_MS=3000
package=$work/package
conf=$source/sim/configs/fax-model-before-update.conf

fail_label=$scenario
show_on_failure 'launcher*.err'

ctl() { "$bin/mfpsim" ctl "$@" >/dev/null; }
settings() { "$bin/mfpsim" ctl settings 0; }
revision() { "$bin/mfpsim" ctl version 0 | sed -n 's/^revision //p'; }
toner_mode() { "$bin/mfpsim" ctl controller 0 | sed -n 's/^toner install mode *//p'; }
needs_recovery() { "$bin/mfpsim" ctl flash 0 | grep -qi "recovery.*yes"; }

# launch [NAME]: runs fwlaunch in the package folder, its terminal output in $work/NAME.err. A
# run that does not end within four minutes is a hang.
launch() {
  local name=${1:-launcher}
  (cd "$package" && timeout 240 "$package/fwlaunch") >"$work/$name.out" 2>"$work/$name.err" ||
    fail "fwlaunch ended with $? (124: it hung)"
}
told() { grep -qF -- "$1" "$work/${2:-launcher}.err"; }
kept_note() { echo "The saved settings are kept in $package/TalmorConfig.txt."; }

# The settings file holds the user's settings, not factory values nor zeros.
file_holds_user_settings() {
  [ -f "$package/TalmorConfig.txt" ] || fail "the settings file is gone"
  grep -q "^Language=German" "$package/TalmorConfig.txt" &&
    grep -q "^HeaderName=Acme Office" "$package/TalmorConfig.txt" ||
    fail "the settings file does not hold the user's settings: $(head -5 "$package/TalmorConfig.txt")"
}
no_firmware_written() {
  [ "$(revision)" = 1.50 ] || fail "firmware was written: the device carries $(revision)"
  ! grep -q "^\[result\]" "$package/hx5500z.ini" || fail "the tool was started"
}
# A later update without faults: the device carries the new firmware, and (when the settings
# were still on the device) the user's settings, as before the first attempt.
recovers() {
  ctl clear-faults 0
  ctl appear 0
  rm -f "$package/TalmorConfig.txt"
  launch again
  [ "$(revision)" = 2.00 ] || fail "a later update left the device at $(revision)"
  ! needs_recovery || fail "the device still needs recovery"
  told "is now version 2.00" again || fail "no report after the later update"
}
settings_as_before() {
  settings >"$work/after.txt"
  diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" ||
    fail "the user's settings changed: $(cat "$work/diff.txt")"
  [ "$(toner_mode)" = 1 ] || fail "toner mode is $(toner_mode)"
}

"$source/scripts/make-firmware-package.sh" "$bin" "$package" HX5500Z 1.90 1.95 2.00
# The language stays as it is on older firmware only when no correction applies: German.
start_simulator --log "$work/exchanges.log" "$conf"
settings >"$work/before.txt"

case $scenario in
vanish-export)
  ctl fault 0 disappear,op=0x28,type=0x57,phase=data
  launch
  told "Port reading failure" || fail "no read failure box"
  ! told "kept in" || fail "a note about a settings file that holds nothing"
  [ ! -e "$package/TalmorConfig.txt" ] || fail "a settings file of zero codes is left"
  no_firmware_written
  recovers
  settings_as_before
  ;;

vanish-toner-read)
  ctl fault 0 disappear,op=0x28,type=0x54,phase=data
  launch
  told "Port reading failure" && told "$(kept_note)" || fail "no box with the kept note"
  file_holds_user_settings
  no_firmware_written
  recovers
  settings_as_before
  ;;

vanish-image-1)
  # Unplugged during the fifth piece of the first image: the tool reports it, the launcher
  # cannot write the settings back and keeps them.
  ctl fault 0 disappear,op=0x2a,type=0x86,nth=5,phase=data
  launch
  told "Status: Driver or Device not found" || fail "the tool did not report the failed write"
  told "Port not open" && told "$(kept_note)" || fail "no box with the kept note"
  file_holds_user_settings
  ctl appear 0
  [ "$(revision)" = 1.50 ] || fail "an image took effect"
  recovers
  settings_as_before  # the first image never took effect: the settings stayed on the device
  ;;

vanish-image-2)
  # The first image is in effect (factory settings on the device); the second one is cut off.
  ctl fault 0 disappear,op=0x2a,type=0x86,nth=21,phase=data
  launch
  told "Port not open" && told "$(kept_note)" || fail "no box with the kept note"
  file_holds_user_settings
  ctl appear 0
  [ "$(revision)" = 1.90 ] || fail "the device carries $(revision), not the first image"
  recovers
  ;;

vanish-import)
  ctl fault 0 disappear,op=0x2a,type=0x5a,phase=data
  launch
  told "Port writting failure" && told "$(kept_note)" || fail "no box with the kept note"
  file_holds_user_settings
  ctl appear 0
  [ "$(revision)" = 1.95 ] || fail "the third image was written"
  recovers
  ;;

vanish-toner-write)
  ctl fault 0 disappear,op=0x2a,type=0x54,phase=data
  launch
  told "Port writting failure" && told "$(kept_note)" || fail "no box with the kept note"
  file_holds_user_settings
  ctl appear 0
  [ "$(revision)" = 1.95 ] || fail "the third image was written"
  recovers
  ;;

vanish-image-3)
  # The settings are back; the third image is cut off. The user must not be told that the
  # firmware is now 2.00.
  ctl fault 0 disappear,op=0x2a,type=0x86,nth=37,phase=data
  launch
  told "Status: Driver or Device not found" || fail "the tool did not report the failed write"
  ! told "is now version 2.00" || fail "the final box reports success after a failed update"
  ctl appear 0
  [ "$(revision)" = 1.95 ] || fail "the device carries $(revision)"
  ;;

stops-answering)
  # The device stops answering in the middle of the first image: every wait is bounded, the
  # tool gives up, the settings go back, and the last box names the images not written. The
  # simulated device ends the exchange its host gave up on, so a later update recovers it.
  ctl fault 0 delay,ms=20000,repeat,op=0x2a,type=0x86,nth=3
  launch
  told "Status: Driver or Device not found" || fail "the tool did not report the failed write"
  told "The firmware update failed." && told "HX5500Z_boot.scc" ||
    fail "the last box does not say which image was not written"
  ! told "is now version 2.00" || fail "the last box reports success after a failed update"
  settings_as_before
  sleep 20
  recovers
  ;;

status-one)
  # A status byte of 1 on the export: a failed read. On a piece of the first image: that
  # image fails, the second one writes the whole region and the road ends well.
  ctl fault 0 status,value=1,op=0x28,type=0x57
  launch first
  told "Port reading failure" first || fail "no read failure box"
  no_firmware_written
  ctl fault 0 status,value=1,op=0x2a,type=0x86,nth=4
  launch
  told "Status: Driver or Device not found" || fail "the tool did not report the failed write"
  [ "$(revision)" = 2.00 ] || fail "the device carries $(revision)"
  # The second image wrote the whole region, but the first run failed: the last box says so
  # rather than repeating the package's report.
  told "The firmware update failed." && told "HX5500Z_boot.scc" ||
    fail "the last box does not name the image that was not written"
  settings_as_before
  ;;

short-settings-record)
  ctl fault 0 short-read,op=0x28,type=0x57,length=20
  launch
  told "Read data abnormal" || fail "a short settings record passed"
  [ ! -e "$package/TalmorConfig.txt" ] || fail "a settings file of a short record is left"
  no_firmware_written
  recovers
  settings_as_before
  ;;

short-toner-mode)
  ctl fault 0 short-read,op=0x28,type=0x54,length=0
  launch
  told "Read data abnormal" && told "$(kept_note)" || fail "a missing toner mode passed"
  no_firmware_written
  recovers
  settings_as_before
  ;;

check-toner-read)
  # One CHECK CONDITION on the toner mode's read: before, the mode was written back as 0.
  ctl fault 0 check,op=0x28,type=0x54,key=2,asc=0x04
  launch
  told "Port reading failure" && told "$(kept_note)" || fail "no box for the failed toner read"
  no_firmware_written
  recovers
  settings_as_before
  ;;

kill-tool)
  # The update tool killed in the middle of the first image: the launcher goes on, tells where
  # the settings are, and a later update recovers the device.
  ctl fault 0 delay,ms=1500,op=0x2a,type=0x86,nth=4
  (cd "$package" && exec timeout 240 "$package/fwlaunch") >"$work/launcher.out" 2>"$work/launcher.err" &
  launcher=$!
  echo "$launcher" >"$work/launcher.pid"
  tool=
  for _ in $(seq 100); do
    tool=$(pgrep -P "$(pgrep -P "$launcher" | head -1)" 2>/dev/null | head -1 || true)
    [ -n "$tool" ] && grep -q "type 0x86" "$work/exchanges.log" 2>/dev/null && break
    sleep 0.1
  done
  [ -n "$tool" ] || fail "the tool did not start"
  kill -KILL "$tool"
  wait "$launcher" || fail "fwlaunch ended with $?"
  rm -f "$work/launcher.pid"
  # The simulated device ends the killed tool's exchange with its connection: the second
  # image writes the whole region and the road ends with the settings back.
  [ "$(revision)" = 2.00 ] || fail "the device carries $(revision)"
  ! needs_recovery || fail "the device still needs recovery"
  settings_as_before
  ;;

kill-launcher)
  # The launcher killed while the tool writes the first image: the tool finishes its image, the
  # settings file stays with the user's settings, and a later update recovers the device.
  ctl fault 0 delay,ms=1500,op=0x2a,type=0x86,nth=4
  (cd "$package" && exec "$package/fwlaunch") >"$work/launcher.out" 2>"$work/launcher.err" &
  launcher=$!
  for _ in $(seq 100); do
    grep -q "type 0x86" "$work/exchanges.log" 2>/dev/null && break
    sleep 0.1
  done
  kill -KILL "$launcher"
  wait "$launcher" 2>/dev/null || true
  for _ in $(seq 100); do  # the orphaned tool ends on its own
    grep -q "^\[result\]" "$package/hx5500z.ini" && break
    sleep 0.1
  done
  file_holds_user_settings
  [ "$(revision)" = 1.90 ] || fail "the device carries $(revision), not the first image"
  recovers
  ;;

*)
  fail "no such scenario"
  ;;
esac
echo "PASS $scenario"
