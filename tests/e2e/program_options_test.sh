#!/usr/bin/env bash
# Every program answers --help and --version with exit code 0, on standard output, without
# touching a device: a simulated device is served with an exchange log, and the log stays empty.
# mfpsim also refuses malformed numbers.
#   program_options_test.sh VERSION PROGRAM_PATH...
set -euo pipefail
version=$1
shift

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices
export QT_QPA_PLATFORM=offscreen
# Every failure is counted and the test goes on, so that one run names every program that fails.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mfpsim=
for program in "$@"; do [ "$(basename "$program")" = mfpsim ] && mfpsim=$program; done
[ -n "$mfpsim" ] || { echo "FAIL: mfpsim is not among the programs" >&2; exit 1; }
start_simulator --log "$work/exchanges.log" --device 0x0336@0

# A folder like a firmware package, so that a program that ignored --help would find work there.
mkdir "$work/package"
printf '[file]\n1=image.scc\n' >"$work/package/hx5500z.ini"

for program in "$@"; do
  name=$(basename "$program")
  for option in --help --version; do
    status=0
    (cd "$work/package" && "$program" "$option") >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "$name $option exited with $status: $(cat "$work/err")"
    [ ! -s "$work/err" ] || fail "$name $option wrote to standard error: $(cat "$work/err")"
    case $option in
      --help) grep -qi "usage" "$work/out" || fail "$name --help shows no usage: $(cat "$work/out")" ;;
      --version) grep -qx "$name $version" "$work/out" ||
        fail "$name --version does not say \"$name $version\": $(cat "$work/out")" ;;
    esac
  done
done
[ ! -s "$work/exchanges.log" ] || fail "a program talked to the device: $(head -5 "$work/exchanges.log")"
[ "$(ls "$work/package")" = hx5500z.ini ] || fail "a program left files: $(ls "$work/package")"
grep -q "result" "$work/package/hx5500z.ini" && fail "a program wrote a result"

# Malformed numbers and options are refused with exit code 2 and a reason.
for arguments in "serve --dir $work/other --device 0x336@x" \
                 "serve --dir $work/other --device 0x336@" \
                 "serve --dir $work/other --device 0x336@127" \
                 "serve --dir $work/other --device 12x" \
                 "serve --dir $work/other --device 0x10000" \
                 "serve --dir $work/other --colour red" \
                 "make-firmware --model HX5500Z --version 1.90 --size 4k $work/image" \
                 "make-firmware --model HX5500Z --version 1.9 $work/image" \
                 "bogus"; do
  status=0
  # shellcheck disable=SC2086
  "$mfpsim" $arguments >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "mfpsim $arguments exited with $status, not 2"
  [ -s "$work/err" ] || fail "mfpsim $arguments gave no reason"
done
[ ! -e "$work/other" ] && [ ! -e "$work/image" ] || fail "a refused command left files"

[ "$failures" -eq 0 ] || exit 1
echo "ok: $# programs"
