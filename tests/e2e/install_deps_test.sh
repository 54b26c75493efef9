#!/usr/bin/env bash
# scripts/install-deps.sh on machines stood in for: dpkg-query, apt-get, localedef, sudo, id and
# locale are small scripts first on PATH that record how they were called. Each scenario is one
# machine (which packages dpkg-query reports installed, root or not, whether apt-get fails) and
# what the script must do there.
#   install_deps_test.sh SCRIPT SCENARIO
set -euo pipefail
script=$1
scenario=$2

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
calls=$work/calls
fail_label=$scenario
show_on_failure out err calls

# The stand-ins read the machine from STAND_IN_* variables. dpkg-query behaves as the real one:
# the installed packages of those asked for on standard output (and those removed with their
# configuration kept, in that state), the others as errors, exit status 1 when any was not
# found.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STAND_IN'
#!/bin/bash
status=0
for package; do
  case $package in -*) continue ;; esac
  echo "dpkg-query $package" >>"$STAND_IN_CALLS"
  if grep -qw -- "$package" <<<"$STAND_IN_REMOVED"; then
    echo "$package deinstall ok config-files"
  elif [ "$STAND_IN_INSTALLED" = all ] || grep -qw -- "$package" <<<"$STAND_IN_INSTALLED"; then
    echo "$package install ok installed"
  else
    echo "dpkg-query: no packages found matching $package" >&2
    status=1
  fi
done
exit $status
STAND_IN
cat >"$work/bin/apt-get" <<'STAND_IN'
#!/bin/bash
echo "apt-get $* (as uid $STAND_IN_UID, DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})" >>"$STAND_IN_CALLS"
if [ "$1" = install ] && [ -n "${STAND_IN_APT_FAILS:-}" ]; then
  echo "E: Unable to locate package $STAND_IN_APT_FAILS" >&2
  exit 100
fi
STAND_IN
cat >"$work/bin/localedef" <<'STAND_IN'
#!/bin/bash
echo "localedef $* (as uid $STAND_IN_UID)" >>"$STAND_IN_CALLS"
STAND_IN
# sudo runs the command as root: the stand-ins that follow report uid 0.
cat >"$work/bin/sudo" <<'STAND_IN'
#!/bin/bash
echo "sudo $*" >>"$STAND_IN_CALLS"
STAND_IN_UID=0 exec "$@"
STAND_IN
cat >"$work/bin/id" <<'STAND_IN'
#!/bin/bash
[ "$1" = -u ] && echo "$STAND_IN_UID"
STAND_IN
printf '#!/bin/sh\nprintf "C\\nC.utf8\\nPOSIX\\n"\n' >"$work/bin/locale"
chmod +x "$work/bin"/*

export STAND_IN_CALLS=$calls STAND_IN_UID=0 STAND_IN_INSTALLED= STAND_IN_REMOVED= STAND_IN_APT_FAILS=
: >"$calls"
# run OPTION...: the script on the stood-in machine; its exit status in $status.
run() {
  status=0
  PATH=$work/bin:$PATH "$script" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
}

# The packages the script checked (its whole list for these options), and those it installed.
checked() { sed -n 's/^dpkg-query //p' "$calls" | sort; }
installed() { sed -n 's/^apt-get install .*-o DPkg::Lock::Timeout=900 \(.*\) (as uid .*/\1/p' "$calls" | tr ' ' '\n' | sort; }
succeeds() { [ "$status" -eq 0 ] || fail "the script exited with $status"; }
asks_for() { for package; do checked | grep -qx -- "$package" || fail "$package is not checked"; done; }
never_asks_for() { for package; do ! checked | grep -qx -- "$package" || fail "$package is checked"; done; }
installs_every_checked_package() {
  [ -n "$(checked)" ] || fail "no package was checked"
  diff <(checked) <(installed) >"$work/diff" ||
    fail "apt-get install was not asked for exactly the checked packages: $(cat "$work/diff")"
  grep -n "^apt-get" "$calls" | head -1 | grep -q "apt-get update" ||
    fail "the package lists are not updated before the install"
  grep -q "^apt-get install.*(as uid 0, DEBIAN_FRONTEND=noninteractive)" "$calls" ||
    fail "apt-get install does not run as root without questions"
}
installs_nothing() { ! grep -q "^apt-get" "$calls" || fail "apt-get was called"; }
generates_test_locales() {
  for name in de_DE el_GR tr_TR; do
    grep -q "^localedef -i $name -f UTF-8 $name.UTF-8 (as uid 0)" "$calls" ||
      fail "the locale $name.UTF-8 is not generated as root"
  done
}
generates_no_locale() { ! grep -q "^localedef" "$calls" || fail "a locale was generated"; }
uses_sudo() { grep -q "^sudo apt-get install" "$calls" || fail "apt-get install is not run through sudo"; }
no_sudo() { ! grep -q "^sudo" "$calls" || fail "sudo was called as root"; }
build_packages=(build-essential cmake qt6-base-dev libsane-dev)
packaging_packages=(debhelper lintian)
test_packages=(libgtest-dev umockdev xvfb sane-utils locales)

