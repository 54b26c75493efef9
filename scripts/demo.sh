#!/usr/bin/env bash
# Installs what is needed, builds, and shows the device answering through the driver's channel:
# a simulated device is served by mfpsim (unless a real one is attached) and probed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
bin=build/bin

work=$(mktemp -d)
trap 'if [ -f "$work/mfpsim.pid" ]; then kill "$(cat "$work/mfpsim.pid")" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

if [ -z "${MFP_DEVICE_DIR:-}" ] && ! "$bin/mfpprobe" >/dev/null 2>&1; then
  echo "No device attached: serving a simulated device in $work"
  export MFP_DEVICE_DIR="$work/devices"
  "$bin/mfpsim" serve --background --pid-file "$work/mfpsim.pid" --log "$work/exchanges.log" \
    --device 0x0336@0 >/dev/null
fi

"$bin/mfpprobe"
if [ -f "$work/exchanges.log" ]; then
  echo
  echo "What the device saw:"
  cat "$work/exchanges.log"
fi
