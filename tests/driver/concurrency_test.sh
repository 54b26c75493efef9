#!/usr/bin/env bash
# Several processes use the driver library on one simulated device at once for a bounded time:
# three poll the abilities, the firmware version and the status, one updates the firmware or
# holds a scan job and scans pages in it. No
# process may hang, every refused call must be refused with the busy code, the lock must come
# back after a process is killed while it holds it, and no transfer may be corrupted (the
# pollers check every answer, the firmware region is compared with the image).
# Usage: concurrency_test.sh BIN_DIR CLIENT LIBRARY SCENARIO
set -euo pipefail
bin=$1
client=$2
library=$3
scenario=$4

# shellcheck source=SCRIPTDIR/../support/test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"
make_work_folder
export MFP_DEVICE_DIR=$work/devices
export LUMASCAN_LOCK_NAME=lumascan_concurrency_${scenario}_$$
pids=()
stop_clients() { for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done; }
at_exit stop_clients
at_exit rm -f "/dev/shm/$LUMASCAN_LOCK_NAME"
fail_label=$scenario
show_on_failure '*.out'

start_simulator --log "$work/exchanges.log" --device 0x0336@0
for version in 1.90 1.95; do
  "$bin/mfpsim" make-firmware --model HX5500Z --version "$version" "$work/$version.scc"
done

# Pollers give up on the lock after 300 ms (so that they are refused while an update holds it);
# the updater waits the delivered 15 s.
start_pollers() {  # start_pollers SECONDS [LOCK_TIMEOUT_MS]
  for n in 1 2 3; do
    LUMASCAN_LOCK_TIMEOUT_MS=${2:-300} timeout 120 "$client" "$library" poll "$1" >"$work/poller$n.out" &
    pids+=($!)
    pollers+=($!)
  done
}
check_pollers() {
  for n in 1 2 3; do
    wait "${pollers[$((n - 1))]}" || fail "poller $n ended with $? (124: it hung)"
    grep -q "broken 0" "$work/poller$n.out" || fail "poller $n saw a broken answer"
  done
}
region_holds() {  # region_holds IMAGE: region 2 is the image padded with zeros
  "$bin/mfpsim" ctl dump-region 0 2 "$work/region.bin" >/dev/null
  cp "$1" "$work/padded.bin"
  truncate -s "$(stat -c %s "$work/region.bin")" "$work/padded.bin"
  cmp -s "$work/region.bin" "$work/padded.bin" || fail "the firmware region does not hold $1"
}
# A poll round whose InitializeScanner is refused makes two calls and one refusal; a round that
# links makes five calls: more calls than twice the refusals means some rounds got answers.
got_answers() {
  awk '/^calls/ { exit !($2 > 2 * $4) }' "$work/poller$1.out" || fail "poller $1 got no answer"
}
revision() { "$bin/mfpsim" ctl version 0 | sed -n 's/^revision //p'; }

# The image and its byte sum are two calls; the updater keeps the lock from the first to the
# end of the second, so no poller's command comes between them and the device never asks for
# recovery.
never_split() {
  if "$bin/mfpsim" ctl flash 0 | grep -q "^needs recovery: yes"; then
    fail "a command came between image and byte sum: the device needs recovery"
  fi
}

pollers=()
case $scenario in
poll_while_updating)
  start_pollers 6
  for version in 1.90 1.95; do
    timeout 120 "$client" "$library" update "$work/$version.scc" >>"$work/updater.out" ||
      fail "the update to $version ended with $?"
  done
  check_pollers
  never_split
  [ "$(revision)" = 1.95 ] || fail "the device carries $(revision)"
  region_holds "$work/1.95.scc"
  total=$(cat "$work"/poller*.out | awk '/^calls/ { refused += $4 } END { print refused + 0 }')
  echo "refused calls, all with the busy code: $total"
  ;;

killed_while_holding | killed_while_holding_sigkill)
  # The updater is slowed inside its flash write, which holds the lock, and killed there.
  "$bin/mfpsim" ctl fault 0 delay,ms=200,repeat,op=0x2a,type=0x86 >/dev/null
  if [ "$scenario" = killed_while_holding ]; then
    # As first written: the SIGKILL below reaches `timeout`, not the client, which goes on.
    timeout 120 "$client" "$library" update "$work/1.90.scc" "$work/linked" >"$work/killed.out" &
  else
    # The client itself is killed (the test's own time-out bounds it, the clean-up kills it).
    "$client" "$library" update "$work/1.90.scc" "$work/linked" >"$work/killed.out" &
  fi
  updater=$!
  pids+=("$updater")
  for _ in $(seq 300); do
    [ "$(grep -c 'type 0x86' "$work/exchanges.log" 2>/dev/null)" -ge 2 ] && break
    sleep 0.05
  done
  kill -9 "$updater"
  wait "$updater" 2>/dev/null || true
  if [ "$scenario" = killed_while_holding ]; then
    # The client outlives its killed wrapper: let it end before the next update starts.
    for _ in $(seq 1200); do
      pgrep -f -- "$work/1.90.scc" >/dev/null || break
      sleep 0.05
    done
  fi
  "$bin/mfpsim" ctl clear-faults 0 >/dev/null
  # Everybody after it: the lock is recovered, the pollers get answers, a new update recovers
  # the device from the cut-off write.
  start_pollers 4
  timeout 120 "$client" "$library" update "$work/1.95.scc" >"$work/updater.out" ||
    fail "the update after the killed one ended with $?"
  check_pollers
  for n in 1 2 3; do
    got_answers "$n"
  done
  never_split
  [ "$(revision)" = 1.95 ] || fail "the device carries $(revision)"
  region_holds "$work/1.95.scc"
  ;;

