#!/usr/bin/env bash
# scripts/demo.sh as a user runs it, with the package manager and the build stood in for (the
# test runs on a finished build): it says what it does before it checks a single package,
# installs only the packages it needs, builds only the programs it runs and no test, and then
# shows the whole update on the simulated fax model.
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export LUMASCAN_LOCK_NAME=lumascan_demo_test_$$
at_exit rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
show_on_failure demo.out demo.err calls

# Stand-ins: dpkg-query checks that the demonstration has already said what it does, and
# reports every package as installed; apt-get must not be needed; cmake records its arguments.
mkdir "$work/stand-ins"
cat >"$work/stand-ins/dpkg-query" <<STAND_IN
#!/bin/sh
for argument; do echo "dpkg-query \$argument"; done >>"$work/calls"
grep -q "^== " "$work/demo.out" || echo "dpkg-query ran before the demonstration said anything" >>"$work/calls"
for argument; do case \$argument in -*) ;; *) echo "\$argument install ok installed" ;; esac; done
STAND_IN
printf '#!/bin/sh\necho "apt-get $*" >>"%s/calls"\nexit 1\n' "$work" >"$work/stand-ins/apt-get"
printf '#!/bin/sh\necho "cmake $*" >>"%s/calls"\n' "$work" >"$work/stand-ins/cmake"
chmod +x "$work/stand-ins"/*

export QT_QPA_PLATFORM=offscreen
PATH=$work/stand-ins:$PATH MFP_BUILD_DIR=$build "$source/scripts/demo.sh" \
  >"$work/demo.out" 2>"$work/demo.err" </dev/null || fail "demo.sh exited with $?"

[ "$(head -c 3 "$work/demo.out")" = "== " ] || fail "the first thing shown is not what the demonstration does"
grep -q "before the demonstration said anything" "$work/calls" && fail "packages were checked before anything was shown"
grep -q "^apt-get" "$work/calls" && fail "apt-get was called although every package is installed"
checked=$(grep "^dpkg-query" "$work/calls")
for test_only in libgtest-dev umockdev xvfb cups-client poppler-utils; do
  grep -qw -- "$test_only" <<<"$checked" && fail "the demonstration asks for the test package $test_only"
done
grep -qw qt6-base-dev <<<"$checked" || fail "the demonstration does not ask for Qt"
grep -q "^cmake -S \. -B $build .*-DMFP_BUILD_TESTS=OFF" "$work/calls" ||
  fail "the build is not configured without the tests"
builds=$(grep "^cmake --build" "$work/calls")
[ "$(wc -l <<<"$builds")" -eq 1 ] || fail "more than one build: $builds"
for target in mfpsim kestrix fwlaunch lumascan orvella; do
  grep -q -- "--target $target\b" <<<"$builds" || fail "$target is not built"
done
[ "$(grep -o -- "--target" <<<"$builds" | wc -l)" -eq 5 ] || fail "more than the programs it runs are built: $builds"

# The demonstration itself: the device before, the launcher, the device after.
grep -q "^== The device before the update" "$work/demo.out" || fail "no device before the update"
grep -q "^== Running the update launcher" "$work/demo.out" || fail "the launcher is not run"
sed -n '/^== The device after the update/,$p' "$work/demo.out" | grep -q "revision 2.00" ||
  fail "the device after the update does not show version 2.00"
grep -q "The firmware of your HX5500Z is now version 2.00" "$work/demo.out" "$work/demo.err" ||
  fail "the launcher's report is not shown"
echo "ok: the demonstration shows what it does at once and builds only what it runs"
