#!/usr/bin/env bash
# The Debian packages that scripts/build-packages.sh made, as a user receives them: each package
# with its files and dependencies, no file in two packages, and then, unpacked together with
# dpkg-deb -x into one folder, every program used from there (tests/e2e/use_installed_tree.sh):
# scanimage lists the simulated device through the packaged backend and dll.d entry, the C
# examples of the -dev packages build with pkg-config, the programs start and work.
#   unpack_test.sh SOURCE_DIR DEB_DIR
set -euo pipefail
source=$1
debs=$2

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
[ "$(cd "$source" && dpkg-parsechangelog -S Version)" = "$version" ] ||
  fail "debian/changelog's version is not the project's $version"

# deb PACKAGE: the package's file.
deb() {
  local file
  file=$(ls "$debs/$1"_*.deb 2>/dev/null) || fail "no package $1 in $debs"
  echo "$file"
}
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
# holds PACKAGE PATH...: the package ships these files (compressed, as documentation may be).
holds() {
  local package=$1
  shift
  dpkg-deb -c "$(deb "$package")" | awk '{ print $6 }' | sed 's|^\.||; s| ->.*||' >"$work/list"
  for path; do
    grep -qx -e "$path" -e "$path.gz" "$work/list" || fail "$package does not ship $path"
  done
}
depends_on() {
  local package=$1
  shift
  for dependency; do
    field "$package" Depends | tr ',' '\n' | grep -q "^ *$dependency\b" ||
      fail "$package does not depend on $dependency: $(field "$package" Depends)"
  done
}

packages=(mfp-firmware-suite mfp-common liblumascan1 liblumascan-dev liborvella1 liborvella-dev
          libsane-lumascan mfpsim)
for package in "${packages[@]}"; do
  [ "$(field "$package" Version)" = "$version" ] || fail "$package has version $(field "$package" Version)"
  holds "$package" "/usr/share/doc/$package/copyright"
done
extra=$(cd "$debs" && ls ./*.deb | sed 's|^\./||; s|_.*||' | grep -vxF "$(printf '%s\n' "${packages[@]}")" || true)
[ -z "$extra" ] || fail "packages that the test does not know: $extra"

lib=/usr/lib/$multiarch
holds mfp-firmware-suite /usr/bin/kestrix /usr/bin/mfpscan /usr/bin/mfpservice /usr/bin/mfpprobe \
  /usr/libexec/mfp/kestrix /usr/libexec/mfp/kestrix_cmd /usr/libexec/mfp/fwlaunch \
  /usr/libexec/mfp/liblumascan.so /usr/libexec/mfp/liborvella.so \
  /usr/share/applications/kestrix.desktop /usr/share/man/man1/mfpscan.1 \
  /usr/share/doc/mfp-firmware-suite/installation.md
holds mfp-common /usr/lib/udev/rules.d/60-mfp-device.rules /usr/lib/mfp/firmware/
holds liblumascan1 "$lib/liblumascan.so.1" "$lib/liblumascan.so.$version"
holds liblumascan-dev /usr/include/lumascan.h "$lib/liblumascan.so" "$lib/pkgconfig/lumascan.pc" \
  /usr/share/doc/liblumascan-dev/examples/identify_device.c
holds liborvella1 "$lib/liborvella.so.1" "$lib/orvella/liborvella_cups.so"
holds liborvella-dev /usr/include/orvella.h "$lib/liborvella.so" "$lib/pkgconfig/orvella.pc" \
  /usr/share/doc/liborvella-dev/examples/show_settings.c
holds libsane-lumascan /etc/sane.d/dll.d/lumascan "$lib/sane/libsane-lumascan.so.1" \
  /usr/share/man/man5/sane-lumascan.5
holds mfpsim /usr/bin/mfpsim /usr/share/man/man1/mfpsim.1

# Dependencies: the libraries found by the linker (shlibs), the ones loaded at run time named.
depends_on mfp-firmware-suite liblumascan1 liborvella1 libqt6widgets6
depends_on liblumascan1 mfp-common libusb-1.0-0 libc6
depends_on liborvella1 mfp-common libcups2 libcairo2
depends_on liblumascan-dev liblumascan1
depends_on liborvella-dev liborvella1
depends_on libsane-lumascan libsane1 liblumascan1
depends_on mfp-common adduser
grep -q "^License: MIT" "$source/debian/copyright" || fail "debian/copyright names no MIT licence"

# No file in two packages (dpkg would refuse the second).
for package in "${packages[@]}"; do
  dpkg-deb -c "$(deb "$package")" | awk '$1 !~ /^d/ { print $6 }'
done | sort | uniq -d >"$work/twice"
[ ! -s "$work/twice" ] || fail "files in two packages: $(cat "$work/twice")"

# Unpacked together, the tree works; its programs have no RUNPATH and find the libraries in the
# system's folders, here given as LD_LIBRARY_PATH.
root=$work/root
for package in "${packages[@]}"; do dpkg-deb -x "$(deb "$package")" "$root"; done

# The packaged programs keep their device lock in the folder that systemd-tmpfiles makes at boot
# from the packaged entry; unpacked, nothing made it, so the programs are pointed at a folder of
# the same kind here, as the entry describes it.
tmpfiles=$root/usr/lib/tmpfiles.d/mfp-lock.conf
read -r kind lock_dir mode _ < <(grep -v '^#' "$tmpfiles") || fail "$tmpfiles holds no entry"
[ "$kind" = d ] && [ "$mode" = 2770 ] || fail "the lock folder's entry is not a 2770 folder: $(cat "$tmpfiles")"
strings "$root/usr/lib/$multiarch/liblumascan.so.$version" | grep -qx "$lock_dir" ||
  fail "the driver does not keep its lock in $lock_dir, the folder the entry makes"
mkdir -m 2770 "$work/lock"
export MFP_LOCK_DIR=$work/lock
MFP_PREFIX=/usr MFP_BINDIR=bin MFP_LIBDIR=lib/$multiarch MFP_HELPER_DIR=libexec/mfp \
  MFP_SANE_CONFIG_DIR=/etc/sane.d MFP_VERSION=$version MFP_LIBRARY_PATH=$root$lib \
  MFP_EXAMPLES="share/doc/liblumascan-dev/examples share/doc/liborvella-dev/examples" \
  "$source/tests/e2e/use_installed_tree.sh" "$source" "$root" || fail "the unpacked packages do not work"
echo "ok: the Debian packages in $debs"
