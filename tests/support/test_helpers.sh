# shellcheck shell=bash
# What the shell tests share: a work folder removed at exit, the simulated device served by
# mfpsim, and the failure message. A test sources it relative to its own place:
#   source "$(dirname "${BASH_SOURCE[0]}")/../support/test_helpers.sh"

exit_commands=()
simulator_pid_files=()
failure_files=()
fail_label=

# make_work_folder: a new folder in $work; it goes at exit, after the commands of at_exit have
# run and the simulators started with start_simulator have stopped.
make_work_folder() {
  work=$(mktemp -d)
  trap run_exit_commands EXIT
}

# at_exit COMMAND [ARGUMENT...]: runs at exit, before the simulators stop; a failure is ignored.
at_exit() {
  exit_commands+=("$(printf '%q ' "$@")")
}

run_exit_commands() {
  local command pid_file
  for command in "${exit_commands[@]}"; do eval "$command" || true; done
  for pid_file in "${simulator_pid_files[@]}"; do
    [ -e "$pid_file" ] && kill "$(cat "$pid_file" 2>/dev/null)" 2>/dev/null || true
  done
  rm -rf "$work"
}

# The pid file of the simulator serving FOLDER (by default $MFP_DEVICE_DIR).
simulator_pid_file() {
  if [ $# -gt 0 ]; then echo "$1.pid"; else echo "$work/sim.pid"; fi
}

# start_simulator [--dir FOLDER] [SERVE-ARGUMENT...]: mfpsim ($mfpsim, or $bin/mfpsim) serves
# the devices named by the arguments in FOLDER (by default $MFP_DEVICE_DIR) in the background.
# They are served when it returns; it stops at exit.
start_simulator() {
  local pid_file
  if [ "${1:-}" = --dir ]; then
    pid_file=$(simulator_pid_file "$2")
  else
    pid_file=$(simulator_pid_file)
  fi
  simulator_pid_files+=("$pid_file")
  "${mfpsim:-$bin/mfpsim}" serve --background --pid-file "$pid_file" "$@" >/dev/null
}

# use_sane_backend BACKEND_DIR: scanimage (as the array "scanimage") finds this project's SANE
# backend in BACKEND_DIR and only it, through a configuration in the work folder. In a sanitizer
# build the backend carries the sanitizer's runtime, which must be the first library of the
# (uninstrumented) scanimage: MFP_SANITIZER_RUNTIME is preloaded then.
use_sane_backend() {
  scanimage=(scanimage)
  if [ -n "${MFP_SANITIZER_RUNTIME:-}" ]; then
    scanimage=(env "LD_PRELOAD=$MFP_SANITIZER_RUNTIME" scanimage)
  fi
  export SANE_CONFIG_DIR=$work/sane.d
  export LD_LIBRARY_PATH=$1${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  mkdir -p "$SANE_CONFIG_DIR"
  echo lumascan >"$SANE_CONFIG_DIR/dll.conf"
}

# stop_simulator [FOLDER]: ends the simulator serving FOLDER and waits until it has ended.
# shellcheck disable=SC2120 # FOLDER is optional
stop_simulator() {
  local pid_file
  pid_file=$(simulator_pid_file "$@")
  [ -e "$pid_file" ] || return 0
  kill "$(cat "$pid_file" 2>/dev/null)" 2>/dev/null || true
  for _ in $(seq 500); do [ -e "$pid_file" ] || return 0; sleep 0.01; done
  fail "mfpsim did not stop"
}

# show_on_failure PATTERN...: fail shows the files of the work folder that match, where not
# empty (patterns relative to the work folder, such as '*.err').
show_on_failure() {
  failure_files+=("$@")
}

# fail MESSAGE: says "FAIL (label): MESSAGE" ($fail_label, where set) and the files of
# show_on_failure on standard error, and ends the test.
fail() {
  echo "FAIL${fail_label:+ ($fail_label)}: $*" >&2
  local pattern file
  for pattern in "${failure_files[@]}"; do
    # shellcheck disable=SC2086 # the pattern is expanded here, in the work folder
    for file in "$work"/$pattern; do
      if [ -s "$file" ]; then
        echo "--- ${file#"$work"/}:" >&2
        cat "$file" >&2
      fi
    done
  done
  exit 1
}
