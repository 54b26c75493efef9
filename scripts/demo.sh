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

# The device's settings record shows codes; beside each code goes the word or number that the
# settings file (and the device's panel) uses for it.
with_names() {
  awk -F' = ' '
    function list(key, words,    count, parts, i) {
      count = split(words, parts, " ")
      for (i = 1; i <= count; i++) names[key, i] = parts[i]
    }
    BEGIN {
      list("Language", "English German French Italian Spanish Dutch Danish Swedish Norwegian " \
           "Polish Czech Hungarian Finnish Russian Lithuanian Greek Turkish Portuguese " \
           "PortugueseBrazil SimplifiedChinese")
      list("PaperSize", "Legal OfficioII Letter Executive Statement Folio A4 B5JIS A5 B6 A6 " \
           "B5ISO C5 Com10 DL Com9 Monarch Com6 16K")
      list("Sleep", "0min 5min 15min 30min 60min 120min")
      list("CopyMode", "Text Photo Mixed")
      list("MediaType", "PLAIN TRANSP PREPRINT LABELS BOND RECYCLED VELLUM ROUGH LETTERHD " \
           "COLOR PREPUNCH ENVELOPE CARDSTOCK THICK HIGHQLT CUSTOM")
      list("DrumControl", "0 90 155")
      list("TonePulse", "Tone 10PPS 20PPS")
      list("RxMode", "Auto Fax DRD Manual")
      list("DefRes", "STD FINE S-FINE Photo")
      list("DefBright", "Dark Normal Light")
      list("SPKRVolume", "Off Low Mid High")
      list("TxReport", "Off On Error")
      list("ProtocolReport", "Off On Error")
      list("RedialInterval", "10s 30s 1min 2min 3min")
      list("PSTN_PBX", "PSTN PBX")
      list("TxSpeed", "33.6 31.2 28.8 26.4 24.0 21.6 19.2 16.8 14.4 12 9.6 7.2 4.8 2.4")
      list("RxSpeed", "33.6 31.2 28.8 26.4 24.0 21.6 19.2 16.8 14.4 9.6 4.8 2.4")
      list("CodecDisable", "Off MMR MR")
      list("DRDPattern", "Off NormalRing DoubleRing S-S-L S-L-S NZ")
      list("CountrySelect", "NorthAmerica Japan China Taiwan Europe Korea SouthAmerica " \
           "SouthAfrica SaudiArabia MiddleEast Peru Malaysia Singapore Thailand Philippines " \
           "Australia Turkey HongKong Indonesia CountryA NewZealand")
      list("ConnectTime", "30sec 60sec 70sec 80sec 90sec")
      list("EQLMode", "0 1.8 3.6 7.2")
      list("Pulsetype", "Off 33/67 40/60")
      split("Collate TonerSave BgRemoveText BgRemoveMixed Header Footer ForwardTx " \
            "ForwardTxLocalPrint ECM SpeedDisplay BlockBlank DialToneDetect", offOn, " ")
      for (i in offOn) list(offOn[i], "Off On")
      zoom = "Original FitToPaper LTRToSTM A4toA5 STMToLTR A5ToA4"
    }
    {
      name = ""
      if ($1 == "Language" && $2 == 128) name = "SimplifiedChinese"
      else if (($1, $2 + 1) in names) name = names[$1, $2 + 1]
      else if ($1 == "Density" || $1 == "NoOfRing") name = $2 + 1
      else if ($1 == "TxLevel") name = -$2
      else if ($1 == "Zoom") { split(zoom, z, " "); name = ($2 < 25) ? z[$2 + 1] : $2 "%" }
      print (name != "" ? $0 " (" name ")" : $0)
    }'
}

show() {
  echo "== $1"
  "$bin/mfpsim" ctl version 0 | head -2
  "$bin/mfpsim" ctl controller 0 | grep "toner install mode"
  "$bin/mfpsim" ctl settings 0 | with_names > "$work/settings-$2.txt"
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
