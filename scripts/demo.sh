#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: the whole firmware update with the user
# settings carried across, by the update launcher, on a simulated fax model.
#
#   scripts/demo.sh                 the simulated device (always, so that the sample firmware
#                                   images are never written to a real device)
#   scripts/demo.sh PACKAGE_DIR     a real firmware package (its hx5500z.ini and images) on the
#                                   attached device
#
# It builds in ./build (or in $MFP_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
echo "== Preparing the demonstration: the Debian packages, then a build of the programs it runs"
scripts/install-deps.sh
# Only what the demonstration runs: no tests (a first build takes a few minutes; later ones
# only rebuild what changed).
scripts/build.sh -DMFP_BUILD_TESTS=OFF -- mfpsim kestrix fwlaunch lumascan orvella
build=${MFP_BUILD_DIR:-build}
bin=$(cd "$build" && pwd)/bin

work=$(mktemp -d)
cleanup() {
  if [ -f "$work/mfpsim.pid" ]; then kill "$(cat "$work/mfpsim.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ $# -ge 1 ]; then
  package=$(cd "$1" && pwd)
  for program in fwlaunch kestrix_cmd liblumascan.so liborvella.so; do
    [ -e "$package/$program" ] || ln -s "$bin/$program" "$package/$program"
  done
  echo "Updating the attached device with the package in $package"
  (cd "$package" && ./fwlaunch)
  exit 0
fi

export MFP_DEVICE_DIR=$work/devices
"$bin/mfpsim" serve --background --pid-file "$work/mfpsim.pid" --log "$work/exchanges.log" \
  "$root/sim/configs/fax-model-before-update.conf" >/dev/null
package=$work/package
scripts/make-firmware-package.sh "$bin" "$package" HX5500Z 1.90 1.95 2.00

show() {
  echo "== $1"
  "$bin/mfpsim" ctl version 0 | head -2
  "$bin/mfpsim" ctl controller 0 | grep "toner install mode"
  "$bin/mfpsim" ctl settings 0 > "$work/settings-$2.txt"
  column -c 100 < "$work/settings-$2.txt" 2>/dev/null || cat "$work/settings-$2.txt"
}

echo
echo "A simulated fax model is served in $MFP_DEVICE_DIR; the firmware package is $package:"
ls "$package"
echo
show "The device before the update" before
echo
echo "== Running the update launcher (fwlaunch) in the package folder"
(cd "$package" && ./fwlaunch)
echo
show "The device after the update" after
echo
if diff -u "$work/settings-before.txt" "$work/settings-after.txt" >"$work/settings.diff"; then
  echo "Every user setting was carried across the update."
else
  echo "User settings that differ after the update:"
  cat "$work/settings.diff"
fi
