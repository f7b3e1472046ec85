#!/usr/bin/env bash
# The commands the README gives a newcomer, run as written on this build's
# binaries: the daemon's start-up demo, the bring-up demo and the phonebook
# pull benchmark (from another folder, with none of the tests' settings),
# the daemon's end as the Bluetooth user without a socket folder (as
# root), and the client tool's usage.
# The main job itself is main_job_e2e_test.
#   readme_commands_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
out=$(mktemp -d /tmp/kvl-readme.XXXXXX)
trap 'rm -rf "$out"' EXIT
passed=0 failed=0

# expect NAME STATUS PATTERN... -- COMMAND...: COMMAND exits with STATUS
# ("0" or "non-zero") and every pattern matches a line of its output.
expect() {
  local name=$1 want=$2 patterns=() status ok=1
  shift 2
  while [ "$1" != "--" ]; do patterns+=("$1"); shift; done
  shift
  timeout 240 "$@" >"$out/$name.log" 2>&1
  status=$?
  if { [ "$want" = 0 ] && [ "$status" -ne 0 ]; } || { [ "$want" != 0 ] && [ "$status" -eq 0 ]; }; then
    echo "$name: exited with status $status (expected $want)"
    ok=0
  fi
  for pattern in "${patterns[@]}"; do
    if ! grep -qE -- "$pattern" "$out/$name.log"; then
      echo "$name: no line matches \"$pattern\""
      ok=0
    fi
  done
  if [ "$ok" -eq 1 ]; then
    passed=$((passed + 1))
    echo "$name: ok"
  else
    failed=$((failed + 1))
    tail -n 40 "$out/$name.log" | sed 's/^/    /'
  fi
}

expect demo 0 "kvld [0-9]+ is up" "KVLD active already" "rcvd_sig: 12" "bta_module_state\[1\]" \
  "### shutdown done ###" "kvld exited with status 0$" "srv_active = 0" \
  -- env KVL_DEMO_BUILD="$build" "$src/scripts/demo"

expect demo-bringup 0 "device manager up" "patch=" "host_speed=921600" "^   4efc04ffffffff$" \
  "kvld stopped with status 0;" \
  -- env KVL_DEMO_BUILD="$build" "$src/scripts/demo-bringup"

# The benchmark from a folder of its own, none of the tests' variables set.
mkdir -p "$out/elsewhere"
expect pbs_glue_bench 0 "^round 0: " "^round 1: " "pbap pull of 20 contacts" \
  -- env -C "$out/elsewhere" -u KVL_SRC_DIR -u KVLD_BIN -u KVL_STACK_PEER_BIN "$build/tests/pbs_glue_bench" 20 2
expect pbs_glue_bench_usage non-zero "^usage: pbs_glue_bench" \
  -- env -C "$out/elsewhere" "$build/tests/pbs_glue_bench" 20 0

# Started as root, the daemon becomes the Bluetooth user, who cannot make
# its socket folder in a device root only root may write to: it ends at
# once with the line the README quotes. (Started as another user it keeps
# that user; nothing to show then.)
if [ "$(id -u)" -eq 0 ]; then
  mkdir -m 0700 "$out/rootonly"
  expect kvld_bluetooth_user non-zero "main ctrl channel listen failed: Permission denied" \
    -- env -u KVL_KEEP_IDENTITY KVL_DEVICE_ROOT="$out/rootonly" "$build/kvld/platform/kvld"
fi

# The client tool explains itself, and refuses what it does not know.
expect kvlif_client_help 0 "^usage: kvlif_client" "^  data recv N COUNT PATH" -- "$build/kvld/adaptation/tools/kvlif_client" --help
expect kvlif_client_bad_option non-zero "unknown option -x" "^usage: kvlif_client" \
  -- "$build/kvld/adaptation/tools/kvlif_client" -x 1

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
