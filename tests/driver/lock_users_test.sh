#!/usr/bin/env bash
# Two users share the device one after the other: the first creates the system-wide lock, the
# second opens the same lock and reaches the device too, also when root made the lock (a user
# who once ran "sudo kestrix"). A user outside the device's group is refused and told why. A lock
# left unusable is replaced by its owner; another user is told who may remove it. A user outside
# the group cannot block the device: a lock it made first and opened to everybody is refused (and
# replaced by root), and in the lock folder of an installed package (made by systemd-tmpfiles,
# root:scanner 2770) it cannot make one at all. A member killed while it holds the lock does not
# make the next program's first call fail.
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

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
chmod 0755 "$work"
tag=$$
users=()
holders=()
made_group=no
lock=lumascan_users_$tag
export LUMASCAN_LOCK_NAME=$lock
cleanup() {
  for holder in "${holders[@]}"; do kill -9 "$holder" 2>/dev/null || true; done
  rm -f "/dev/shm/$lock" "/dev/shm/${lock}_root" "/dev/shm/${lock}_left" "/dev/shm/${lock}_attack"
  for user in "${users[@]}"; do userdel "$user" 2>/dev/null || true; done
  [ "$made_group" = yes ] && groupdel scanner 2>/dev/null || true
}
at_exit cleanup
show_on_failure '*.out' '*.err'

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
start_simulator --device 0x0336@0

as_user() {  # as_user USER OUTPUT-NAME: runs the client as USER with USER's groups
  local user=$1 output=$2
  local status=0
  setpriv --reuid="$user" --regid="$user" --init-groups -- \
    "$work/client" "$work/liblumascan.so" InitializeDriver InitializeScanner TerminateDriver \
    >"$work/$output.out" 2>"$work/$output.err" || status=$?
  [ "$status" -eq 0 ] || fail "the client of $user ended with $status"
}
reached() { grep -qx "InitializeScanner 1" "$work/$1.out"; }
# hold_as USER OUTPUT-NAME: in the background, USER's program takes the lock for a scan job
# (StartScanJob keeps it, also on a device it cannot reach) and keeps it; its pid in $holder.
hold_as() {
  local user=$1 output=$2
  mkdir -p -m 1777 "$work/flags"
  setpriv --reuid="$user" --regid="$user" --init-groups -- \
    "$work/client" "$work/liblumascan.so" InitializeDriver InitializeScanner StartScanJob \
    "touch:$work/flags/$output" "wait:$work/never" >"$work/$output.out" 2>"$work/$output.err" &
  holder=$!
  holders+=("$holder")
  for _ in $(seq 500); do [ -e "$work/flags/$output" ] && break; sleep 0.02; done
  [ -e "$work/flags/$output" ] || fail "$user's program did not take the lock"
}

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

# 6. The outsider makes the lock first (after a reboot /dev/shm is empty), opens it to everybody
#    and holds it. A member does not use it, and is told what it is and what to do; root's
#    program replaces it, and the members share the new lock from their first call on.
export LUMASCAN_LOCK_NAME=${lock}_attack
hold_as "$outsider" attacker
attacker=$holder
setpriv --reuid="$outsider" --regid="$outsider" --init-groups -- chmod 0666 "/dev/shm/${lock}_attack"
as_user "$first" attacked
reached attacked && fail "$first used a lock that any user may write to"
grep -qF "mfp: the device lock /dev/shm/${lock}_attack (owner $outsider, group $outsider, mode 0666) is not trusted: any user may write to it (mode 0666), and so hold it and block the device; it is not used." \
  "$work/attacked.err" || fail "$first was not told which lock is not trusted and why"
grep -qF "sudo rm /dev/shm/${lock}_attack" "$work/attacked.err" || fail "$first was not told what to do"
kill -9 "$attacker"
wait "$attacker" 2>/dev/null || true
as_user "$first" attacker_killed
reached attacker_killed && fail "$first used the outsider's lock once the outsider ended"
"$work/client" "$work/liblumascan.so" InitializeDriver InitializeScanner TerminateDriver \
  >"$work/root_replaces.out" 2>"$work/root_replaces.err" || fail "root's client failed"
reached root_replaces || fail "root did not reach the device"
grep -qF "mfp: the device lock /dev/shm/${lock}_attack was not trusted (any user may write to it (mode 0666)" \
  "$work/root_replaces.err" || fail "root was not told that the untrusted lock was replaced"
[ "$(stat -c '%U %G %a' "/dev/shm/${lock}_attack")" = "root scanner 660" ] ||
  fail "the new lock is $(stat -c '%U:%G %a' "/dev/shm/${lock}_attack")"
as_user "$second" after_attack
reached after_attack || fail "$second did not reach the device through the new lock"
[ ! -s "$work/after_attack.err" ] || fail "$second was told of a problem: $(cat "$work/after_attack.err")"

# 7. The lock folder of an installed package (systemd-tmpfiles: root, group scanner, 2770): the
#    outsider can make no lock there, nor open the members' one; the members share it.
mkdir "$work/lockdir"
chgrp scanner "$work/lockdir"
chmod 2770 "$work/lockdir"
export MFP_LOCK_DIR=$work/lockdir LUMASCAN_LOCK_NAME=$lock
as_user "$outsider" folder_outsider
reached folder_outsider && fail "$outsider reached the device through the group's lock folder"
[ ! -e "$work/lockdir/$lock" ] || fail "$outsider made a lock in the group's folder"
grep -qF "cannot open the device lock $work/lockdir/$lock: Permission denied." "$work/folder_outsider.err" ||
  fail "$outsider was not told which lock it may not open"
grep -qF "only members of the group 'scanner' may use the device" "$work/folder_outsider.err" ||
  fail "$outsider was not told how to fix it"
as_user "$first" folder_first
reached folder_first || fail "$first did not reach the device through the lock folder"
[ "$(stat -c '%U %G %a' "$work/lockdir/$lock")" = "$first scanner 660" ] ||
  fail "the lock in the folder is $(stat -c '%U:%G %a' "$work/lockdir/$lock")"
as_user "$outsider" folder_outsider_again
reached folder_outsider_again && fail "$outsider used the members' lock"
as_user "$second" folder_second
reached folder_second || fail "$second did not reach the device through the lock folder"

# 8. A member killed while it holds the lock for a scan job: the next program's first call is
#    not refused; the lock is recovered, and the user is told.
hold_as "$first" killed_holder
grep -qx "StartScanJob 1" "$work/killed_holder.out" || fail "$first's scan job did not start"
as_user "$second" while_held
reached while_held && fail "$second reached the device while $first's scan job held it"
kill -9 "$holder"
wait "$holder" 2>/dev/null || true
as_user "$second" after_kill
reached after_kill || fail "the first call after the holder was killed was refused: $(cat "$work/after_kill.out")"
grep -qF "mfp: the program that held the device lock ended without releasing it (killed or crashed) in the middle of a scan; the lock is recovered." \
  "$work/after_kill.err" || fail "$second was not told that the lock was recovered"

echo "ok: two users shared the device; the outsider was told why not and could not block it; an unusable or untrusted lock was replaced; a killed holder did not refuse the next call"
