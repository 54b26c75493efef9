#!/usr/bin/env bash
# Builds the Debian packages from this checkout and checks them with lintian.
#
#   scripts/build-packages.sh [DIR]     (default ./build-deb)
#
# The packages (.deb), with their .buildinfo and .changes files, land in DIR; install them with
# "sudo apt install ./DIR/*.deb" or a few of them by name. The checkout's files, as git sees
# them (committed or not, ignored files and build folders left out), are copied to DIR/source and
# built there with dpkg-buildpackage, so that the checkout stays clean. The test suite is neither
# built nor run (DEB_BUILD_OPTIONS=nocheck): scripts/test.sh does that. No debug-symbol packages
# are made (noddebs), so that DIR/*.deb is what a user installs. lintian's errors fail the
# script; its warnings are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-deb}
scripts/install-deps.sh --packaging

mkdir -p "$out"
out=$(cd "$out" && pwd)
source=$out/source
echo "build-packages: copying the checkout to $source"
rm -rf "$source"
mkdir -p "$source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  here=$(pwd)
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    # (A file deleted in the work tree is still in git's index; DIR may lie in the checkout.)
    case $here/$file in "$out"/*) continue ;; esac
    if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
  done | xargs -0 cp -P --parents -t "$source"
else
  tar -cf - --exclude='./build*' --exclude=./.git --exclude=./obj-\* . | tar -xf - -C "$source"
fi

rm -f "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
# A compiler cache, where one is installed, makes a rebuild of unchanged sources cheap (the
# copy's folder stays the same from one build to the next).
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
echo "build-packages: building in $source"
(cd "$source" && DEB_BUILD_OPTIONS="nocheck noddebs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage --build=binary --no-sign --jobs="$(nproc)")

changes=$(ls "$out"/*.changes)
echo "build-packages: lintian"
lintian --fail-on error --tag-display-limit 0 "$changes"
echo "build-packages: the packages are in $out:"
ls "$out"/*.deb
