#!/usr/bin/env bash
# The whole update as a user runs it: fwlaunch, kestrix_cmd and both libraries as processes in a
# firmware package folder, against a simulated device served by mfpsim.
#   update_launcher_test.sh BIN_DIR SOURCE_DIR SCENARIO
set -euo pipefail
bin=$1
source=$2
scenario=$3

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices
export QT_QPA_PLATFORM=offscreen  # no display: boxes go to the terminal
package=$work/package

fail_label=$scenario
show_on_failure launcher.err

serve() {  # serve CONFIG-FILE
  start_simulator --log "$work/exchanges.log" "$1"
}

launch() {
  (cd "$package" && env -u XDG_RUNTIME_DIR "$package/fwlaunch") >"$work/launcher.out" 2>"$work/launcher.err" ||
    fail "fwlaunch exited with $?"
}

setting() {  # setting NAME
  "$bin/mfpsim" ctl settings 0 | sed -n "s/^$1 = //p"
}

# The boxes written to the terminal, as "[Caption] text" blocks.
boxes() { cat "$work/launcher.err"; }

scripts=$source/scripts
"$scripts/make-firmware-package.sh" "$bin" "$package" HX5500Z 1.90 1.95 2.00

case $scenario in
whole-road)
  # Greek on older firmware: written back as the name older firmware knows, with the note.
  sed 's/^Language = 1$/Language = 15/' "$source/sim/configs/fax-model-before-update.conf" \
    >"$work/device.conf"
  serve "$work/device.conf"
  "$bin/mfpsim" ctl settings 0 >"$work/before.txt"
  launch
  "$bin/mfpsim" ctl settings 0 >"$work/after.txt"
  "$bin/mfpsim" ctl version 0 | grep -q "^revision 2.00" || fail "the third image is not in effect"
  diff "$work/before.txt" "$work/after.txt" >"$work/diff.txt" || true
  [ "$(grep -c '^[<>]' "$work/diff.txt")" -eq 2 ] || fail "settings changed: $(cat "$work/diff.txt")"
  grep -q "^< Language = 15" "$work/diff.txt" && grep -q "^> Language = 18" "$work/diff.txt" ||
    fail "language not corrected: $(cat "$work/diff.txt")"
  "$bin/mfpsim" ctl controller 0 | grep -q "toner install mode  1" || fail "toner mode not restored"
  [ ! -e "$package/TalmorConfig.txt" ] || fail "the settings file is left behind"
  boxes | grep -q "The firmware of your HX5500Z is now version 2.00. Your settings were restored." ||
    fail "no report box"
  boxes | grep -q "(The message for reboot on LCD may be wrong.)" || fail "no appendix"
  grep -q "^result=1" "$package/hx5500z.ini" || fail "the tool did not record its success"
  grep -q "^Writing image 2 of 3: HX5500Z_main.scc$" "$work/launcher.out" ||
    fail "the image being written is not named: $(cat "$work/launcher.out")"
  grep -q "Do not switch the device off" "$work/launcher.out" || fail "no word about the power"
  ! grep -q "XDG_RUNTIME_DIR\|QStandardPaths" "$work/launcher.out" "$work/launcher.err" ||
    fail "Qt's notes on the terminal"
  ;;

no-update-ini)
  serve "$source/sim/configs/fax-model-before-update.conf"
  rm "$package/hx5500z.ini"
  launch
  # Each start of the tool links once (one INQUIRY); the folder is no firmware file.
  [ "$(grep -c ' INQUIRY: ' "$work/exchanges.log")" -eq 3 ] || fail "the tool did not run three times"
  grep -q "^result=0" "$package/hx5500z.ini" || fail "the tool did not record its failure"
  # Three failed runs: no report claims success; the last box says what was not written.
  boxes | grep -q "The firmware update failed." || fail "no failure box"
  [ "$(boxes | grep -c '^(no file named in hx5500z.ini)$')" -eq 3 ] || fail "the box does not name the runs"
  "$bin/mfpsim" ctl version 0 | grep -q "^revision 1.50" || fail "the firmware changed"
  ;;

no-device)
  mkdir -p "$MFP_DEVICE_DIR"
  launch
  boxes | grep -q "Port not open" || fail "no 'Port not open' box"
  ! grep -q "^\[result\]" "$package/hx5500z.ini" || fail "the tool was started"
  [ ! -e "$package/TalmorConfig.txt" ] || fail "a settings file of zero codes is left"
  ;;

