#!/usr/bin/env bash
# mfpscan as a user runs it against the simulated device in another process: every sheet of
# the feeder into numbered files, refusals taken for failures, areas the scanner or the scan
# record cannot hold refused before anything is scanned, and each page streamed to its file.
#   mfpscan_test.sh BIN_DIR SCENARIO
#   feeder-batch   three sheets: three files, then the feeder is empty; an empty feeder fails
#   feeder-names   the feeder needs %d in the output name; nothing but %d and %% follows a %
#   refusal        SetScanParameter refused without a code of its own: a failure, no scan
#   beyond-bed     an area beyond the flatbed is refused, nothing is sent to the device
#   field-widths   a page longer than the scan record's 16-bit line count is refused
#   streaming      the page's lines are in its file while the device still scans
set -euo pipefail
bin=$1
scenario=$2

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
stop_scan() { [ -n "${scan_pid:-}" ] && kill -9 "$scan_pid" 2>/dev/null || true; }
at_exit stop_scan
export MFP_DEVICE_DIR=$work/devices
export LUMASCAN_LOCK_NAME=lumascan_mfpscan_${scenario}_$$
at_exit rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
fail_label=$scenario

ctl() { "$bin/mfpsim" ctl "$@"; }
# mfpscan ARGUMENTS...: runs it, its exit status in $status, its messages in $work/err.
scan() {
    status=0
    timeout 120 "$bin/mfpscan" "$@" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" != 124 ] || fail "mfpscan hung: $(cat "$work/err")"
}
told() { grep -qF -- "$1" "$work/err" || fail "not told '$1': $(cat "$work/err")"; }
header() { head -c 40 "$1" | tr '\n' ' ' | cut -d' ' -f1-4; }

case $scenario in
feeder-batch)
    start_simulator --device 0x0336@0
    ctl scanner 0 feeder_pages=3 >/dev/null
    scan --source adf --mode gray --resolution 150 --area 0,0,50,30 --output "$work/page%d.pgm"
    [ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
    for page in 1 2 3; do
        [ "$(header "$work/page$page.pgm")" = "P5 295 177 255" ] ||
            fail "page $page: $(header "$work/page$page.pgm")"
        cmp -s "$work/page1.pgm" "$work/page$page.pgm" || fail "page $page differs from page 1"
    done
    [ ! -e "$work/page4.pgm" ] || fail "a fourth page from three sheets"
    ctl scanner 0 | grep -q "feeder present, 0 sheets" || fail "sheets left: $(ctl scanner 0)"
    ctl scanner 0 | grep -q "pages scanned 3" || fail "$(ctl scanner 0)"
    ctl scanner 0 | grep -q "unit free" || fail "the job was not ended: $(ctl scanner 0)"
    # Nothing left in the feeder: said so, and no file.
    scan --source adf --mode gray --resolution 150 --area 0,0,50,30 --output "$work/more%d.pgm"
    [ "$status" = 1 ] || fail "an empty feeder: exit status $status"
    told "the document feeder is empty"
    [ ! -e "$work/more1.pgm" ] && [ ! -e "$work/more1.pgm.part" ] || fail "a file without a sheet"
    ;;
feeder-names)
    start_simulator --device 0x0336@0
    scan --source adf --output "$work/page.pgm"
    [ "$status" = 2 ] || fail "adf without %d: exit status $status"
    told "needs %d"
    scan --output "$work/page%s.pgm"
    [ "$status" = 2 ] || fail "%s in the name: exit status $status"
    told "only %d"
    # %% is a percent sign; a single page takes the number 1.
    scan --area 0,0,10,10 --output "$work/100%%-%d.pgm"
    [ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
    [ -f "$work/100%-1.pgm" ] || fail "not written as 100%-1.pgm: $(ls "$work")"
    ;;
refusal)
    # A gray alignment unit of 0: the driver refuses the window without a device command and
    # without a code of its own (the last transfer's code, 0, stays).
    printf '[device]\nproduct = 0x0336\n[inquiry]\nbyte.55 = 0\n' >"$work/device.conf"
    start_simulator "$work/device.conf"
    ctl clear-log 0 >/dev/null
    scan --mode gray --area 0,0,20,10 --output "$work/page.pgm"
    [ "$status" = 1 ] || fail "a refused window: exit status $status"
    told "the scan parameters were refused"
    [ ! -e "$work/page.pgm" ] || fail "a page from a refused window"
    ! ctl log 0 | grep -q "SCAN:" || fail "a scan was started: $(ctl log 0)"
    ;;
