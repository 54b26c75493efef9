#!/usr/bin/env bash
# mfpsim serves a scanner in one process; mfpscan, another process, scans through the driver's
# exports as an application does and writes the scanned page as PNM files.
set -euo pipefail
bin=$1
# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices

start_simulator --device 0x2034@0
[ -S "$MFP_DEVICE_DIR/usbscan0" ] || fail "no socket usbscan0"

# The header of a PNM file: magic, width, height and (except P4) maxval, one per line.
header() { head -c 40 "$1" | tr '\n' ' ' | cut -d' ' -f1-4; }

# 20 by 10 mm at 150 dpi: 118 x 59 pixels (bilevel: 112, whole bytes).
"$bin/mfpscan" --mode gray --resolution 150 --area 0,0,20,10 --output "$work/gray.pgm" >/dev/null \
    || fail "gray scan failed"
[ "$(header "$work/gray.pgm")" = "P5 118 59 255" ] || fail "gray header: $(header "$work/gray.pgm")"
[ "$(stat -c %s "$work/gray.pgm")" -eq $((14 + 118 * 59)) ] || fail "gray file size"
# The chart starts with a gray ramp from black at the left edge.
[ "$(od -An -tu1 -j14 -N1 "$work/gray.pgm" | tr -d ' ')" -eq 0 ] || fail "ramp not black at the left"

"$bin/mfpscan" --mode color --resolution 100 --area 0,0,20,10 --output "$work/colour.ppm" >/dev/null \
    || fail "colour scan failed"
[ "$(header "$work/colour.ppm")" = "P6 78 39 255" ] || fail "colour header: $(header "$work/colour.ppm")"
[ "$(stat -c %s "$work/colour.ppm")" -eq $((13 + 78 * 39 * 3)) ] || fail "colour file size"

"$bin/mfpscan" --mode diffusion --resolution 300 --area 0,0,20,10 --output "$work/page.pbm" >/dev/null \
    || fail "bilevel scan failed"
[ "$(head -c 11 "$work/page.pbm" | tr '\n' ' ')" = "P4 232 118 " ] || fail "bilevel header"
[ "$(stat -c %s "$work/page.pbm")" -eq $((11 + 29 * 118)) ] || fail "bilevel file size"

"$bin/mfpscan" --mode color48 --resolution 150 --area 0,0,20,10 --output "$work/deep.ppm" >/dev/null \
    || fail "48-bit scan failed"
[ "$(header "$work/deep.ppm")" = "P6 118 59 65535" ] || fail "48-bit header: $(header "$work/deep.ppm")"
[ "$(stat -c %s "$work/deep.ppm")" -eq $((16 + 118 * 59 * 6)) ] || fail "48-bit file size"

# An existing file is kept; a folder is no output.
set +e
"$bin/mfpscan" --output "$work/gray.pgm" >/dev/null 2>"$work/err"
status=$?
set -e
[ $status -eq 3 ] || fail "an existing output should be refused (exit $status)"
grep -q "exists" "$work/err" || fail "no reason given: $(cat "$work/err")"
set +e
"$bin/mfpscan" --output "$work" --overwrite >/dev/null 2>&1
status=$?
set -e
[ $status -eq 3 ] || fail "a folder should be refused as output (exit $status)"

# A page that fails in its middle: the program reports it and writes nothing.
"$bin/mfpsim" ctl scanner 0 fail_at=30 >/dev/null
set +e
"$bin/mfpscan" --area 0,0,20,20 --output "$work/failed.pgm" >/dev/null 2>"$work/err"
status=$?
set -e
[ $status -eq 1 ] || fail "a failing page should end with exit 1 (exit $status)"
grep -q "reading the page failed" "$work/err" || fail "no message: $(cat "$work/err")"
[ ! -e "$work/failed.pgm" ] && [ ! -e "$work/failed.pgm.part" ] || fail "a failed page left a file"
"$bin/mfpsim" ctl scanner 0 faults=none >/dev/null
"$bin/mfpscan" --area 0,0,20,20 --output "$work/again.pgm" >/dev/null || fail "no scan after the fault"
echo PASS
