#!/usr/bin/env bash
# Time and peak resident memory of downloading a 50 MB release through http_get_to_string from the
# local update server stand-in, against the curl tool fetching the same file to /dev/null; each
# run five times in a private network namespace. Run after a build:
#   bench/update_download.sh [build dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
if [ "${KALDRION_BENCH_INSIDE:-}" != 1 ]; then
  exec env KALDRION_BENCH_INSIDE=1 unshare -rn "$0" "$build"
fi
ip link set lo up
dir=$(mktemp -d)
"$top/sim/update_server/start" --root "$dir/server" --http-port 41980 2>/dev/null &
nginx=$!
trap 'kill $nginx 2>/dev/null; wait $nginx 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/server/www/updates"
head -c $((50 * 1024 * 1024)) /dev/urandom >"$dir/server/www/updates/release"
for _ in $(seq 100); do curl -s -o /dev/null http://localhost:41980/ && break; sleep 0.05; done
url=http://localhost:41980/updates/release
measure() {  # label, command...: five runs, "seconds KiB" each, then the best time and the peak memory
  local label=$1; shift
  local best="" peak=0
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %M" -o "$dir/time" "$@" >/dev/null
    read -r seconds kib <"$dir/time"
    best=$(awk -v a="$best" -v b="$seconds" 'BEGIN { print (a == "" || b < a) ? b : a }')
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$label: best of 5 $best s, peak resident $peak KiB"
}
measure "http_get_to_string" "$build/tests/programs/download_probe" "$url"
measure "curl -o /dev/null " curl -s -o /dev/null "$url"
# The call alone, without the start of the process.
echo "http_get_to_string call alone: $("$build/tests/programs/download_probe" "$url")"
