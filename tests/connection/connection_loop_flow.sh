#!/usr/bin/env bash
# Runs the connection loop (connloop_probe, a headless view) with libhidsim against the stand-in
# server and dongle inside a private network namespace, so localhost port 41902 is the test's own.
# Usage: connection_loop_flow.sh <build dir> <scenario>
#   normal       identity, server and dongle; the dongle is unplugged after 3 s
#   no_server    identity and dongle, no server
#   no_identity  server and dongle, no client identity
#   updating     the server announces a dongle update, then the dongle is unplugged
# Prints the probe's lines as "probe <line>" and the server's log as "server <line>".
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

mkdir -p "$work/config/kaldrion"
chmod 700 "$work/config" "$work/config/kaldrion"
if [[ $scenario != no_identity ]]; then
  install -m 600 "$build/demo/client-certificate.der" "$build/demo/client-key.der" "$work/config/kaldrion/"
fi
: >"$work/server.log"
if [[ $scenario != no_server ]]; then
  "$build/bin/kaldrion-sim-server" --log "$work/server.log" --control "$work/server.sock" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^listening' "$work/server.log" && break; sleep 0.05; done
fi
: >"$work/dongle.log"
"$build/bin/kaldrion-sim-dongle" --socket "$work/hidsim.sock" --control "$work/dongle.sock" \
  --log "$work/dongle.log" --serial KD0000000001 --rate 20 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$work/dongle.log" && break; sleep 0.05; done

XDG_CONFIG_HOME="$work/config" KALDRION_HIDSIM_SOCKET="$work/hidsim.sock" \
  LD_PRELOAD="$build/lib/libhidsim.so" "$build/tests/programs/connloop_probe" 6 >"$work/probe.out" &
probe=$!
case $scenario in
  normal)
    sleep 3
    "$build/bin/kaldrion-sim-dongle" --tell "$work/dongle.sock" unplug >/dev/null ;;
  updating)
    sleep 3
    "$build/bin/kaldrion-sim-server" --tell "$work/server.sock" "updating 1" >/dev/null
    sleep 0.5
    "$build/bin/kaldrion-sim-dongle" --tell "$work/dongle.sock" unplug >/dev/null ;;
esac
wait "$probe" || true
sed 's/^/probe /' "$work/probe.out"
sed 's/^/server /' "$work/server.log"
