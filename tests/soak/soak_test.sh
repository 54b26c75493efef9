#!/usr/bin/env bash
# The long mixed run: for a bounded time, clients scan, poll the status, read the NVRAM and the
# panel and update the firmware of two simulated devices (one of each family) at once, all
# through the driver library and its one system-wide lock, while faults from the simulator's
# list are armed at random and clients are killed (SIGKILL) at random. Afterwards:
#   - no client hung (each ended within its bound) and none crashed;
#   - every scan that completed equals the fault-free scan of the same window, and every read
#     that succeeded equals its fault-free answer;
#   - the lock is free (the first call of a new program is granted) and both devices work and
#     take a fault-free update;
#   - the simulators' memory is flat (resident size at the end within 4 MiB of the size once the
#     run had warmed up).
# Prints the run's figures; docs/fault-matrix.md keeps a long run's.
#   soak_test.sh BIN_DIR SOAK_CLIENT C_CLIENT UPDATE_CLIENT LIBRARY
# MFP_SOAK_SECONDS bounds the run (default 60); MFP_SOAK_SEED repeats a run's random choices;
# MFP_SOAK_CLIENTS is the number of clients at once (default 3); MFP_SOAK_EVIDENCE names a folder
# where each violation leaves its files and the device's exchange log.
set -euo pipefail
bin=$1
soak_client=$2
c_client=$3
update_client=$4
library=$5

seconds=${MFP_SOAK_SECONDS:-60}
clients=${MFP_SOAK_CLIENTS:-3}
seed=${MFP_SOAK_SEED:-$(($(date +%s) % 32768))}
RANDOM=$seed
hang_limit=150      # seconds a client may run before it counts as hung
memory_slack=4096   # kB the simulators may grow by after the warm-up
# MFP_SOAK_MEMORY_CHECK=off (set by a sanitizer build): the address sanitizer keeps freed memory
# in quarantine and its shadow grows with every new address, so the resident size says nothing
# of the simulator's own growth there; the figures are still printed.
memory_check=${MFP_SOAK_MEMORY_CHECK:-on}

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export LUMASCAN_LOCK_NAME=lumascan_soak_$$
# Clients give up on the lock after 3 s, so that the run moves on while a stalled page holds it.
export LUMASCAN_LOCK_TIMEOUT_MS=3000

declare -A pid_number=() number_kind=() number_device=() number_window=() number_start=()
declare -A killed=() counts=() faults=() updating=()
stop_clients() { for pid in "${!pid_number[@]}"; do kill -9 "$pid" 2>/dev/null || true; done; }
at_exit stop_clients
at_exit rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"

exec 3>&2
fail() {
  echo "FAIL (seed $seed): $*" >&3
  exit 1
}
count() { counts[$1]=$((${counts[$1]:-0} + 1)); }
pick() { local choices=("$@"); echo "${choices[$((RANDOM % ${#choices[@]}))]}"; }
ctl() { local d=$1; shift; "$bin/mfpsim" ctl --dir "$work/dev$d" "$@"; }
in_device() { local d=$1; shift; MFP_DEVICE_DIR=$work/dev$d "$@"; }

# Two devices, one of each family, each with two firmware images of its model.
products=(0x0336 0x00D3)
models=("HX5500Z" "MF00D3 Scanner")
versions=("1.90 1.95" "1.10 1.20")
for d in 0 1; do
  start_simulator --dir "$work/dev$d" --device "${products[$d]}@0"
  for version in ${versions[$d]}; do
    "$bin/mfpsim" make-firmware --model "${models[$d]}" --version "$version" \
      "$work/image$d-$version.bin"
  done
done
windows=("gray 150 0,0,50,60" "color 100 20,30,60,40" "lineart 300 10,10,40,30")

