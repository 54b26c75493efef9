#!/usr/bin/env bash
# Uses an installed tree as its users do, every program once, on a simulated device served by
# the tree's own mfpsim: each program answers --help and --version; mfpprobe, mfpservice and
# mfpscan reach the device; a firmware package made from
# the tree updates the device with the tree's fwlaunch and kestrix_cmd; scanimage lists the
# device through the tree's SANE backend and dll.d entry; the C examples build against the
# tree's headers with pkg-config and run.
#   use_installed_tree.sh SOURCE_DIR ROOT
# ROOT is where the tree lies (a DESTDIR, or a folder the packages were unpacked into). The
# tree's folders come from the environment, as installed (without ROOT): MFP_PREFIX, MFP_BINDIR,
# MFP_LIBDIR, MFP_HELPER_DIR, MFP_SANE_CONFIG_DIR, and MFP_EXAMPLES (the folders that hold the C
# examples, separated by spaces).
# MFP_LIBRARY_PATH, when set, is given to the programs as LD_LIBRARY_PATH (a tree whose programs
# rely on the system's library folders); otherwise they find the libraries themselves.
# MFP_VERSION is the version every program must report. MFP_SANITIZER_RUNTIME, in a sanitizer
# build, is preloaded into scanimage, which is not instrumented.
set -euo pipefail
source=$1
root=$2

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export LUMASCAN_LOCK_NAME=lumascan_installed_tree_$$
at_exit rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
under() { case $1 in /*) echo "$root$1" ;; *) echo "$root$MFP_PREFIX/$1" ;; esac; }
bin=$(under "$MFP_BINDIR")
lib=$(under "$MFP_LIBDIR")
helpers=$(under "$MFP_HELPER_DIR")
sane_config=$(under "$MFP_SANE_CONFIG_DIR")
if [ -n "${MFP_LIBRARY_PATH:-}" ]; then
  export LD_LIBRARY_PATH=$MFP_LIBRARY_PATH
else
  unset LD_LIBRARY_PATH
fi
export QT_QPA_PLATFORM=offscreen
export MFP_DEVICE_DIR=$work/devices
# run NAME PROGRAM [ARGUMENT...]: runs a program of the tree, its output in $work/NAME.out and
# .err; a failure shows both.
run() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null ||
    fail "$name failed ($?): $(cat "$work/$name.out" "$work/$name.err")"
}

# 1. --help and --version, before any device is there.
programs=("$bin/mfpsim" "$bin/mfpprobe" "$bin/mfpscan" "$bin/mfpservice" "$bin/kestrix"
          "$helpers/kestrix_cmd" "$helpers/fwlaunch")
"$source/tests/e2e/program_options_test.sh" "$MFP_VERSION" "${programs[@]}" ||
  fail "a program of the tree does not answer --help or --version"

# 2. The device, then each program on it.
start_simulator "$source/sim/configs/fax-model-before-update.conf"
run mfpprobe "$bin/mfpprobe"
grep -q "model *HX5500Z" "$work/mfpprobe.out" || fail "mfpprobe did not name the device: $(cat "$work/mfpprobe.out")"
run mfpservice "$bin/mfpservice" info
grep -q "model *HX5500Z" "$work/mfpservice.out" || fail "mfpservice did not name the device: $(cat "$work/mfpservice.out")"
run mfpscan "$bin/mfpscan" --mode gray --resolution 75 --area 0,0,50,20 --output "$work/page.pgm"
[ "$(head -c 2 "$work/page.pgm")" = P5 ] || fail "mfpscan wrote no gray page"

# 3. A whole update by a firmware package made from the tree.
"$source/scripts/make-firmware-package.sh" "$root$MFP_PREFIX" "$work/package" HX5500Z 1.90 1.95 2.00 ||
  fail "make-firmware-package.sh failed on the tree"
for program in fwlaunch kestrix_cmd liblumascan.so liborvella.so; do
  case $(readlink -f "$work/package/$program") in
    "$root"/*) ;;
    *) fail "the package's $program is not the tree's" ;;
  esac
done
(cd "$work/package" && ./fwlaunch) >"$work/launcher.out" 2>"$work/launcher.err" ||
  fail "fwlaunch failed: $(cat "$work/launcher.err")"
"$bin/mfpsim" ctl version 0 | grep -q "^revision 2.00" ||
  fail "the update from the tree did not reach version 2.00: $(cat "$work/launcher.err")"
grep -q "^result=1" "$work/package/hx5500z.ini" || fail "the tool did not record its success"

# 4. scanimage through the tree's backend, configured by nothing but the tree's dll.d entry.
if command -v scanimage >/dev/null 2>&1; then
  [ -f "$sane_config/dll.d/lumascan" ] || fail "no dll.d entry in ${sane_config#"$root"}"
  backend=$(under "$MFP_LIBDIR/sane")
  SANE_CONFIG_DIR=$sane_config LD_LIBRARY_PATH=$backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
    LD_PRELOAD=${MFP_SANITIZER_RUNTIME:-} run scanimage scanimage -L
  grep -q "lumascan:HX5500Z" "$work/scanimage.out" ||
    fail "scanimage -L does not list the device: $(cat "$work/scanimage.out" "$work/scanimage.err")"
else
  echo "note: scanimage is not installed (sane-utils); the backend is not tried"
fi

# 5. C programs built against the tree's headers and libraries with pkg-config, and run.
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$lib/pkgconfig
for example in identify_device:lumascan show_settings:orvella; do
  name=${example%%:*}
  package=${example#*:}
  code=
  for folder in $MFP_EXAMPLES; do
    [ -f "$(under "$folder")/$name.c" ] && code=$(under "$folder")/$name.c
  done
  [ -n "$code" ] || fail "the example $name.c is not in $MFP_EXAMPLES"
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$code" \
    $(pkg-config --cflags --libs "$package") -o "$work/$name" 2>"$work/$name.err" ||
    fail "$name does not build against the tree's $package: $(cat "$work/$name.err")"
  LD_LIBRARY_PATH=$lib run "$name" "$work/$name"
done
grep -q "^model      HX5500Z" "$work/identify_device.out" ||
  fail "identify_device did not name the device: $(cat "$work/identify_device.out")"
grep -q "^firmware   2.0" "$work/identify_device.out" ||
  fail "identify_device did not show the new firmware: $(cat "$work/identify_device.out")"
grep -q "^version 1  2.00" "$work/show_settings.out" ||
  fail "show_settings did not show the controller version: $(cat "$work/show_settings.out")"
echo "ok: every program of the tree in ${root} works"