tool-missing)
  serve "$source/sim/configs/fax-model-before-update.conf"
  rm "$package/kestrix_cmd"
  launch
  boxes | grep -q "kestrix_cmd not run." || fail "no 'kestrix_cmd not run.' box"
  boxes | grep -q "The saved settings are kept in $package/TalmorConfig.txt." ||
    fail "the box does not say where the settings are"
  grep -q "^Language=German" "$package/TalmorConfig.txt" || fail "the settings file is gone"
  ;;

import-fails)
  serve "$source/sim/configs/fax-model-before-update.conf"
  "$bin/mfpsim" ctl fault 0 check,op=0x2a,type=0x5a,key=4 >/dev/null
  launch
  boxes | grep -q "Port writting failure" || fail "no import failure box"
  [ -e "$package/TalmorConfig.txt" ] || fail "the settings file is gone"
  "$bin/mfpsim" ctl version 0 | grep -q "^revision 1.95" || fail "the third image was written"
  ;;

model-without-fax)
  # The driver does not know this model, so the tool links nothing; the settings still go back,
  # and the fax bytes are sent as zeros.
  cat >"$work/device.conf" <<CONF
[device]
product = 0x0335
[settings]
Language = 2
NoOfRing = 5
HeaderName = "Left over"
CONF
  serve "$work/device.conf"
  rm "$package/kestrix_cmd"
  launch  # without the tool the settings file stays for a look
  grep -q "^\[Copy\]" "$package/TalmorConfig.txt" || fail "no Copy section"
  ! grep -q "^\[Fax" "$package/TalmorConfig.txt" || fail "fax sections for the model without fax"
  rm "$package/TalmorConfig.txt" "$work/launcher.err"
  ln -s "$bin/kestrix_cmd" "$package/kestrix_cmd"
  launch
  [ "$(setting Language)" = 2 ] || fail "the language did not come back"
  [ "$(setting NoOfRing)" = 0 ] && [ -z "$(setting HeaderName)" ] || fail "fax bytes not sent as zeros"
  # The tool finds no device it knows: the last box says so instead of the package's report.
  ! boxes | grep -q "is now version" || fail "the report claims an update that did not happen"
  boxes | grep -q "The firmware update failed." || fail "no failure box"
  ;;

rerun-keeps-settings)
  # A user's first run fails at the import (the new firmware has reset the device's settings);
  # the obvious next step is to run the launcher again. No settings are lost: the first run's
  # file is kept under a dated name, and --restore of it brings every setting back.
  serve "$source/sim/configs/fax-model-before-update.conf"
  "$bin/mfpsim" ctl settings 0 >"$work/before.txt"
  "$bin/mfpsim" ctl fault 0 check,op=0x2a,type=0x5a,key=4 >/dev/null
  launch
  cp "$work/launcher.err" "$work/first-run.err"
  grep -q "Port writting failure" "$work/first-run.err" || fail "no import failure box"
  ! grep -q "is now version" "$work/first-run.err" || fail "the first run claimed success"
  grep -q "The saved settings are kept in $package/TalmorConfig.txt." "$work/first-run.err" ||
    fail "the first run does not say where the settings are"
  [ "$(setting Language)" = 0 ] || fail "the new firmware did not reset the settings"
  cp "$package/TalmorConfig.txt" "$work/first-run-settings.txt"

  launch  # the second run succeeds
  dated=$(ls "$package" | grep -E '^TalmorConfig-[0-9]{8}-[0-9]{6}\.txt$' || true)
  [ "$(printf '%s\n' "$dated" | grep -c .)" -eq 1 ] || fail "no single dated settings file: $dated"
  cmp -s "$package/$dated" "$work/first-run-settings.txt" || fail "the first run's settings changed"
  [ ! -e "$package/TalmorConfig.txt" ] || fail "the second run's own file is left behind"
  boxes | grep -q "is now version 2.00" || fail "no report after a successful run"
  boxes | grep -q "Settings saved by an earlier run are kept in $package/$dated" ||
    fail "the last box does not name the kept file"

  (cd "$package" && LC_ALL=el_GR.UTF-8 "$package/fwlaunch" --restore "$dated") \
    >"$work/launcher.out" 2>"$work/launcher.err" || fail "fwlaunch --restore exited with $?"
  boxes | grep -q "^Success$" || fail "no success box for the restore"
  "$bin/mfpsim" ctl settings 0 >"$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" >"$work/diff.txt" ||
    fail "settings not all back: $(cat "$work/diff.txt")"
  "$bin/mfpsim" ctl controller 0 | grep -q "toner install mode  1" || fail "toner mode not restored"
  cmp -s "$package/$dated" "$work/first-run-settings.txt" || fail "the restore changed its file"
  ;;

