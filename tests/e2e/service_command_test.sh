#!/usr/bin/env bash
# mfpservice in one process works on a device that mfpsim serves in another: identity, flash
# and firmware status, NVRAM dump and compare, the read-write test, initialisation and repair
# with their backups, and the refusals.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'kill "$(cat "$work/pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
export MFP_DEVICE_DIR=$work/devices
export MFP_ROOT_DIR=$work/root
export MFP_MACHINE_SETTINGS=$work/machine.ini
mkdir -p "$MFP_ROOT_DIR"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_exit() {  # expected-code command...
    local expected=$1; shift
    set +e
    "$@" >"$work/out" 2>&1
    local status=$?
    set -e
    [ "$status" -eq "$expected" ] || fail "$* exited $status, expected $expected: $(cat "$work/out")"
}

"$bin/mfpservice" --help | grep -q "nvram-repair IDENTITY" || fail "no usage text"
expect_exit 2 "$bin/mfpservice" no-such-command
expect_exit 3 "$bin/mfpservice" info

# A family-B device whose memory is kept in a file.
cat >"$work/b.conf" <<'CONF'
[device]
product = 0x00D4
[nvram]
file = nvram-b.bin
CONF
"$bin/mfpsim" serve --background --pid-file "$work/pid" "$work/b.conf" >/dev/null

expect_exit 0 "$bin/mfpservice" info
grep -q "model             MF00D4 Scanner" "$work/out" || fail "no model: $(cat "$work/out")"
grep -q "flash region 2    524288 bytes" "$work/out" || fail "no flash regions: $(cat "$work/out")"
grep -q "firmware status   0x" "$work/out" || fail "no firmware status: $(cat "$work/out")"

expect_exit 0 "$bin/mfpservice" nvram-dump
grep -q "^130: 00 00 00 00 00 00 00 d4 0e 4d" "$work/out" || fail "product id not in the dump: $(sed -n 20p "$work/out")"
expect_exit 0 "$bin/mfpservice" nvram-dump before.bin
[ "$(stat -c %s before.bin)" -eq 2048 ] || fail "dump file size"
expect_exit 2 "$bin/mfpservice" nvram-dump before.bin   # never replaces a file
expect_exit 0 "$bin/mfpservice" nvram-compare before.bin

# Writing commands need --yes; without it nothing is sent.
expect_exit 2 "$bin/mfpservice" nvram-init 06B2D0100A68bcdfg
grep -q -- "--yes" "$work/out" || fail "no hint at --yes"
expect_exit 0 "$bin/mfpservice" nvram-compare before.bin

# A refused identity text writes nothing.
expect_exit 1 "$bin/mfpservice" --yes --backup refused.bin nvram-init 06B2D0100A65bcdfg
grep -q "device status 2005" "$work/out" || fail "no 2005: $(cat "$work/out")"
expect_exit 0 "$bin/mfpservice" nvram-compare before.bin

expect_exit 0 "$bin/mfpservice" --yes --backup init-backup.bin nvram-init 06B2D0100A68bcdfg
cmp -s init-backup.bin before.bin || fail "the backup is not the memory before"
expect_exit 1 "$bin/mfpservice" nvram-compare before.bin
grep -q "^0x136: device 00, file 00" "$work/out" && fail "compare lists equal bytes"
grep -q "^0x137: device d3, file d4" "$work/out" || fail "product id not initialised: $(head "$work/out")"
expect_exit 0 "$bin/mfpservice" nvram-check 06B2D0100A68bcdfg
expect_exit 1 "$bin/mfpservice" nvram-check 06B2D0100A68bcdfh

# The memory outlives the simulator's process.
cmp -s <("$bin/mfpsim" ctl nvram 0 | grep '^130:') <(echo "130: 00 00 00 00 00 00 00 d3 0c 42 72 61 6e 6e 69 63") \
    || fail "simulator does not show the build: $("$bin/mfpsim" ctl nvram 0 | grep '^130:')"
[ "$(head -c $((0x138)) "$work/nvram-b.bin" | tail -c 2 | od -An -tx1 | tr -d ' ')" = "00d3" ] \
    || fail "memory file not kept"

expect_exit 0 "$bin/mfpservice" --yes --no-backup nvram-repair 06B2D2210A64xyz12
expect_exit 0 "$bin/mfpservice" nvram-check 06B2D2210A64xyz12
expect_exit 0 "$bin/mfpservice" --yes nvram-test
ls nvram-backup-*.bin >/dev/null 2>&1 && fail "nvram-test or --no-backup made a backup"

# A stuck cell makes the test fail and leaves the memory as it was.
"$bin/mfpservice" nvram-dump stuck-before.bin >/dev/null
"$bin/mfpsim" ctl stick-nvram 0 0x1c 0xff >/dev/null
expect_exit 1 "$bin/mfpservice" --yes nvram-test
expect_exit 0 "$bin/mfpservice" nvram-compare stuck-before.bin

"$bin/mfpsim" ctl stop >/dev/null
echo PASS
