#!/usr/bin/env bash
# Lays out a firmware package as a user receives it: the update INI file "hx5500z.ini", three
# firmware images, and beside them the launcher, the update tool and the two libraries (as
# symbolic links to a build or an installation).
#
#   make-firmware-package.sh BIN_DIR PACKAGE_DIR [MODEL] [VERSION1 VERSION2 VERSION3]
#
# BIN_DIR holds fwlaunch, kestrix_cmd, mfpsim, liblumascan.so and liborvella.so. The images are
# made for MODEL (default HX5500Z); installing the first two brings the device's user settings
# back to their factory values, as a full update does; the third keeps them, so the settings the
# launcher writes back before it stay.
set -euo pipefail

bin=$(cd "$1" && pwd)
package=$2
model=${3:-HX5500Z}
versions=("${4:-1.90}" "${5:-1.95}" "${6:-2.00}")

mkdir -p "$package"
for program in fwlaunch kestrix_cmd liblumascan.so liborvella.so; do
  [ -e "$bin/$program" ] || { echo "make-firmware-package: $bin/$program is missing" >&2; exit 1; }
  ln -sf "$bin/$program" "$package/$program"
done

names=("${model}_boot.scc" "${model}_main.scc" "${model}_final.epf")
"$bin/mfpsim" make-firmware --model "$model" --version "${versions[0]}" "$package/${names[0]}"
"$bin/mfpsim" make-firmware --model "$model" --version "${versions[1]}" "$package/${names[1]}"
"$bin/mfpsim" make-firmware --model "$model" --version "${versions[2]}" --keep-settings \
  "$package/${names[2]}"

cat > "$package/hx5500z.ini" <<INI
[file]
1=${names[0]}
2=${names[1]}
3=${names[2]}

[report]
3=The firmware of your $model is now version ${versions[2]}. Your settings were restored.
INI
