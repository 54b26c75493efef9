#!/usr/bin/env bash
# Installs the Debian packages the project needs.
#
#   install-deps.sh            what the build needs, and the programs at run time (enough for
#                              scripts/demo.sh)
#   install-deps.sh --tests    that, and what only the tests need (scripts/test.sh)
set -euo pipefail

# Building the libraries and programs (man pages included) and running them.
build_packages=(
  build-essential cmake pkg-config scdoc
  libusb-1.0-0-dev qt6-base-dev libcups2-dev libcairo2-dev
  fonts-dejavu-core
  libsane-dev
)
# Only the tests: GoogleTest, the fake USB bus (umockdev), an X server for the display test, a
# private CUPS scheduler with its PDF printer and the PDF tools that read its output, and the
# desktop entry's validator; scanimage and saned with SANE's net backend, in a network namespace
# of their own (unshare, ip); /usr/bin/time for the memory benchmark.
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

packages=("${build_packages[@]}")
case ${1:-} in
  --tests) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: install-deps.sh [--tests]" >&2; exit 2 ;;
esac

echo "install-deps: checking ${#packages[@]} Debian packages"
# dpkg-query exits 1 when any package of the list is unknown or not installed (a bare machine):
# that is an answer here, not a failure, so its status is not allowed to end the script.
installed=$( (dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true) |
  awk '$NF == "installed" { print $1 }')
missing=()
for package in "${packages[@]}"; do
  grep -qx "$package" <<<"$installed" || missing+=("$package")
done

# Locales with a decimal comma and Turkish case rules: the tests check that numbers and names
# read the same under them.
generate_test_locales() {
  [ "${1:-}" = --tests ] || return 0
  local name
  for name in de_DE el_GR tr_TR; do
    if ! locale -a 2>/dev/null | grep -qix "${name}.utf-\?8"; then
      "${run_as_root[@]}" localedef -i "$name" -f UTF-8 "${name}.UTF-8"
    fi
  done
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all are installed"
  run_as_root=()
  [ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
  generate_test_locales "${1:-}"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  run_as_root=()
elif command -v sudo >/dev/null 2>&1; then
  run_as_root=(sudo)
else
  echo "install-deps: run as root or install sudo to install: ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -qq
"${run_as_root[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=900 "${missing[@]}"
generate_test_locales "${1:-}"
