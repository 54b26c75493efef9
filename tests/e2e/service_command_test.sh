#!/usr/bin/env bash
# mfpservice in one process works on a device that mfpsim serves in another: identity, flash
# and firmware status, NVRAM dump and compare, the read-write test, initialisation, repair and
# restore with their backups, and the refusals. No answer that arrived short is written back or
# kept as a backup; bad input is refused before the device is touched; every exit code follows
# docs/exit-codes.md (0 done, 1 device or operation, 2 usage, 3 local file).
set -euo pipefail
bin=$1
# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices
export MFP_ROOT_DIR=$work/root
export MFP_MACHINE_SETTINGS=$work/machine.ini
mkdir -p "$MFP_ROOT_DIR"
cd "$work"

expect_exit() {  # expected-code command...
    local expected=$1; shift
    set +e
    "$@" >"$work/out" 2>&1
    local status=$?
    set -e
    [ "$status" -eq "$expected" ] || fail "$* exited $status, expected $expected: $(cat "$work/out")"
}
said() { grep -q -- "$1" "$work/out" || fail "not said: $1; said: $(cat "$work/out")"; }
ctl() { "$bin/mfpsim" ctl "$@"; }
memory_is() {  # file: the device's memory equals it
    "$bin/mfpservice" nvram-compare "$1" >"$work/compare" 2>&1 \
        || fail "the memory is not $1: $(head -5 "$work/compare")"
}
untouched() {  # nothing was sent to device 0 since the log was cleared
    [ -z "$(ctl log 0)" ] || fail "the device was touched: $(ctl log 0 | head -3)"
}
backups() { ls nvram-backup-*.bin 2>/dev/null | wc -l; }

"$bin/mfpservice" --help | grep -q "nvram-restore FILE" || fail "no usage text"
"$bin/mfpservice" --version | grep -q "^mfpservice " || fail "no version"
expect_exit 2 "$bin/mfpservice" no-such-command
expect_exit 2 "$bin/mfpservice" --yse nvram-test
expect_exit 2 "$bin/mfpservice" nvram-dump a.bin b.bin
expect_exit 2 "$bin/mfpservice" --backup
expect_exit 1 "$bin/mfpservice" info
said "no supported device"

# A family-B device whose memory is kept in a file.
cat >"$work/b.conf" <<'CONF'
[device]
product = 0x00D4
[nvram]
file = nvram-b.bin
CONF
start_simulator "$work/b.conf"

expect_exit 0 "$bin/mfpservice" info
said "model             MF00D4 Scanner"
said "flash region 2    524288 bytes"
said "firmware status   0x"

expect_exit 0 "$bin/mfpservice" nvram-dump
grep -q "^130: 00 00 00 00 00 00 00 d4 0e 4d" "$work/out" || fail "product id not in the dump: $(sed -n 20p "$work/out")"
expect_exit 0 "$bin/mfpservice" nvram-dump before.bin
[ "$(stat -c %s before.bin)" -eq 2048 ] || fail "dump file size"
ctl clear-log 0
expect_exit 3 "$bin/mfpservice" nvram-dump before.bin   # never replaces a file
untouched
memory_is before.bin

# A dump or a backup is whole or it is not written: a short answer (status GOOD) leaves no file.
ctl fault 0 short-read,op=0x28,type=0x69,length=1000 >/dev/null
expect_exit 1 "$bin/mfpservice" nvram-dump short.bin
said "arrived short"
[ ! -e short.bin ] || fail "a short dump was kept"
ctl fault 0 short-read,op=0x28,type=0x69,length=1000 >/dev/null
expect_exit 1 "$bin/mfpservice" --yes nvram-repair 06B2D2210A64xyz12
said "no backup was made; nothing was written"
[ "$(backups)" -eq 0 ] || fail "a short backup was kept: $(ls nvram-backup-*)"
memory_is before.bin
ls -a | grep -q '\.new$' && fail "a file beside was left: $(ls -a)"

# A repair never writes bytes it did not read: its own read of the memory comes short.
ctl fault 0 short-read,op=0x28,type=0x69,nth=2,length=1000 >/dev/null
expect_exit 1 "$bin/mfpservice" --yes nvram-repair 06B2D2210A64xyz12
said "the NVRAM repair failed: the device's answer arrived short (device status 157)"
said "nvram-restore nvram-backup-"
memory_is before.bin
rm -f nvram-backup-*.bin

# Writing commands need --yes; without it nothing is sent.
ctl clear-log 0
expect_exit 2 "$bin/mfpservice" nvram-init 06B2D0100A68bcdfg
said "--yes"
expect_exit 2 "$bin/mfpservice" nvram-restore before.bin
untouched

# Bad input is refused in words before the device is touched.
expect_exit 2 "$bin/mfpservice" --yes nvram-init 06B2D0100A68bcdfg-and-more-than-24
said "has 34 characters; at most 24 fit"
expect_exit 2 "$bin/mfpservice" --yes nvram-init 06B2D0100A78bcdfg
said "character 11 is '7', '6' is expected"
expect_exit 2 "$bin/mfpservice" --yes nvram-init 06B2D0100A6Ebcdfg
said "character 12 is 'E', '8' or '4' is expected"
expect_exit 2 "$bin/mfpservice" --yes nvram-repair 06B2D0100A68bcdf
said "it has 16 characters, 17 are expected"
expect_exit 2 "$bin/mfpservice" --yes nvram-repair 06XXdXXXXa68bcdfg
said "names no model; known codes: "
expect_exit 2 "$bin/mfpservice" --yes nvram-init "$(printf '06B2D0100A68bcd\tg')"
said "the byte 0x09"
[ "$(backups)" -eq 0 ] || fail "a refused command made a backup"
expect_exit 3 "$bin/mfpservice" --yes --backup before.bin nvram-test   # a backup never replaces
expect_exit 3 "$bin/mfpservice" nvram-compare "$work"                   # a folder is no image
untouched
memory_is before.bin

