#!/usr/bin/env bash
# Lays out a firmware package as a user receives it: the update INI file "hx5500z.ini", three
# firmware images, and beside them the launcher, the update tool and the two libraries (as
# symbolic links to a build or an installation).
#
#   make-firmware-package.sh DIR PACKAGE_DIR [MODEL] [VERSION1 VERSION2 VERSION3]
#
# DIR is a build's bin folder (fwlaunch, kestrix_cmd, mfpsim, liblumascan.so and liborvella.so
# side by side), or an installation: its prefix (such as /usr, or a staged DESTDIR/usr) or its
# helper folder (such as /usr/libexec/mfp). The images are made for MODEL (default HX5500Z) with
# mfpsim; installing the first two brings the device's user settings back to their factory
# values, as a full update does; the third keeps them, so the settings the launcher writes back
# before it stay.
set -euo pipefail

[ $# -ge 2 ] || { sed -n '2,13s/^# \{0,1\}//p' "$0" >&2; exit 2; }
dir=$(cd "$1" && pwd)
package=$2
model=${3:-HX5500Z}
versions=("${4:-1.90}" "${5:-1.95}" "${6:-2.00}")

# The folder that holds the package-folder helpers, and mfpsim.
helpers=
for candidate in "$dir" "$dir/libexec/mfp" "$dir"/lib/*/mfp "$dir/lib/mfp"; do
  if [ -e "$candidate/fwlaunch" ]; then
    helpers=$candidate
    break
  fi
done
[ -n "$helpers" ] || { echo "make-firmware-package: no fwlaunch in $dir or its helper folder" >&2; exit 1; }
mfpsim=
for candidate in "$dir/mfpsim" "$dir/bin/mfpsim" "$helpers/../../bin/mfpsim"; do
  if [ -x "$candidate" ]; then
    mfpsim=$candidate
    break
  fi
done
[ -n "$mfpsim" ] || mfpsim=$(command -v mfpsim) ||
  { echo "make-firmware-package: mfpsim is not in $dir, $dir/bin or PATH" >&2; exit 1; }

mkdir -p "$package"
for program in fwlaunch kestrix_cmd liblumascan.so liborvella.so; do
  [ -e "$helpers/$program" ] || { echo "make-firmware-package: $helpers/$program is missing" >&2; exit 1; }
  ln -sf "$helpers/$program" "$package/$program"
done

names=("${model}_boot.scc" "${model}_main.scc" "${model}_final.epf")
"$mfpsim" make-firmware --model "$model" --version "${versions[0]}" "$package/${names[0]}"
"$mfpsim" make-firmware --model "$model" --version "${versions[1]}" "$package/${names[1]}"
"$mfpsim" make-firmware --model "$model" --version "${versions[2]}" --keep-settings \
  "$package/${names[2]}"

cat > "$package/hx5500z.ini" <<INI
[file]
1=${names[0]}
2=${names[1]}
3=${names[2]}

[report]
3=The firmware of your $model is now version ${versions[2]}. Your settings were restored.
INI