# The fault-free answers.
scan_command() {  # scan_command WINDOW OUTPUT: the command line of one scan
  local mode resolution area
  read -r mode resolution area <<<"${windows[$1]}"
  echo "$bin/mfpscan --mode $mode --resolution $resolution --area $area --output $2"
}
for d in 0 1; do
  for operation in status nvram panel; do
    in_device "$d" "$soak_client" "$library" "$operation" record "$work/ref$d.$operation" \
      >/dev/null || fail "device $d: no fault-free $operation answer"
  done
  for w in 0 1 2; do
    # shellcheck disable=SC2046
    in_device "$d" $(scan_command "$w" "$work/ref$d.w$w.pnm") >/dev/null ||
      fail "device $d: no fault-free scan of window $w"
  done
done

# A random fault from the simulator's list, armed on device D.
arm_fault() {
  local d=$1 nth=$((1 + RANDOM % 12)) kind spec
  kind=$(pick check refuse-write short-write refuse-read short-read status disappear delay scanner)
  case $kind in
  # Sense data that name a failure. The rows the driver takes for success on purpose (a unit
  # attention after a restart, ASC 0x29, and no sense) are left out: the device did not carry
  # out the command, so the driver reports a step that did not happen (docs/fault-matrix.md).
  check) spec="check,nth=$nth,$(pick "key=2,asc=0x04" "key=3,asc=0x11" "key=5,asc=0x24" \
    "key=5,asc=0x3a" "key=4,asc=0x44" "key=4,asc=0x80,ascq=0x01")" ;;
  refuse-write) spec="refuse-write,phase=$(pick command data),nth=$nth" ;;
  short-write) spec="short-write,phase=$(pick command data),length=$((RANDOM % 64)),nth=$nth" ;;
  refuse-read) spec="refuse-read,phase=$(pick data status),nth=$nth" ;;
  short-read) spec="short-read,length=$((RANDOM % 300)),nth=$nth" ;;
  status) spec="status,value=$(pick 1 2 8),nth=$nth" ;;
  disappear) spec="disappear,phase=$(pick command data status),nth=$nth" ;;
  delay) spec="delay,ms=$((100 + RANDOM % 1400)),nth=$nth" ;;
  scanner)
    spec=$(pick "stall=$((RANDOM % 400)):$((200 + RANDOM % 1500))" "fail_at=$((RANDOM % 400))" \
      "stop_short=$((RANDOM % 400))")
    ctl "$d" scanner 0 "$spec" >/dev/null || fail "the scanner fault $spec was refused"
    faults[$kind]=$((${faults[$kind]:-0} + 1))
    return
    ;;
  esac
  # Half of them aimed at one command: image and record reads, sends, the scan, the link.
  if [ $((RANDOM % 2)) = 0 ]; then
    spec+=",op=$(pick 0x28 0x2a 0x1b 0x00 0x12)"
  fi
  ctl "$d" fault 0 "$spec" >/dev/null || fail "the fault $spec was refused"
  faults[$kind]=$((${faults[$kind]:-0} + 1))
}
clear_faults() {
  for d in 0 1; do
    ctl "$d" clear-faults 0 >/dev/null
    ctl "$d" scanner 0 faults=none >/dev/null
    ctl "$d" appear 0 >/dev/null
  done
}

launched=0
launch() {  # launch KIND DEVICE
  local kind=$1 d=$2 n out
  local command=()
  n=$((launched + 1))
  out=$work/op$n
  case $kind in
  scan)
    number_window[$n]=$((RANDOM % 3))
    # shellcheck disable=SC2207
    command=($(scan_command "${number_window[$n]}" "$out.pnm"))
    ;;
  status | nvram | panel) command=("$soak_client" "$library" "$kind" check "$work/ref$d.$kind") ;;
  update)
    [ -z "${updating[$d]:-}" ] || return 0  # one update of a device at a time
    command=("$update_client" "$library" update \
      "$work/image$d-$(pick ${versions[$d]}).bin")
    updating[$d]=$n
    ;;
  esac
  launched=$n
  MFP_DEVICE_DIR=$work/dev$d "${command[@]}" >"$out.out" 2>"$out.err" &
  pid_number[$!]=$n
  number_kind[$n]=$kind
  number_device[$n]=$d
  number_start[$n]=$SECONDS
  count "$kind"
}

