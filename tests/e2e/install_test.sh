#!/usr/bin/env bash
# A staged installation (DESTDIR) as a distribution's package holds it: the expected files and
# links, libraries with their soname and no library in bin/, RUNPATHs relative to the programs
# (or none where the library folder is the system's), then every program used from the staged
# tree (use_installed_tree.sh). A second installation with "--prefix /usr" checks that the
# folders follow the prefix given at install time.
#   install_test.sh BUILD_DIR SOURCE_DIR
# The install folders come from the environment (set by CTest from the build's configuration):
# MFP_PREFIX, MFP_BINDIR, MFP_LIBDIR, MFP_INCLUDEDIR, MFP_HELPER_DIR, MFP_DATADIR, MFP_MANDIR,
# MFP_DOCDIR, MFP_SYSCONFDIR, MFP_VERSION, MFP_SOVERSION, MFP_MAN_PAGES, MFP_SANE (ON when the
# SANE backend is built), MFP_RUNPATH (ON when installed programs carry one).
set -euo pipefail
build=$1
source=$2

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
under() { case $1 in /*) echo "$1" ;; *) echo "$MFP_PREFIX/$1" ;; esac; }
# The configuration folder for the prefix $1, as GNUInstallDirs has it.
sysconf_under() {
  case $MFP_SYSCONFDIR:$1 in
    /*) echo "$MFP_SYSCONFDIR" ;;
    *:/usr | *:/) echo "/$MFP_SYSCONFDIR" ;;
    *:/opt/*) echo "/$MFP_SYSCONFDIR$1" ;;
    *) echo "$1/$MFP_SYSCONFDIR" ;;
  esac
}

stage=$work/stage
DESTDIR=$stage cmake --install "$build" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -5 "$work/install.log")"
! grep -q "CMake Warning" "$work/install.log" || fail "the installation warns: $(cat "$work/install.log")"
root=$stage$MFP_PREFIX
bin=$stage$(under "$MFP_BINDIR")
lib=$stage$(under "$MFP_LIBDIR")
helpers=$stage$(under "$MFP_HELPER_DIR")
include=$stage$(under "$MFP_INCLUDEDIR")
data=$stage$(under "$MFP_DATADIR")
man=$stage$(under "$MFP_MANDIR")
doc=$stage$(under "$MFP_DOCDIR")
sane_config=$(sysconf_under "$MFP_PREFIX")/sane.d

# 1. The files, each where a distribution expects it.
expected=(
  "$bin/kestrix" "$bin/mfpsim" "$bin/mfpprobe" "$bin/mfpscan" "$bin/mfpservice"
  "$lib/liblumascan.so.$MFP_VERSION" "$lib/liborvella.so.$MFP_VERSION"
  "$lib/orvella/liborvella_cups.so"
  "$helpers/fwlaunch" "$helpers/kestrix"
  "$include/lumascan.h" "$include/orvella.h"
  "$lib/pkgconfig/lumascan.pc" "$lib/pkgconfig/orvella.pc"
  "$data/applications/kestrix.desktop" "$data/icons/hicolor/scalable/apps/kestrix.svg"
  "$doc/README.md" "$doc/installation.md" "$doc/usb-devices.md" "$doc/LICENSE"
  "$doc/examples/identify_device.c" "$doc/examples/show_settings.c" "$doc/examples/machine.ini"
  "$root/lib/udev/rules.d/60-mfp-device.rules"
)
if [ "$MFP_MAN_PAGES" = ON ]; then
  for page in kestrix kestrix_cmd fwlaunch mfpsim mfpprobe mfpscan mfpservice; do
    expected+=("$man/man1/$page.1")
  done
  [ "$MFP_SANE" = ON ] && expected+=("$man/man5/sane-lumascan.5")
fi
[ "$MFP_SANE" = ON ] &&
  expected+=("$lib/sane/libsane-lumascan.so.1.0.0" "$stage$sane_config/dll.d/lumascan")
for file in "${expected[@]}"; do
  [ -f "$file" ] || fail "${file#"$stage"} is not installed"
done
[ -d "$root/lib/mfp/firmware" ] || fail "the firmware folder is not made"
for program in "$bin/kestrix" "$bin/mfpsim" "$bin/mfpprobe" "$bin/mfpscan" "$bin/mfpservice" \
               "$helpers/fwlaunch" "$helpers/kestrix"; do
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
[ "$MFP_SANE" = ON ] && links+=("$lib/sane/libsane-lumascan.so.1")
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
# RUNPATHs: relative to the file ($ORIGIN), or none at all where the library folder is one the
# dynamic linker searches; never the build tree.
while IFS= read -r file; do
  # (Scripts and other files that are not ELF have none.)
  runpath=$( (readelf -d "$file" 2>/dev/null || true) | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [ -n "$runpath" ] || continue
  [ "$MFP_RUNPATH" = ON ] || fail "${file#"$stage"} carries the RUNPATH $runpath"
  case $runpath in
    \$ORIGIN/*) ;;
    *) fail "${file#"$stage"} carries the RUNPATH $runpath, not one relative to itself" ;;
  esac
done < <(find "$stage" -type f \( -perm -u+x -o -name '*.so*' \))
if [ "$MFP_RUNPATH" = ON ] && [ "$MFP_SANE" = ON ]; then
  # (The programs in bin/ carry their own copy of the driver's core and load no library; the
  # SANE backend links the driver library.)
  for module in "$lib/sane/libsane-lumascan.so.1.0.0"; do
    readelf -d "$module" | grep -q 'RUNPATH.*\$ORIGIN' || fail "${module#"$stage"} has no RUNPATH"
  done
fi
# Nothing that is read as text points into the build tree, and the pkg-config files name the
# prefix.
for file in "$lib/pkgconfig/lumascan.pc" "$lib/pkgconfig/orvella.pc" "$bin/kestrix" \
            "$data/applications/kestrix.desktop"; do
  ! grep -q "$build" "$file" || fail "${file#"$stage"} names the build tree"
done
grep -qx "prefix=$MFP_PREFIX" "$lib/pkgconfig/lumascan.pc" ||
  fail "lumascan.pc does not name the prefix: $(cat "$lib/pkgconfig/lumascan.pc")"
PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --validate lumascan orvella ||
  fail "the pkg-config files are not valid"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$data/applications/kestrix.desktop" || fail "the desktop entry is not valid"
else
  echo "note: desktop-file-validate is not installed; the desktop entry is not validated"
fi
if [ "$MFP_MAN_PAGES" = ON ]; then
  for page in "$man"/man*/*.[15]; do
    head -c 300 "$page" | grep -q '^\.\(TH\|so\) ' || fail "${page#"$stage"} is not a man page"
  done
fi

# 2. Every program, used from the staged tree as installed: nothing tells it where the
# libraries are.
library_path=
[ "$MFP_RUNPATH" = ON ] || library_path=$lib
MFP_SANE_CONFIG_DIR=$sane_config MFP_EXAMPLES=$(under "$MFP_DOCDIR")/examples \
  MFP_LIBRARY_PATH=$library_path \
  "$source/tests/e2e/use_installed_tree.sh" "$source" "$stage" || fail "the staged tree does not work"

# 3. The prefix given at install time decides every folder: with /usr the configuration goes
# to /etc and the pkg-config files name /usr.
usr=$work/usr-stage
DESTDIR=$usr cmake --install "$build" --prefix /usr >"$work/install-usr.log" 2>&1 ||
  fail "cmake --install --prefix /usr failed: $(tail -5 "$work/install-usr.log")"
usr_lib=$usr$(case $MFP_LIBDIR in /*) echo "$MFP_LIBDIR" ;; *) echo "/usr/$MFP_LIBDIR" ;; esac)
grep -qx "prefix=/usr" "$usr_lib/pkgconfig/lumascan.pc" ||
  fail "with --prefix /usr lumascan.pc says $(grep ^prefix "$usr_lib/pkgconfig/lumascan.pc")"
if [ "$MFP_SANE" = ON ]; then
  [ -f "$usr$(sysconf_under /usr)/sane.d/dll.d/lumascan" ] ||
    fail "with --prefix /usr the dll.d entry is not in $(sysconf_under /usr)/sane.d: $(cd "$usr" && find . -name lumascan)"
fi
if [ "$MFP_PREFIX" != /usr ]; then
  grep -q "configured for the prefix $MFP_PREFIX" "$work/install-usr.log" ||
    fail "installing under another prefix does not say what stays: $(cat "$work/install-usr.log")"
  stray=$(cd "$usr" && find . -path "./usr/*" -prune -o -path "./etc/*" -prune -o -print | grep -v '^\.$\|^\./usr$\|^\./etc$' || true)
  [ -z "$stray" ] || fail "with --prefix /usr files land outside /usr and /etc: $stray"
  # (The documentation speaks of both prefixes.)
  text=$(grep -rlI --exclude-dir=doc --exclude-dir=man "$MFP_PREFIX" "$usr" || true)
  [ -z "$text" ] || fail "with --prefix /usr these files name $MFP_PREFIX: $text"
fi

echo "ok: the staged installation in ${root#"$work"} works"