case $scenario in
  bare-root-tests)
    # A new machine, as root, for the tests: everything is missing.
    run --tests
    succeeds
    asks_for "${build_packages[@]}" "${packaging_packages[@]}" "${test_packages[@]}"
    installs_every_checked_package
    generates_test_locales
    no_sudo
    ;;
  bare-user-build)
    # A new machine, as a user with sudo, for the build and the demonstration only.
    STAND_IN_UID=1000 run
    succeeds
    asks_for "${build_packages[@]}"
    never_asks_for "${packaging_packages[@]}" "${test_packages[@]}"
    installs_every_checked_package
    uses_sudo
    generates_no_locale
    ;;
  bare-user-packaging)
    STAND_IN_UID=1000 run --packaging
    succeeds
    asks_for "${build_packages[@]}" "${packaging_packages[@]}"
    never_asks_for "${test_packages[@]}"
    installs_every_checked_package
    uses_sudo
    ;;
  some-missing)
    # Only the packages that are not installed are installed.
    STAND_IN_INSTALLED="build-essential cmake"
    run
    succeeds
    [ "$(installed | tr '\n' ' ')" = "$(checked | grep -vx -e build-essential -e cmake | tr '\n' ' ')" ] ||
      fail "installed: $(installed | tr '\n' ' ')"
    ;;
  removed-keeps-config)
    # A package removed by hand leaves its configuration: dpkg-query knows it, not installed.
    STAND_IN_INSTALLED=all STAND_IN_REMOVED=desktop-file-utils
    run --tests
    succeeds
    [ "$(installed)" = desktop-file-utils ] || fail "installed: $(installed | tr '\n' ' ')"
    ;;
  all-installed)
    STAND_IN_INSTALLED=all
    run --tests
    succeeds
    installs_nothing
    generates_test_locales
    grep -q "all are installed" "$work/out" || fail "the script does not say that all are installed"
    ;;
  apt-fails)
    # apt-get's error is shown and ends the script with a failure.
    STAND_IN_APT_FAILS=libsane-dev run
    [ "$status" -ne 0 ] || fail "the script succeeded although apt-get install failed"
    grep -q "E: Unable to locate package libsane-dev" "$work/err" || fail "apt-get's error is not shown"
    grep -q "install-deps: apt-get install failed" "$work/err" || fail "the script does not say what failed"
    ;;
  unknown-option)
    run --test
    [ "$status" -eq 2 ] || fail "an unknown option exited with $status, not 2"
    grep -q "usage" "$work/err" || fail "no usage for an unknown option"
    [ ! -s "$calls" ] || fail "something was run for an unknown option"
    ;;
  *) fail "unknown scenario" ;;
esac
echo "ok: $scenario"