violations=()
# Keeps what a violation leaves, for whoever looks into it.
keep_evidence() {  # keep_evidence NUMBER DEVICE
  [ -n "${MFP_SOAK_EVIDENCE:-}" ] || return 0
  mkdir -p "$MFP_SOAK_EVIDENCE"
  cp "$work/op$1".* "$MFP_SOAK_EVIDENCE/" 2>/dev/null || true
  ctl "$2" log 0 >"$MFP_SOAK_EVIDENCE/op$1.device$2.log" 2>&1 || true
}
# What one ended client's exit status means.
judge() {  # judge PID STATUS
  local pid=$1 status=$2 n kind d
  n=${pid_number[$pid]}
  kind=${number_kind[$n]}
  d=${number_device[$n]}
  unset "pid_number[$pid]"
  [ "${updating[$d]:-}" = "$n" ] && unset "updating[$d]"
  if [ -n "${killed[$pid]:-}" ] && [ "$status" = 137 ]; then
    count "$kind-killed"
  elif [ "$status" = 0 ]; then
    if [ "$kind" = scan ] && ! cmp -s "$work/op$n.pnm" "$work/ref$d.w${number_window[$n]}.pnm"; then
      keep_evidence "$n" "$d"
      violations+=("scan $n on device $d completed with an image other than the fault-free one")
    else
      count "$kind-ok"
    fi
  elif [ "$status" = 3 ] && [ "$kind" != scan ] && [ "$kind" != update ]; then
    keep_evidence "$n" "$d"
    violations+=("$kind $n on device $d succeeded with a wrong answer: $(cat "$work/op$n.out")")
  elif [ "$status" = 1 ]; then
    count "$kind-failed"
  else
    violations+=("$kind $n on device $d ended with status $status: $(tail -n 3 "$work/op$n.err")")
  fi
  rm -f "$work/op$n.pnm"
}
# Reaps every client that has ended.
reap() {
  local pid state status
  for pid in "${!pid_number[@]}"; do
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || state=
    if [ -z "$state" ] || [ "$state" = Z ]; then
      status=0
      wait "$pid" || status=$?
      judge "$pid" "$status"
    elif [ $((SECONDS - ${number_start[${pid_number[$pid]}]})) -gt "$hang_limit" ]; then
      n=${pid_number[$pid]}
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      unset "pid_number[$pid]"
      violations+=("${number_kind[$n]} $n on device ${number_device[$n]} hung: $(tail -n 3 "$work/op$n.err")")
    fi
  done
}
resident() { awk '/^VmRSS/ { print $2 }' "/proc/$(cat "$(simulator_pid_file "$work/dev$1")")/status"; }

