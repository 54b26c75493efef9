#!/usr/bin/env bash
# The update tool as the launcher starts it, a process with a firmware path and no display,
# against a simulated device served by mfpsim.
#   update_tool_test.sh BIN_DIR SCENARIO
set -euo pipefail
bin=$1
scenario=$2

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
package=$work/package
mkdir -p "$package" "$MFP_DEVICE_DIR"
ln -s "$bin/kestrix_cmd" "$package/kestrix_cmd"
ln -s "$bin/liblumascan.so" "$package/liblumascan.so"

fail_label=$scenario
show_on_failure terminal
serve() { start_simulator --log "$work/exchanges.log" --device 0x0336@0; }
update() {  # update IMAGE: the tool's exit code is not what counts, its result entry is
  env -u XDG_RUNTIME_DIR "$package/kestrix_cmd" "$1" >"$work/terminal" 2>&1 || true
}
result() { sed -n 's/^result=//p' "$package/hx5500z.ini" 2>/dev/null; }
revision() { "$bin/mfpsim" ctl version 0 | sed -n 's/^revision //p'; }

case $scenario in
writes-the-image)
  serve
  "$bin/mfpsim" make-firmware --model HX5500Z --version 1.88 --size 393216 "$work/new image.scc"
  update "$work/new image.scc"
  [ "$(result)" = 1 ] || fail "result is '$(result)'"
  [ "$(revision)" = 1.88 ] || fail "the device carries $(revision)"
  # The whole region: the image, zero bytes up to the flash size, then its checksum.
  "$bin/mfpsim" ctl dump-region 0 2 "$work/region.bin" >/dev/null
  cp "$work/new image.scc" "$work/padded.bin"
  truncate -s 524288 "$work/padded.bin"
  cmp -s "$work/region.bin" "$work/padded.bin" || fail "the region does not hold the padded image"
  [ "$(grep -c 'SEND(10) type 0x86: 2a 00 86 00 00 02 00 80 00 00' "$work/exchanges.log")" -eq 16 ] ||
    fail "not 16 pieces of 0x8000"
  sum=$(od -An -v -tu1 "$work/new image.scc" | tr -s ' ' '\n' | awk '{s+=$1} END {printf "%08x", s}')
  expected="out 4: ${sum:0:2} ${sum:2:2} ${sum:4:2} ${sum:6:2}"
  grep -q "$expected" "$work/exchanges.log" || fail "checksum $expected not sent"
  grep -q "Status: Device connected" "$work/terminal" || fail "no status line"
  ! grep -q "XDG_RUNTIME_DIR\|QStandardPaths" "$work/terminal" || fail "Qt's notes on the terminal"
  ;;
wrong-checksum)
  serve
  "$bin/mfpsim" ctl reject-firmware 0
  "$bin/mfpsim" make-firmware --model HX5500Z --version 1.88 "$work/new.scc"
  update "$work/new.scc"
  [ "$(result)" = 0 ] || fail "result is '$(result)'"
  [ "$(revision)" = 1.50 ] || fail "the device took the image"
  grep -q "Status: Driver or Device not found" "$work/terminal" || fail "no failure status"
  ! grep -q "Warning" "$work/terminal" || fail "a box for a failed write"
  ;;
no-device)
  "$bin/mfpsim" make-firmware --model HX5500Z --version 1.88 "$work/new.scc"
  update "$work/new.scc"
  [ "$(result)" = 0 ] || fail "result is '$(result)'"
  grep -q "Driver or Device not found" "$work/terminal" || fail "no box"
  grep -q "Please check driver is installed or Device is connected properly." "$work/terminal" ||
    fail "no box text"
  ;;
image-too-large)
  serve
  head -c 524289 /dev/zero >"$work/large.scc"
  update "$work/large.scc"
  [ "$(result)" = 0 ] || fail "result is '$(result)'"
  grep -q "Firmware size > Flash Size" "$work/terminal" || fail "no size box"
  grep -q "Firmware size:524289" "$work/terminal" && grep -q "Flash Size:524288" "$work/terminal" ||
    fail "the box does not give both sizes"
  ! grep -q "SEND(10) type 0x86" "$work/exchanges.log" || fail "something was written"
  ;;
not-a-regular-file)
  # A pipe, a file without a size and an empty file would be read as an image of no bytes and
  # written as a zero-filled region: each is refused before anything is sent.
  serve
  "$bin/mfpsim" make-firmware --model HX5500Z --version 1.88 "$work/new.scc"
  : >"$work/empty.scc"
  for image in pipe /proc/version "$work/empty.scc"; do
    rm -f "$package/hx5500z.ini"
    if [ "$image" = pipe ]; then
      "$package/kestrix_cmd" <(cat "$work/new.scc") >"$work/terminal" 2>&1 || true
    else
      update "$image"
    fi
    [ "$(result)" = 0 ] || fail "$image: result is '$(result)'"
    grep -q "Read file error!" "$work/terminal" || fail "$image: no 'Read file error!' box"
  done
  ! grep -q "SEND(10) type 0x86" "$work/exchanges.log" || fail "something was written"
  [ "$(revision)" = 1.50 ] || fail "the firmware changed"
  ;;
option-like-arguments)
  # A misspelt option, a short one or a second argument is refused (exit 2) before the window,
  # the driver or the device; a firmware file named like an option runs as ./-name.
  serve
  "$bin/mfpsim" make-firmware --model HX5500Z --version 1.88 "$work/new.scc"
  for arguments in "-h" "--hlep" "-x" "--" "$work/new.scc --dry-run" "$work/new.scc $work/other.scc"; do
    status=0
    # shellcheck disable=SC2086
    timeout 60 env -u XDG_RUNTIME_DIR "$package/kestrix_cmd" $arguments >"$work/terminal" 2>&1 ||
      status=$?
    [ "$status" -eq 2 ] || fail "kestrix_cmd $arguments exited with $status, not 2 (124: it ran on)"
    grep -q "nothing was done" "$work/terminal" || fail "kestrix_cmd $arguments gave no reason"
  done
  [ ! -s "$work/exchanges.log" ] || fail "a refused command line talked to the device"
  [ ! -e "$package/hx5500z.ini" ] || fail "a refused command line wrote a result"
  [ "$(revision)" = 1.50 ] || fail "the firmware changed"
  cp "$work/new.scc" "$package/-x.scc"
  (cd "$package" && env -u XDG_RUNTIME_DIR ./kestrix_cmd -x.scc >"$work/terminal" 2>&1) || true
  [ "$(result)" = 1 ] || fail "an existing file named like an option was not written: $(result)"
  [ "$(revision)" = 1.88 ] || fail "the device carries $(revision)"
  ;;
*)
  fail "no such scenario"
  ;;
esac
echo "PASS $scenario"
