#!/usr/bin/env bash
# Two users share the device one after the other: the first creates the system-wide lock, the
# second opens the same lock and reaches the device too, also when root made the lock (a user
# who once ran "sudo kestrix"). A user outside the device's group is refused and told why. A lock
# left unusable is replaced by its owner; another user is told who may remove it.
# Needs root (it creates users and, where missing, the group "scanner"; it removes what it
# made); skipped otherwise.
#   lock_users_test.sh BIN_DIR CLIENT LIBRARY
set -euo pipefail
bin=$1
client=$2
library=$3

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root to create the users that share the device"
  exit 77
fi
for tool in useradd userdel groupadd groupdel setpriv; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
chmod 0755 "$work"
tag=$$
users=()
made_group=no
lock=lumascan_users_$tag
export LUMASCAN_LOCK_NAME=$lock
cleanup() {
  [ -e "$work/sim.pid" ] && kill "$(cat "$work/sim.pid")" 2>/dev/null || true
  rm -f "/dev/shm/$lock" "/dev/shm/${lock}_root" "/dev/shm/${lock}_left"
  for user in "${users[@]}"; do userdel "$user" 2>/dev/null || true; done
  [ "$made_group" = yes ] && groupdel scanner 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for out in "$work"/*.out "$work"/*.err; do [ -s "$out" ] && { echo "--- $out" >&2; cat "$out" >&2; }; done
  exit 1
}

if ! getent group scanner >/dev/null; then
  groupadd --system scanner
  made_group=yes
fi
add_user() {  # add_user NAME [GROUPS]: a user with a group of its own, no home, no login
  useradd --no-create-home --user-group --shell /usr/sbin/nologin ${2:+--groups "$2"} "$1"
  users+=("$1")
}
first=mfpa$tag
second=mfpb$tag
outsider=mfpc$tag
add_user "$first" scanner
add_user "$second" scanner
add_user "$outsider"

# The programs and the device where the users may reach them: copies in the work folder, and
# the simulated device's sockets in a folder of the group scanner (setgid, so the sockets get
# that group, as the udev rule gives it to a real device).
cp "$client" "$work/client"
cp -L "$library" "$work/liblumascan.so"
chmod 0755 "$work/client" "$work/liblumascan.so"
mkdir "$work/devices"
chgrp scanner "$work/devices"
chmod 2770 "$work/devices"
export MFP_DEVICE_DIR=$work/devices
"$bin/mfpsim" serve --background --pid-file "$work/sim.pid" --device 0x0336@0 >/dev/null

as_user() {  # as_user USER OUTPUT-NAME: runs the client as USER with USER's groups
  local user=$1 output=$2
  local status=0
  setpriv --reuid="$user" --regid="$user" --init-groups -- \
    "$work/client" "$work/liblumascan.so" InitializeDriver InitializeScanner TerminateDriver \
    >"$work/$output.out" 2>"$work/$output.err" || status=$?
  [ "$status" -eq 0 ] || fail "the client of $user ended with $status"
}
reached() { grep -qx "InitializeScanner 1" "$work/$1.out"; }

# 1. The first user makes the lock: mode 0660, the group scanner, not world-writable.
as_user "$first" first
reached first || fail "$first did not reach the device"
read -r owner group mode < <(stat -c '%U %G %a' "/dev/shm/$lock")
[ "$owner $group $mode" = "$first scanner 660" ] ||
  fail "the lock is $owner:$group mode $mode, not $first:scanner 660"

# 2. The second user, one after the other, opens the same lock and reaches the device.
as_user "$second" second
reached second || fail "$second did not reach the device through the first user's lock"
[ ! -s "$work/second.err" ] || fail "$second was told of a problem: $(cat "$work/second.err")"

# 3. A user outside the group is refused, and told what is wrong and how to fix it.
as_user "$outsider" outsider
reached outsider && fail "$outsider, outside the group scanner, reached the device"
grep -qF "cannot open the device lock /dev/shm/$lock (owner $first, group scanner, mode 0660)" \
  "$work/outsider.err" || fail "the outsider was not told what is wrong"
grep -qF "sudo usermod -aG scanner \$USER" "$work/outsider.err" ||
  fail "the outsider was not told how to fix it"

# 4. Root makes the lock (someone ran the tool with sudo): the users still share it.
export LUMASCAN_LOCK_NAME=${lock}_root
"$work/client" "$work/liblumascan.so" InitializeDriver InitializeScanner TerminateDriver \
  >"$work/root.out" 2>"$work/root.err" || fail "root's client failed"
reached root || fail "root did not reach the device"
[ "$(stat -c '%G %a' "/dev/shm/${lock}_root")" = "scanner 660" ] ||
  fail "root's lock is $(stat -c '%U:%G %a' "/dev/shm/${lock}_root")"
as_user "$first" after_root
reached after_root || fail "$first did not reach the device after root made the lock"

# 5. A lock left unusable (its creator, the first user, ended before sizing it): another user
#    may not remove it from /dev/shm and is told who may and how; its owner replaces it.
export LUMASCAN_LOCK_NAME=${lock}_left
setpriv --reuid="$first" --regid="$first" --init-groups -- sh -c ": >/dev/shm/${lock}_left"
chgrp scanner "/dev/shm/${lock}_left"
chmod 0660 "/dev/shm/${lock}_left"
as_user "$second" left_second
reached left_second && fail "$second reached the device through an unusable lock"
grep -qF "only its owner $first or root may remove it" "$work/left_second.err" ||
  fail "$second was not told who may remove the unusable lock"
grep -qF "run rm /dev/shm/${lock}_left as $first, or sudo rm /dev/shm/${lock}_left" \
  "$work/left_second.err" || fail "$second was not told how to remove the unusable lock"
as_user "$first" left_first
reached left_first || fail "$first did not reach the device after replacing the unusable lock"
grep -qxF "mfp: the device lock /dev/shm/${lock}_left was left unusable (size 0: its creator ended before setting it up); made a new one." \
  "$work/left_first.err" || fail "$first was not told the unusable lock was replaced"
as_user "$second" left_after
reached left_after || fail "$second did not reach the device through the new lock"
[ ! -s "$work/left_after.err" ] || fail "$second was told of a problem: $(cat "$work/left_after.err")"

echo "ok: two users shared the device; the outsider was told why not; an unusable lock was replaced by its owner"
