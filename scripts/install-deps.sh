#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config scdoc desktop-file-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  libusb-1.0-0-dev umockdev libumockdev-dev
  qt6-base-dev fonts-dejavu-core
  xvfb x11-apps imagemagick
  cups cups-client cups-filters libcups2-dev libcairo2-dev poppler-utils
)

if [ "$(id -u)" -eq 0 ]; then
  run_as_root=()
elif command -v sudo >/dev/null 2>&1; then
  run_as_root=(sudo)
else
  echo "install-deps: run as root or install sudo" >&2
  exit 1
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${run_as_root[@]}" apt-get update -qq
  "${run_as_root[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=900 "${missing[@]}"
fi