beyond-bed)
    start_simulator --device 0x0336@0
    ctl clear-log 0 >/dev/null
    scan --area 0,0,400,400 --output "$work/page.pgm"
    [ "$status" = 2 ] || fail "a 400 mm area: exit status $status"
    told "beyond the flatbed, which is 215.9 x 297.0 mm"
    scan --area 100,0,116,100 --output "$work/page.pgm"
    [ "$status" = 2 ] || fail "an area ending 0.1 mm beyond the glass: exit status $status"
    [ ! -e "$work/page.pgm" ] || fail "a page was written"
    ! ctl log 0 | grep -q "SET WINDOW" || fail "a window was sent: $(ctl log 0)"
    # The whole glass is fine.
    scan --resolution 75 --area 0,0,215.9,297 --output "$work/page.pgm"
    [ "$status" = 0 ] || fail "the whole flatbed: exit status $status: $(cat "$work/err")"
    ;;
field-widths)
    # Family B's feeder takes pages of any length; at 1200 dpi 1400 mm are 66140 lines, more
    # than the record's 16-bit line count holds.
    start_simulator --device 0x00d3@0
    ctl clear-log 0 >/dev/null
    scan --source adf --resolution 1200 --area 0,0,100,1400 --output "$work/page%d.pgm"
    [ "$status" = 2 ] || fail "exit status $status: $(cat "$work/err")"
    told "more than a scan can hold"
    [ ! -e "$work/page1.pgm" ] || fail "a page was written"
    ! ctl log 0 | grep -q "SET WINDOW" || fail "a window was sent: $(ctl log 0)"
    ;;
streaming)
    start_simulator --device 0x0336@0
    # Lines 300-349 come only after 5 s: the lines before them are in the file meanwhile.
    ctl scanner 0 stall=300:5000 >/dev/null
    "$bin/mfpscan" --mode color --resolution 300 --area 0,0,200,100 --output "$work/page.ppm" \
        >"$work/out" 2>"$work/err" &
    scan_pid=$!
    part=$work/page.ppm.part
    enough=$((200 * 2362 * 3))  # 200 of the 300 lines before the stall
    for _ in $(seq 400); do
        [ -f "$part" ] && [ "$(stat -c %s "$part")" -gt "$enough" ] && break
        sleep 0.01
    done
    written=$(stat -c %s "$part" 2>/dev/null || echo 0)
    ctl scanner 0 | grep -q "scanning: line 350 of" || fail "the device is not stalled: $(ctl scanner 0)"
    [ "$written" -gt "$enough" ] ||
        fail "only $written bytes in the file while the device stalls at line 300"
    [ ! -e "$work/page.ppm" ] || fail "the page has its name before it is whole"
    wait "$scan_pid" || fail "exit status $?: $(cat "$work/err")"
    scan_pid=
    [ ! -e "$part" ] || fail "the partial file stayed"
    [ "$(header "$work/page.ppm")" = "P6 2362 1181 255" ] || fail "header $(header "$work/page.ppm")"
    [ "$(stat -c %s "$work/page.ppm")" -eq $((17 + 2362 * 1181 * 3)) ] || fail "file size"
    ;;
*)
    fail "unknown scenario"
    ;;
esac
echo "PASS ($scenario)"