# Bash reports every client it finds killed by a signal; the run kills many on purpose.
exec 2>/dev/null
start=$SECONDS
warm=()
peak=(0 0)
next_fault=0 next_kill=0 next_clear=12 next_appear=2 next_sample=0
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  elapsed=$((SECONDS - start))
  reap
  while [ "${#pid_number[@]}" -lt "$clients" ]; do
    launch "$(pick scan scan scan status status nvram nvram panel panel update)" $((RANDOM % 2))
  done
  if [ "$elapsed" -ge "$next_fault" ]; then
    arm_fault $((RANDOM % 2))
    next_fault=$((elapsed + 1 + RANDOM % 2))
  fi
  if [ "$elapsed" -ge "$next_kill" ] && [ "${#pid_number[@]}" -gt 0 ]; then
    running=("${!pid_number[@]}")
    victim=${running[$((RANDOM % ${#running[@]}))]}
    killed[$victim]=1
    kill -9 "$victim" 2>/dev/null || true
    next_kill=$((elapsed + 2 + RANDOM % 4))
  fi
  if [ "$elapsed" -ge "$next_appear" ]; then
    for d in 0 1; do ctl "$d" appear 0 >/dev/null; done
    next_appear=$((elapsed + 2))
  fi
  if [ "$elapsed" -ge "$next_clear" ]; then
    clear_faults
    next_clear=$((elapsed + 8 + RANDOM % 8))
  fi
  if [ "$elapsed" -ge "$next_sample" ]; then
    for d in 0 1; do
      rss=$(resident "$d")
      [ "$rss" -gt "${peak[$d]}" ] && peak[$d]=$rss
      [ -z "${warm[$d]:-}" ] && [ "$elapsed" -ge $((seconds / 4)) ] && warm[$d]=$rss
    done
    next_sample=$((elapsed + 5))
  fi
  sleep 0.1
done

# The run is over: faults go, every client ends.
clear_faults
while [ "${#pid_number[@]}" -gt 0 ]; do
  reap
  sleep 0.2
done
duration=$((SECONDS - start))
exec 2>&3

# The lock is free: a new program's first call is granted at once, on either device.
for d in 0 1; do
  LUMASCAN_LOCK_TIMEOUT_MS=2000 in_device "$d" "$c_client" "$library" InitializeDriver \
    InitializeScanner TerminateDriver >"$work/lock$d.out" 2>"$work/lock$d.err" || true
  grep -qx "InitializeScanner 1" "$work/lock$d.out" ||
    violations+=("the lock is not free for device $d: $(cat "$work/lock$d.out" "$work/lock$d.err")")
done
# Both devices work: a fault-free update, the reads and the scans of every window.
for d in 0 1; do
  version=${versions[$d]##* }
  in_device "$d" "$update_client" "$library" update "$work/image$d-$version.bin" >/dev/null ||
    violations+=("device $d took no fault-free update after the run")
  ctl "$d" version 0 | grep -q "^revision $version" ||
    violations+=("device $d is not at $version after the fault-free update")
  for operation in status nvram panel; do
    in_device "$d" "$soak_client" "$library" "$operation" check "$work/ref$d.$operation" \
      >/dev/null || violations+=("device $d: $operation after the run differs or fails")
  done
  for w in 0 1 2; do
    # shellcheck disable=SC2046
    in_device "$d" $(scan_command "$w" "$work/after$d.w$w.pnm") >/dev/null 2>&1 &&
      cmp -s "$work/after$d.w$w.pnm" "$work/ref$d.w$w.pnm" ||
      violations+=("device $d: the scan of window $w after the run differs or fails")
  done
done
# Flat memory.
end_rss=()
for d in 0 1; do
  end_rss[$d]=$(resident "$d")
  [ -n "${warm[$d]:-}" ] || warm[$d]=${end_rss[$d]}
  [ "$memory_check" = off ] || [ "${end_rss[$d]}" -le $((${warm[$d]} + memory_slack)) ] ||
    violations+=("simulator $d grew from ${warm[$d]} kB to ${end_rss[$d]} kB")
done

operations=0
summary=""
for kind in scan status nvram panel update; do
  operations=$((operations + ${counts[$kind]:-0}))
  summary+="  $kind: ${counts[$kind]:-0} (${counts[$kind-ok]:-0} whole, ${counts[$kind-failed]:-0} failed, ${counts[$kind-killed]:-0} killed)\n"
done
armed=0
fault_summary=""
for kind in "${!faults[@]}"; do
  armed=$((armed + faults[$kind]))
  fault_summary+=" $kind ${faults[$kind]}"
done
kills=${#killed[@]}
printf "soak: %d s, seed %d, 2 devices, %d clients at once: %d operations, %d faults armed,%s; %d clients killed\n" \
  "$duration" "$seed" "$clients" "$operations" "$armed" "$fault_summary" "$kills"
printf "%b" "$summary"
printf "  simulator memory (kB resident): device 0 %s after warm-up, %s peak, %s at the end; device 1 %s, %s, %s\n" \
  "${warm[0]}" "${peak[0]}" "${end_rss[0]}" "${warm[1]}" "${peak[1]}" "${end_rss[1]}"
if [ "${#violations[@]}" -gt 0 ]; then
  printf '  %s\n' "${violations[@]}" >&2
  fail "${#violations[@]} violations"
fi
echo "PASS: no hang, no crash, every completed scan and read whole, the lock free, memory flat"
