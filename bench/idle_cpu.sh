#!/usr/bin/env bash
# CPU time the idle program uses over 10 s (or $1 s) under a private Xvfb, without network, with a
# fresh config folder. Run after a build: bench/idle_cpu.sh [seconds] [build dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
build=${2:-$top/build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
result=$("$top/tests/connection/main_e2e.sh" "$build/bin/kaldrion" \
  "$build/tests/programs/x11_window_tool" "$out" "$seconds")
echo "$result"
ticks=$(sed -n 's/^cpu_ticks=//p' <<<"$result")
hz=$(sed -n 's/^ticks_per_second=//p' <<<"$result")
awk -v t="$ticks" -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "idle CPU: %.3f s over %d s = %.2f %% of one core\n", t / hz, s, 100 * t / hz / s }'
