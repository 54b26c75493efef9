#!/usr/bin/env bash
# A staged installation (DESTDIR) as a distribution's package holds it: the expected files and
# links, libraries with their soname and no library in bin/, programs that answer --help and
# --version, a whole update from a firmware package made from the installed tree, and C programs
# (the examples of docs/examples) built against the installed headers with pkg-config.
#   install_test.sh BUILD_DIR SOURCE_DIR
# The install folders come from the environment (set by CTest from the build's configuration):
# MFP_PREFIX, MFP_BINDIR, MFP_LIBDIR, MFP_INCLUDEDIR, MFP_HELPER_DIR, MFP_DATADIR, MFP_MANDIR,
# MFP_DOCDIR, MFP_VERSION, MFP_SOVERSION, MFP_MAN_PAGES, MFP_LICENSE.
set -euo pipefail
build=$1
source=$2

work=$(mktemp -d)
export LUMASCAN_LOCK_NAME=lumascan_install_test_$$
cleanup() {
  [ -e "$work/sim.pid" ] && kill "$(cat "$work/sim.pid")" 2>/dev/null || true
  rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
under() { case $1 in /*) echo "$1" ;; *) echo "$MFP_PREFIX/$1" ;; esac; }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -5 "$work/install.log")"
root=$stage$MFP_PREFIX
bin=$stage$(under "$MFP_BINDIR")
lib=$stage$(under "$MFP_LIBDIR")
helpers=$stage$(under "$MFP_HELPER_DIR")
include=$stage$(under "$MFP_INCLUDEDIR")
data=$stage$(under "$MFP_DATADIR")
man=$stage$(under "$MFP_MANDIR")
doc=$stage$(under "$MFP_DOCDIR")

# 1. The files, each where a distribution expects it.
expected=(
  "$bin/kestrix" "$bin/mfpsim" "$bin/mfpprobe"
  "$lib/liblumascan.so.$MFP_VERSION" "$lib/liborvella.so.$MFP_VERSION"
  "$helpers/fwlaunch" "$helpers/kestrix"
  "$include/lumascan.h" "$include/orvella.h"
  "$lib/pkgconfig/lumascan.pc" "$lib/pkgconfig/orvella.pc"
  "$data/applications/kestrix.desktop" "$data/icons/hicolor/scalable/apps/kestrix.svg"
  "$doc/README.md" "$doc/installation.md" "$doc/usb-devices.md"
  "$doc/examples/identify_device.c" "$doc/examples/show_settings.c" "$doc/examples/machine.ini"
  "$root/lib/udev/rules.d/60-mfp-device.rules"
)
[ "$MFP_MAN_PAGES" = ON ] && for page in kestrix kestrix_cmd fwlaunch mfpsim mfpprobe; do
  expected+=("$man/man1/$page.1")
done
[ "$MFP_LICENSE" = ON ] && expected+=("$doc/LICENSE")
for file in "${expected[@]}"; do
  [ -f "$file" ] || fail "${file#"$stage"} is not installed"
done
[ -d "$root/lib/mfp/firmware" ] || fail "the firmware folder is not made"
for program in "$bin/kestrix" "$bin/mfpsim" "$bin/mfpprobe" "$helpers/fwlaunch" "$helpers/kestrix"; do
  [ -x "$program" ] || fail "${program#"$stage"} is not executable"
done

# Links: the soname and development links of the libraries, and in the helper folder the tool's
# second name and the libraries under the names that are loaded; all relative, so that they
# hold wherever the tree is unpacked.
links=(
  "$lib/liblumascan.so.$MFP_SOVERSION" "$lib/liblumascan.so"
  "$lib/liborvella.so.$MFP_SOVERSION" "$lib/liborvella.so"
  "$helpers/kestrix_cmd" "$helpers/liblumascan.so" "$helpers/liborvella.so"
)
for link in "${links[@]}"; do
  [ -L "$link" ] || fail "${link#"$stage"} is not a symbolic link"
  case $(readlink "$link") in /*) fail "${link#"$stage"} points to an absolute path" ;; esac
  [ -e "$link" ] || fail "${link#"$stage"} points nowhere"
done
[ "$(readlink -f "$helpers/liblumascan.so")" = "$(readlink -f "$lib/liblumascan.so.$MFP_SOVERSION")" ] ||
  fail "the helper folder's liblumascan.so is not the installed library"
for library in lumascan orvella; do
  soname=$(readelf -d "$lib/lib$library.so.$MFP_VERSION" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = "lib$library.so.$MFP_SOVERSION" ] || fail "lib$library's soname is \"$soname\""
done

# No library and no link to one in bin/.
found=$(find "$bin" -name '*.so*')
[ -z "$found" ] || fail "libraries in bin/: $found"
# Nothing that is read as text points into the build tree.
for file in "$lib/pkgconfig/lumascan.pc" "$lib/pkgconfig/orvella.pc" "$bin/kestrix" \
            "$data/applications/kestrix.desktop"; do
  ! grep -q "$build" "$file" || fail "${file#"$stage"} names the build tree"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$data/applications/kestrix.desktop" || fail "the desktop entry is not valid"
else
  echo "note: desktop-file-validate is not installed; the desktop entry is not validated"
fi
if [ "$MFP_MAN_PAGES" = ON ]; then
  for page in "$man"/man1/*.1; do
    head -c 300 "$page" | grep -q '^\.\(TH\|so\) ' || fail "${page#"$stage"} is not a man page"
  done
fi

# 2. Every installed program answers --help and --version.
programs=("$bin/mfpsim" "$bin/mfpprobe" "$bin/kestrix" "$helpers/kestrix_cmd" "$helpers/fwlaunch")
"$source/tests/e2e/program_options_test.sh" "$MFP_VERSION" "${programs[@]}" ||
  fail "an installed program does not answer --help or --version"

# 3. A whole update by a firmware package made from the installed tree.
export MFP_DEVICE_DIR=$work/devices
export QT_QPA_PLATFORM=offscreen
"$bin/mfpsim" serve --background --pid-file "$work/sim.pid" \
  "$source/sim/configs/fax-model-before-update.conf" >/dev/null
"$source/scripts/make-firmware-package.sh" "$root" "$work/package" HX5500Z 1.90 1.95 2.00 ||
  fail "make-firmware-package.sh failed on the installed tree"
for program in fwlaunch kestrix_cmd liblumascan.so liborvella.so; do
  case $(readlink -f "$work/package/$program") in
    "$stage"/*) ;;
    *) fail "the package's $program is not the installed one" ;;
  esac
done
(cd "$work/package" && ./fwlaunch) >"$work/launcher.out" 2>"$work/launcher.err" ||
  fail "fwlaunch failed: $(cat "$work/launcher.err")"
"$bin/mfpsim" ctl version 0 | grep -q "^revision 2.00" ||
  fail "the update from the installed tree did not reach version 2.00: $(cat "$work/launcher.err")"
grep -q "^result=1" "$work/package/hx5500z.ini" || fail "the tool did not record its success"

# 4. C programs built against the installed headers and libraries with pkg-config, and run.
export PKG_CONFIG_SYSROOT_DIR=$stage PKG_CONFIG_LIBDIR=$lib/pkgconfig
for example in identify_device:lumascan show_settings:orvella; do
  name=${example%%:*}
  package=${example#*:}
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$doc/examples/$name.c" \
    $(pkg-config --cflags --libs "$package") -o "$work/$name" 2>"$work/$name.err" ||
    fail "$name does not build against the installed $package: $(cat "$work/$name.err")"
  LD_LIBRARY_PATH=$lib "$work/$name" >"$work/$name.out" 2>"$work/$name.err" ||
    fail "$name failed: $(cat "$work/$name.err")"
done
grep -q "^model      HX5500Z" "$work/identify_device.out" ||
  fail "identify_device did not name the device: $(cat "$work/identify_device.out")"
grep -q "^firmware   2.0" "$work/identify_device.out" ||
  fail "identify_device did not show the new firmware: $(cat "$work/identify_device.out")"
grep -q "^version 1  2.00" "$work/show_settings.out" ||
  fail "show_settings did not show the controller version: $(cat "$work/show_settings.out")"

echo "ok: the staged installation in ${root#"$work"} works"
