#!/usr/bin/env bash
# Runs the real program under a private X server inside a private network namespace, with a fresh
# config folder: waits for the window "Kaldrion", takes a screenshot, optionally measures the idle
# CPU time, closes the window as a window manager would and reports the exit status.
# Usage: main_e2e.sh <kaldrion> <x11_window_tool> <out dir> [idle seconds]
# Environment: KALDRION_E2E_ARGS, arguments for the program; KALDRION_E2E_SHOT, the screenshot's
# name (default window_e2e); KALDRION_E2E_CLOSE=enter presses Enter in the window instead of
# closing it.
# Prints key=value lines: window, colours, centre, cpu_ticks, ticks_per_second, idle_seconds,
# status. Each state (the window, its drawing, the end) is waited for, for at most
# $KALDRION_E2E_DEADLINE seconds (60 unless set).
set -euo pipefail
program=$1 tool=$2 out=$3 idle=${4:-0}
stage=${KALDRION_E2E_STAGE:-outer}

if [[ $stage == outer ]]; then
  mkdir -p "$out"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  KALDRION_E2E_STAGE=netns XDG_CONFIG_HOME=$scratch/config \
    unshare -n "$0" "$@"
  exit
fi

if [[ $stage == netns ]]; then
  ip link set lo up
  # No server reset: xdotool's clients come and go while the program starts, and a reset when
  # the last of them leaves drops a connection still in its set-up.
  KALDRION_E2E_STAGE=display exec xvfb-run -a -s "-screen 0 1024x768x24 -br -nolisten tcp -noreset" "$0" "$@"
fi

# stage display: inside the namespace, with DISPLAY set.
# shellcheck disable=SC2086
"$program" ${KALDRION_E2E_ARGS:-} &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
deadline=$((SECONDS + ${KALDRION_E2E_DEADLINE:-60}))
window=
while [[ -z $window ]] && ((SECONDS <= deadline)); do
  window=$(xdotool search --onlyvisible --name '^Kaldrion$' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] || sleep 0.1
done
echo "window=${window:-none}"
if [[ -z $window ]]; then
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "status=none"
  exit 0
fi

# The shot once the window shows more than one colour (its first screen is drawn), or the last
# one at the deadline.
shoot() { "$tool" shot "$window" "$out/${KALDRION_E2E_SHOT:-window_e2e}.png" 2>/dev/null; }
deadline=$((SECONDS + ${KALDRION_E2E_DEADLINE:-60}))
shot=$(shoot) || shot=
until [[ $shot == *colours=* && $shot != *colours=1$'\n'* ]] || ((SECONDS > deadline)); do
  sleep 0.1
  shot=$(shoot) || shot=
done
if [[ -n $shot ]]; then echo "$shot"; else echo "shot=failed"; fi

if (( idle > 0 )); then
  sleep 1  # the start-up's last work after the first drawing is not idle time
  ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  before=$(ticks)
  sleep "$idle"
  after=$(ticks)
  echo "cpu_ticks=$((after - before))"
  echo "ticks_per_second=$(getconf CLK_TCK)"
  echo "idle_seconds=$idle"
fi

if [[ ${KALDRION_E2E_CLOSE:-} == enter ]]; then
  { xdotool windowfocus --sync "$window" && xdotool key Return; } || echo "close=failed"
else
  "$tool" close "$window" || echo "close=failed"
fi
deadline=$((SECONDS + ${KALDRION_E2E_DEADLINE:-60}))
while kill -0 "$pid" 2>/dev/null && ((SECONDS <= deadline)); do
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "status=hung"
  exit 0
fi
set +e
wait "$pid"
echo "status=$?"
