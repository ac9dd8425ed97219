#!/usr/bin/env bash
# Runs the connection loop (connloop_probe, a headless view) with libhidsim against the stand-in
# server and dongle inside a private network namespace, so localhost port 41902 is the test's own.
# Usage: connection_loop_flow.sh <build dir> <scenario>
#   normal       identity, server and dongle; the dongle is unplugged once the controls show
#   no_server    identity and dongle, no server; ends after the second alert
#   no_identity  server and dongle, no client identity; ends after the second alert
#   updating     once the controls show, the server announces a dongle update, then the dongle is
#                unplugged
# Every step waits for the state it needs, each for at most $KALDRION_FLOW_DEADLINE seconds (60
# unless set), so a loaded machine only makes the run longer.
# Prints the probe's lines as "probe <line>", the server's log as "server <line>" and each state
# that did not come in time as "missed <state>".
set -euo pipefail
build=$1 scenario=$2
stage=${KALDRION_FLOW_STAGE:-outer}

if [[ $stage == outer ]]; then
  KALDRION_FLOW_STAGE=inner exec unshare -n "$0" "$@"
fi

ip link set lo up
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

deadline=${KALDRION_FLOW_DEADLINE:-60}
: >"$work/missed"
# await <state> <command...>: waits until the command succeeds; on time-out records the state as
# missed and fails.
await() {
  local state=$1 until=$((SECONDS + deadline))
  shift
  until "$@"; do
    if ((SECONDS > until)); then
      echo "missed $state" >>"$work/missed"
      return 1
    fi
    sleep 0.05
  done
}
# Whether the file holds a line matching the pattern.
log_has() { grep -q -- "$2" "$work/$1"; }
# Whether the probe has printed at least count lines starting with prefix.
probe_lines() { (($(grep -c -- "^$1" "$work/probe.out") >= $2)); }

# Prints what was seen; the test reads it.
report() {
  sed 's/^/probe /' "$work/probe.out"
  sed 's/^/server /' "$work/server.log"
  cat "$work/missed"
}

mkdir -p "$work/config/kaldrion"
chmod 700 "$work/config" "$work/config/kaldrion"
if [[ $scenario != no_identity ]]; then
  install -m 600 "$build/demo/client-certificate.der" "$build/demo/client-key.der" "$work/config/kaldrion/"
fi
: >"$work/server.log"
: >"$work/dongle.log"
: >"$work/probe.out"
if [[ $scenario != no_server ]]; then
  "$build/bin/kaldrion-sim-server" --log "$work/server.log" --control "$work/server.sock" 2>/dev/null &
  pids+=($!)
  await "the server listening" log_has server.log '^listening' || { report; exit 0; }
fi
"$build/bin/kaldrion-sim-dongle" --socket "$work/hidsim.sock" --control "$work/dongle.sock" \
  --log "$work/dongle.log" --serial KD0000000001 --rate 20 2>/dev/null &
pids+=($!)
await "the dongle ready" log_has dongle.log '^ready' || { report; exit 0; }

# The probe runs until the scenario has reached its last state (or missed one); every step has its
# own deadline, so its own run time only bounds the whole.
XDG_CONFIG_HOME="$work/config" KALDRION_HIDSIM_SOCKET="$work/hidsim.sock" \
  LD_PRELOAD="$build/lib/libhidsim.so" "$build/tests/programs/connloop_probe" $((5 * deadline)) >"$work/probe.out" &
probe=$!
pids+=("$probe")
case $scenario in
  normal)
    if await "the controls" probe_lines controls 1; then
      "$build/bin/kaldrion-sim-dongle" --tell "$work/dongle.sock" unplug >/dev/null
      await "the waiting screen after the unplug" probe_lines "screen Please connect your Dongle." 2 &&
        await "the session closed at the server" log_has server.log '^closed' || true
    fi ;;
  no_server | no_identity)
    await "a second alert" probe_lines "alert " 2 || true ;;
  updating)
    if await "the controls" probe_lines controls 1; then
      "$build/bin/kaldrion-sim-server" --tell "$work/server.sock" "updating 1" >/dev/null
      # A frame for the dongle sent after the announcement: once the dongle has been given it, the
      # tool has taken in the announcement, which came before it on the same stream.
      "$build/bin/kaldrion-sim-server" --tell "$work/server.sock" "dongle 0x77 5a5a5a5a" >/dev/null
      if await "the frame after the announcement at the dongle" log_has dongle.log '^output 77045a5a5a5a'; then
        "$build/bin/kaldrion-sim-dongle" --tell "$work/dongle.sock" unplug >/dev/null
        await "the updating text after the unplug" probe_lines "screen Your dongle is updating." 1 || true
      fi
    fi ;;
esac
kill "$probe" 2>/dev/null || true
wait "$probe" 2>/dev/null || true
report