command-line)
  # Arguments never reach Qt; --help and --version answer without touching the device.
  serve "$source/sim/configs/fax-model-before-update.conf"
  "$bin/mfpsim" ctl clear-log 0 >/dev/null
  "$package/fwlaunch" --help >"$work/help.txt" 2>&1 || fail "--help exited with $?"
  grep -q "^Usage: fwlaunch \[--restore FILE\]" "$work/help.txt" || fail "no usage text"
  "$package/fwlaunch" --version >"$work/version.txt" 2>&1 || fail "--version exited with $?"
  grep -Eq "^fwlaunch [0-9]+\.[0-9]+" "$work/version.txt" || fail "no version: $(cat "$work/version.txt")"
  [ ! -s "$work/exchanges.log" ] || fail "--help or --version talked to the device"
  [ ! -e "$package/TalmorConfig.txt" ] || fail "--help or --version exported settings"
  (cd "$package" && "$package/fwlaunch" -h) | grep -q "^Usage: fwlaunch \[--restore FILE\]" ||
    fail "-h is no help"
  # Nothing not understood starts the update: a forgotten value, a misspelt or unknown option,
  # a Qt option, a stray word. Each ends with the usage and exit code 2, the device untouched.
  for arguments in "--restore" "--resotre $package/TalmorConfig-old.txt" "--restore=" \
                   "-platform nonexistent" "--unknown" "extra" "--restore a --restore b"; do
    status=0
    # shellcheck disable=SC2086
    (cd "$package" && "$package/fwlaunch" $arguments) >"$work/launcher.out" 2>"$work/launcher.err" ||
      status=$?
    [ "$status" -eq 2 ] || fail "fwlaunch $arguments exited with $status, not 2"
    grep -q "^Usage: fwlaunch" "$work/launcher.err" || fail "fwlaunch $arguments showed no usage"
    grep -q "nothing was done" "$work/launcher.err" || fail "fwlaunch $arguments gave no reason"
  done
  [ ! -s "$work/exchanges.log" ] || fail "a refused command line talked to the device"
  [ ! -e "$package/TalmorConfig.txt" ] || fail "a refused command line exported settings"
  "$bin/mfpsim" ctl version 0 | grep -q "^revision 1.50" || fail "the firmware changed"
  stop_simulator
  # Without a device the run ends at the export.
  (cd "$package" && "$package/fwlaunch") \
    >"$work/launcher.out" 2>"$work/launcher.err" || fail "fwlaunch exited with $?"
  boxes | grep -q "Port not open" || fail "the launcher did not run"
  ;;

restore-without-settings)
  # --restore of a file that holds none of the settings (one line "x", another program's INI
  # file) says so and sends nothing; the device keeps its settings.
  serve "$source/sim/configs/fax-model-before-update.conf"
  "$bin/mfpsim" ctl settings 0 >"$work/before.txt"
  printf 'x\n' >"$package/stray.txt"
  printf '[Desktop Entry]\nName=Editor\n' >"$package/other.ini"
  for file in stray.txt other.ini; do
    (cd "$package" && "$package/fwlaunch" --restore "$file") \
      >"$work/launcher.out" 2>"$work/launcher.err" || fail "fwlaunch --restore exited with $?"
    boxes | grep -qF "The settings file $file holds none of the device's settings; nothing was sent." ||
      fail "no refusal for $file"
    ! boxes | grep -q "^Success" || fail "a success box for $file"
  done
  ! grep -q ": 2a 00 5a " "$work/exchanges.log" || fail "settings were sent"
  "$bin/mfpsim" ctl settings 0 >"$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" >"$work/diff.txt" ||
    fail "the settings changed: $(cat "$work/diff.txt")"
  ;;

planted-library)
  # An installed launcher, started in a folder where somebody left a liborvella.so: the
  # library comes from the program's folder or the system's search path, never from there.
  mkdir -p "$work/installed" "$work/somewhere"
  ln -s "$bin/fwlaunch" "$work/installed/fwlaunch"
  echo "planted" >"$work/somewhere/liborvella.so"
  (cd "$work/somewhere" && LD_LIBRARY_PATH=$bin "$work/installed/fwlaunch") \
    >"$work/launcher.out" 2>"$work/launcher.err" || fail "fwlaunch exited with $?"
  ! boxes | grep -q "orvella.dll not found." || fail "the planted file was taken for the library"
  boxes | grep -q "Port not open" || fail "the system's library did not run"
  ;;

*)
  fail "no such scenario"
  ;;
esac
echo "PASS $scenario"