expect_exit 0 "$bin/mfpservice" --yes --backup init-backup.bin nvram-init 06B2D0100A68bcdfg
cmp -s init-backup.bin before.bin || fail "the backup is not the memory before"
expect_exit 1 "$bin/mfpservice" nvram-compare before.bin
grep -q "^0x136: device 00, file 00" "$work/out" && fail "compare lists equal bytes"
said "^0x137: device d3, file d4"
expect_exit 0 "$bin/mfpservice" nvram-check 06B2D0100A68bcdfg
expect_exit 1 "$bin/mfpservice" nvram-check 06B2D0100A68bcdfh

# The memory outlives the simulator's process.
cmp -s <(ctl nvram 0 | grep '^130:') <(echo "130: 00 00 00 00 00 00 00 d3 0c 42 72 61 6e 6e 69 63") \
    || fail "simulator does not show the build: $(ctl nvram 0 | grep '^130:')"
[ "$(head -c $((0x138)) "$work/nvram-b.bin" | tail -c 2 | od -An -tx1 | tr -d ' ')" = "00d3" ] \
    || fail "memory file not kept"

# Every writing command saves a backup first, and two in the same second do not collide.
"$bin/mfpservice" nvram-dump after-init.bin >/dev/null
expect_exit 0 "$bin/mfpservice" --yes nvram-repair 06B2D2210A64xyz12
expect_exit 0 "$bin/mfpservice" --yes nvram-init 06B2D0100A68bcdfg
expect_exit 0 "$bin/mfpservice" --yes nvram-test
[ "$(backups)" -eq 3 ] || fail "not one backup per command: $(ls nvram-backup-*.bin)"
first=$(ls -tr nvram-backup-*.bin | head -1)
cmp -s "$first" after-init.bin || fail "the first backup is not the memory before the repair"
expect_exit 0 "$bin/mfpservice" --yes --no-backup nvram-test
[ "$(backups)" -eq 3 ] || fail "--no-backup made a backup"

# A way back: the restore writes a backup, reads the memory again and compares.
expect_exit 0 "$bin/mfpservice" --yes nvram-repair 06B2D2210A64xyz12
expect_exit 0 "$bin/mfpservice" nvram-check 06B2D2210A64xyz12
expect_exit 0 "$bin/mfpservice" --yes --backup before-restore.bin nvram-restore before.bin
said "NVRAM restored from before.bin; read back, it equals the file"
memory_is before.bin
[ "$(od -An -tx1 -j $((0x7fe)) -N1 "$work/nvram-b.bin" | tr -d ' ')" = \
  "$(od -An -tx1 -j $((0x7fe)) -N1 before.bin | tr -d ' ')" ] || fail "byte 0x7fe not restored"
head -c 2047 before.bin >short-image.bin
ctl clear-log 0
expect_exit 3 "$bin/mfpservice" --yes nvram-restore short-image.bin
said "holds 2047 bytes; an NVRAM image holds exactly 2048"
untouched

# A test word lost with the device: the backup of nvram-test brings it back.
ctl fault 0 disappear,op=0x2a,type=0x85,nth=2,phase=data >/dev/null
expect_exit 1 "$bin/mfpservice" --yes nvram-test
said "nvram-restore nvram-backup-"
backup=$(sed -n 's/.*"mfpservice --yes nvram-restore \([^"]*\)".*/\1/p' "$work/out")
[ -f "$backup" ] || fail "the backup named is not there: $backup"
ctl appear 0
expect_exit 1 "$bin/mfpservice" nvram-compare before.bin
said "^0x010: device 0a, file "
expect_exit 0 "$bin/mfpservice" --yes --no-backup nvram-restore "$backup"
memory_is before.bin

# A stuck cell makes the test fail and leaves the memory as it was; a restore tells the bytes
# that did not take.
ctl stick-nvram 0 0x1c 0xff >/dev/null
expect_exit 1 "$bin/mfpservice" --yes --no-backup nvram-test
memory_is before.bin
cp before.bin changed.bin
printf '\x5a' | dd of=changed.bin bs=1 seek=$((0x1c)) conv=notrunc status=none
expect_exit 1 "$bin/mfpservice" --yes --no-backup nvram-restore changed.bin
said "^0x01c: device "
said "1 byte differs from changed.bin after the restore"
ctl stick-nvram 0 0x1c 0 >/dev/null
stop_simulator

# A first-family device: no repair, and the identity's length and characters are checked.
start_simulator --device 0x0336@0
ctl clear-log 0
expect_exit 2 "$bin/mfpservice" --yes nvram-repair 06B2D0100A68bcdfg
said "works on second-family devices"
untouched
expect_exit 0 "$bin/mfpservice" nvram-check anything
said "always yes"
expect_exit 0 "$bin/mfpservice" --yes --backup a-before.bin nvram-init "HX5500Z 0001"
expect_exit 0 "$bin/mfpservice" --yes --no-backup nvram-restore a-before.bin
memory_is a-before.bin
ctl stop >/dev/null
echo PASS