scan_while_polling)
  # One process holds a scan job and scans pages in it; pollers that would wait 60 s for the
  # lock must be refused at once (2000, and 150 from GetScannerStatus) while the job is open:
  # a poller that waited would not end within its 30 s.
  timeout 120 "$client" "$library" scan 8 "$work/ready" >"$work/scanner.out" &
  scanner=$!
  pids+=("$scanner")
  for _ in $(seq 600); do [ -e "$work/ready" ] && break; sleep 0.05; done
  [ -e "$work/ready" ] || fail "the scanner opened no job"
  for n in 1 2 3; do
    LUMASCAN_LOCK_TIMEOUT_MS=60000 timeout 30 "$client" "$library" poll 3 >"$work/poller$n.out" &
    pids+=($!)
    pollers+=($!)
  done
  check_pollers
  for n in 1 2 3; do
    awk '/^calls/ { exit !($4 > 0) }' "$work/poller$n.out" || fail "poller $n was never refused"
  done
  wait "$scanner" || fail "the scanner ended with $? (124: it hung)"
  grep -q "broken 0 job stopped" "$work/scanner.out" || fail "the scanner saw a broken page"
  # After the job the lock is free again.
  pollers=()
  start_pollers 1
  check_pollers
  for n in 1 2 3; do
    got_answers "$n"
  done
  echo "$(sed -n 's/^pages \([0-9]*\).*/\1/p' "$work/scanner.out") pages scanned while polled"
  ;;

probe_while_scanning)
  # mfpprobe takes the device lock as the exports do: run again and again during another
  # process's scan job it stands back with "busy" (exit 1) and sends nothing, and the scan's
  # pages all arrive whole. Once the job has ended the probe gets its answers.
  timeout 120 "$client" "$library" scan 4 "$work/ready" >"$work/scanner.out" &
  scanner=$!
  pids+=("$scanner")
  for _ in $(seq 600); do [ -e "$work/ready" ] && break; sleep 0.05; done
  [ -e "$work/ready" ] || fail "the scanner opened no job"
  probes=0
  while kill -0 "$scanner" 2>/dev/null && [ "$probes" -lt 20 ]; do
    status=0
    timeout 30 "$bin/mfpprobe" >"$work/probe.out" 2>&1 || status=$?
    kill -0 "$scanner" 2>/dev/null || break  # the job ended while the probe ran
    [ "$status" -eq 1 ] || fail "mfpprobe during the scan exited with $status: $(cat "$work/probe.out")"
    grep -q "the device is busy" "$work/probe.out" || fail "mfpprobe did not say busy: $(cat "$work/probe.out")"
    probes=$((probes + 1))
    sleep 0.1
  done
  [ "$probes" -gt 0 ] || fail "no probe ran during the scan"
  wait "$scanner" || fail "the scanner ended with $? (124: it hung)"
  grep -q "broken 0 job stopped" "$work/scanner.out" || fail "the scanner saw a broken page"
  "$bin/mfpprobe" >"$work/probe.out" 2>&1 || fail "mfpprobe after the scan: $(cat "$work/probe.out")"
  echo "$probes probes stood back during $(sed -n 's/^pages \([0-9]*\).*/\1/p' "$work/scanner.out") pages"
  ;;

killed_while_scanning)
  # A process killed (SIGKILL) in the middle of a scan job, while it holds the lock and the
  # device is sending a page; then pollers and a new scan job.
  "$client" "$library" scan 60 "$work/ready" >"$work/killed.out" &
  scanner=$!
  pids+=("$scanner")
  for _ in $(seq 600); do [ -e "$work/ready" ] && break; sleep 0.05; done
  [ -e "$work/ready" ] || fail "the scanner opened no job"
  sleep 0.3
  kill -9 "$scanner"
  wait "$scanner" 2>/dev/null || true
  start_pollers 2
  check_pollers
  for n in 1 2 3; do
    got_answers "$n"
  done
  timeout 120 "$client" "$library" scan 1 >"$work/scanner.out" ||
    fail "the scan job after the killed one ended with $?"
  grep -q "broken 0 job stopped" "$work/scanner.out" || fail "the new scan job saw a broken page"
  ;;

*)
  fail "unknown scenario"
  ;;
esac
echo "PASS $scenario"
