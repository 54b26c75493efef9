#!/usr/bin/env bash
# Installs the Debian packages the project needs, with apt-get (as root, or through sudo).
#
#   install-deps.sh               what the build needs, and the programs at run time (enough
#                                 for scripts/demo.sh)
#   install-deps.sh --packaging   that, and the tools that build and check the Debian packages
#                                 (scripts/build-packages.sh)
#   install-deps.sh --tests       all of that, and what only the tests need (scripts/test.sh,
#                                 which also builds and checks the Debian packages)
#
# Packages that are installed already are left alone; an error of apt-get ends the script with
# its message shown.
set -euo pipefail

# Building the libraries and programs (man pages included) and running them. debian/control's
# Build-Depends name the same packages.
build_packages=(
  build-essential cmake pkg-config scdoc
  libusb-1.0-0-dev qt6-base-dev libcups2-dev libcairo2-dev
  fonts-dejavu-core
  libsane-dev
  libdeflate-dev
)
# Building the Debian packages (dpkg-buildpackage with debhelper) and checking them (lintian).
packaging_packages=(
  dpkg-dev debhelper lintian
)
# Only the tests: GoogleTest, the fake USB bus (umockdev), an X server for the display test, a
# private CUPS scheduler with its PDF printer and the PDF tools that read its output, the
# desktop entry's validator, SANE's frontends for the backend's tests (scanimage, and saned with
# SANE's net backend in a network namespace of their own: unshare, ip), /usr/bin/time for the
# memory benchmark, clang for the fuzz targets' replay, and locales.
test_packages=(
  libgtest-dev libgmock-dev
  umockdev libumockdev-dev
  xvfb
  cups cups-client cups-filters poppler-utils
  desktop-file-utils
  libbenchmark-dev
  locales
  sane-utils libsane1 util-linux iproute2 time
  clang libclang-rt-14-dev
)

usage() { echo "usage: install-deps.sh [--packaging] [--tests]" >&2; exit 2; }
packages=("${build_packages[@]}")
packaging=no
tests=no
for option in "$@"; do
  case $option in
    --packaging) packaging=yes ;;
    --tests) tests=yes packaging=yes ;;
    *) usage ;;
  esac
done
[ $packaging = yes ] && packages+=("${packaging_packages[@]}")
[ $tests = yes ] && packages+=("${test_packages[@]}")

run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  run_as_root=(sudo)
fi

echo "install-deps: checking ${#packages[@]} Debian packages"
# dpkg-query exits 1 when any package of the list is unknown or not installed (a bare machine):
# that is an answer here, not a failure, so its status is not allowed to end the script.
installed=$( (dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true) |
  awk '$NF == "installed" { print $1 }')
missing=()
for package in "${packages[@]}"; do
  grep -qx -- "$package" <<<"$installed" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all are installed"
else
  if [ ${#run_as_root[@]} -gt 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: run as root or install sudo to install: ${missing[*]}" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Package lists that cannot be brought up to date still allow an install from the lists there
  # are; apt-get has said what went wrong, and a package it cannot find fails below.
  status=0
  "${run_as_root[@]}" apt-get update -qq || status=$?
  [ $status -eq 0 ] ||
    echo "install-deps: apt-get update failed (exit status $status); installing from the package lists at hand" >&2
  status=0
  "${run_as_root[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=900 "${missing[@]}" ||
    status=$?
  if [ $status -ne 0 ]; then
    echo "install-deps: apt-get install failed (exit status $status); see its messages above" >&2
    exit 1
  fi
fi

# Locales with a decimal comma and Turkish case rules: the tests check that numbers and names
# read the same under them.
if [ $tests = yes ]; then
  for name in de_DE el_GR tr_TR; do
    if ! locale -a 2>/dev/null | grep -qix "${name}.utf-\?8"; then
      echo "install-deps: generating the locale ${name}.UTF-8"
      "${run_as_root[@]}" localedef -i "$name" -f UTF-8 "${name}.UTF-8"
    fi
  done
fi
